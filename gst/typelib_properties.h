// The element's properties as the module's type library describes IHVPDeinterlace: every property
// of the interface (getter, setter or both) becomes a GObject property of the same type, named in
// GStreamer's style ("DoubleFrameRate" -> "double-frame-rate"), with the type library's help text
// as its blurb; enumerations become GEnum types. Values go through the filter's IDispatch by
// dispatch identifier, so a property added to the interface needs no code here.
#pragma once
#include <glib-object.h>

#include <string>
#include <vector>

#include "platform/com/dispatch.h"

namespace hvp::gst {

struct TypelibProperty {
  std::string name;   // as in the type library
  std::string gname;  // the GObject property name
  std::string help;
  MEMBERID memid = 0;
  VARTYPE vt = VT_EMPTY;  // VT_BOOL, VT_I4, VT_R8 or VT_BSTR (an enumeration is VT_I4)
  GType enumType = 0;     // for an enumeration
  bool readable = false, writable = false, hidden = false;
  bool getterRetval = true;  // the getter's parameter is [retval] (else it is passed by reference)
};

// "ROILeft" -> "roi-left", "IsHALOInputPinConnected" -> "is-halo-input-pin-connected".
std::string GObjectName(const std::string& typelibName);

// The properties of interface iid in the type library at path (a module carrying one as resource,
// or a library file). Empty with a message when the library cannot be read.
std::vector<TypelibProperty> ReadTypelibProperties(const std::string& path, REFIID iid, std::string* error);

// A new GParamSpec for the property (floating, for g_object_class_install_property).
GParamSpec* MakeParamSpec(const TypelibProperty& p);

// Through IDispatch::Invoke with the property's dispatch identifier.
HRESULT SetTypelibProperty(IDispatch* target, const TypelibProperty& p, const GValue* value);
HRESULT GetTypelibProperty(IDispatch* target, const TypelibProperty& p, GValue* value);

}  // namespace hvp::gst
