/*
 * Wraps a hosted deinterlacing filter as a GStreamer element built on GstBaseTransform. Caps
 * negotiation decides whether a stream passes through or goes to the filter, and connects the
 * filter at the negotiated size. Each input buffer is then taken from the base class, delivered to
 * the filter, and the frames that come back are stamped and queued until generate_output hands
 * them on one by one. Properties set on the element are both applied to the filter and remembered,
 * so they can be applied again after a reset or an import. All of this shares one State, guarded
 * by its lock, which the base class must not be called under where it may call back.
 */
#include "gst/hvp_deinterlace_element.h"

#include <gst/base/gstbasetransform.h>
#include <gst/video/video.h>

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/frame_geometry.h"
#include "gst/filter_host.h"
#include "gst/segment_syntax.h"
#include "gst/tsan_annotations.h"
#include "gst/typelib_properties.h"
#include "interfaces/settings_key.h"
#include "platform/com/bstr.h"
#include "platform/registry/key_snapshot.h"

GST_DEBUG_CATEGORY_STATIC(hvp_deinterlace_debug);
#define GST_CAT_DEFAULT hvp_deinterlace_debug

using namespace hvp::gst;

namespace {

enum FieldChoice { kFieldAuto = 0, kFieldTop = 1, kFieldBottom = 2 };
enum ModeChoice { kModeAuto = 0, kModeAll = 1 };

// Ids below PROP_TYPELIB_FIRST are the element's own. From 100 on, an id is 100 plus an index into
// ClassProperties, so id 103 is the entry at index 3. GObject reserves id 0, which PROP_0 takes
// up.
enum {
  PROP_0,
  PROP_RESET,
  PROP_SETTINGS_FILE,
  PROP_SEGMENTS,
  PROP_PATTERN,
  PROP_DOUBLE_RATE,
  PROP_FIELD,
  PROP_FIRST_FIELD,
  PROP_MODE,
  PROP_SAVE,
  PROP_FILTER,
  PROP_TYPELIB_FIRST = 100,
};

#define HVP_CAPS GST_VIDEO_CAPS_MAKE("{ BGR, GRAY8 }")

// The type library's properties, read once when the class is made.
std::vector<TypelibProperty>& ClassProperties() {
  // Allocated on first use and not freed, so the list stays usable while static objects are
  // destroyed at process exit.
  static auto* props = new std::vector<TypelibProperty>();
  return *props;
}
std::string& ClassPropertiesError() {
  static auto* error = new std::string();
  return *error;
}

GType FieldChoiceType() {
  static GType type = 0;
  // Lets one thread register the type while others wait for the result, as a type name can be
  // registered only once. The value table is static because GObject keeps a pointer to it, and it
  // ends with a zero entry.
  if (g_once_init_enter(&type)) {
    static const GEnumValue values[] = {
        {kFieldAuto, "From the caps' field-order (top when it is not given)", "auto"},
        {kFieldTop, "The top field (the picture's rows 0, 2, 4...)", "top"},
        {kFieldBottom, "The bottom field (rows 1, 3, 5...)", "bottom"},
        {0, nullptr, nullptr}};
    g_once_init_leave(&type, g_enum_register_static("HvpDeinterlaceField", values));
  }
  return type;
}

GType ModeChoiceType() {
  static GType type = 0;
  // Registered once in the same way as FieldChoiceType.
  if (g_once_init_enter(&type)) {
    static const GEnumValue values[] = {
        {kModeAuto, "Progressive streams and frames pass unchanged; interlaced ones go through the filter", "auto"},
        {kModeAll, "Every frame goes through the filter", "all"},
        {0, nullptr, nullptr}};
    g_once_init_leave(&type, g_enum_register_static("HvpDeinterlaceMode", values));
  }
  return type;
}

// Everything the element keeps besides its GObject part.
struct State {
  std::mutex lock;  // the host and everything below
  std::unique_ptr<CFilterHost> host;
  std::string hostError;
  CRegKeySnapshot stored;  // the filter's stored settings, put back when save=false

  // Settings as set on the element, re-applied in order after a reset or an import.
  bool reset = false;
  // Empty means that no file is imported.
  std::string settingsFile;
  // Each GValue is an owned copy. A GValue has no destructor, so whoever removes an entry must
  // unset it first, as RememberSet and finalize do.
  std::vector<std::pair<guint, GValue>> explicitSets;
  FieldChoice field = kFieldAuto, firstField = kFieldAuto;
  ModeChoice mode = kModeAuto;
  bool save = true;
  // Set when the filter's own property is set through the element. From then on an automatic field
  // choice leaves that property alone, but an explicit field or first-field still overrides it.
  bool evenExplicit = false, startEvenExplicit = false;
  // The filter's own Even / StartWithEvenFrame before the caps chose the fields: put back before
  // the filter stores its settings, as a choice made from the stream belongs to that stream.
  std::optional<VARIANT_BOOL> savedEven, savedStartEven;

  // The stream.
  bool haveCaps = false;
  // Holds the input caps, and is meaningful only while haveCaps is true.
  GstVideoInfo info{};
  bool passthrough = false;
  LONGLONG k = 0;     // samples since the frame clock was last set
  LONGLONG base = 0;  // 0-based input frame index of sample k = 0
  // Asks for SetPosition before the next frame that is meant for the filter.
  bool needPosition = true;
  // Finished output in push order. The queue owns one reference per buffer, which generate_output
  // passes on and DropPending releases.
  std::deque<GstBuffer*> pending;
};

// The parent must stay the first member, because GObject uses one address for both. GObject
// allocates this struct without running C++ constructors, so everything with a constructor lives
// in State, made in init and deleted in finalize.
struct HvpDeinterlace {
  GstBaseTransform parent;
  State* state;
};

struct HvpDeinterlaceClass {
  GstBaseTransformClass parent_class;
};

// A plain cast without GObject's run-time type check, valid only for instances of this element.
#define HVP_DEINTERLACE(obj) (reinterpret_cast<HvpDeinterlace*>(obj))

GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS,
                                                              GST_STATIC_CAPS(HVP_CAPS ", interlace-mode = (string) { progressive, interleaved, mixed }"));
GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS(GST_VIDEO_CAPS_MAKE("{ BGR, GRAY8 }") ", interlace-mode = (string) progressive"));

}  // namespace

// Declares hvp_deinterlace_init and hvp_deinterlace_class_init, defined at the end as static
// functions outside the unnamed namespace, and defines hvp_deinterlace_parent_class, through which
// the overrides below chain up.
G_DEFINE_TYPE(HvpDeinterlace, hvp_deinterlace, GST_TYPE_BASE_TRANSFORM)

namespace {

// Returns null for the element's own ids and for ids past the end of the list, so callers can use
// it to test whether an id is a type library property.
const TypelibProperty* TypelibPropertyOf(guint id) {
  auto& props = ClassProperties();
  if (id < PROP_TYPELIB_FIRST || id - PROP_TYPELIB_FIRST >= props.size()) return nullptr;
  return &props[id - PROP_TYPELIB_FIRST];
}

bool IsNamed(guint id, const char* name) {
  const TypelibProperty* p = TypelibPropertyOf(id);
  return p && p->name == name;
}

// Asks the filter rather than a copy in State, since the value can change through double-rate,
// through the filter's own DoubleFrameRate property, or through an imported file. Without a filter
// the rate counts as single.
bool DoubleRate(State* s) {
  VARIANT_BOOL v = VARIANT_FALSE;
  if (s->host) s->host->Deinterlace()->get_DoubleFrameRate(&v);
  return v != VARIANT_FALSE;
}

// The parity of the work rectangle's memory rows that holds the picture's top field.
int TopFieldParity(State* s) {
  IHVPDeinterlace* d = s->host->Deinterlace();
  // The rectangle is computed from the filter's current region settings, so the result changes
  // when they do. The host must exist and the caps must be known. The height is passed negative to
  // describe a top-down picture.
  DeinterlaceSettings region;
  d->get_EnableROI(&region.EnableROI);
  d->get_ROILeft(&region.ROILeft);
  d->get_ROITop(&region.ROITop);
  d->get_ROIRight(&region.ROIRight);
  d->get_ROIBottom(&region.ROIBottom);
  const LONG bits = GST_VIDEO_INFO_FORMAT(&s->info) == GST_VIDEO_FORMAT_GRAY8 ? 8 : 24;
  const FrameFormat format = MakeFrameFormat(GST_VIDEO_INFO_WIDTH(&s->info), -GST_VIDEO_INFO_HEIGHT(&s->info), bits);
  const WorkRect rect = ComputeWorkRect(region, format);
  return rect.FirstRow & 1;  // top-down: memory row = picture row
}

// Which field is kept (single rate) and which comes first (double rate), unless a property of the
// element or of the filter said so.
void ApplyFieldChoice(State* s) {
  // The parity depends on the frame size and the field order, so nothing can be chosen before caps
  // arrive. Both set_caps and set_property call this, so either order of the two works.
  if (!s->host || !s->haveCaps || s->passthrough) return;
  IHVPDeinterlace* d = s->host->Deinterlace();
  const bool bottomFirst = GST_VIDEO_INFO_FIELD_ORDER(&s->info) == GST_VIDEO_FIELD_ORDER_BOTTOM_FIELD_FIRST;
  const int top = TopFieldParity(s);
  // Rows are counted inside the work rectangle. If it starts at picture row 1, top is 1: keeping
  // the top field gives parity 1 and Even false, while keeping the bottom field gives 1 ^ 1 = 0
  // and Even true.
  auto parity = [&](FieldChoice choice) {
    const bool bottom = choice == kFieldBottom || (choice == kFieldAuto && bottomFirst);
    return bottom ? top ^ 1 : top;
  };
  if (s->field != kFieldAuto || !s->evenExplicit) {
    // The filter's value is saved only the first time. Later calls would read back what an earlier
    // automatic choice wrote, and the original would be lost.
    if (s->field == kFieldAuto && !s->savedEven) {
      VARIANT_BOOL v = VARIANT_FALSE;
      d->get_Even(&v);
      s->savedEven = v;
    }
    d->put_Even(parity(s->field) == 0 ? VARIANT_TRUE : VARIANT_FALSE);
  }
  if (s->firstField != kFieldAuto || !s->startEvenExplicit) {
    // Saved once, for the same reason as Even above.
    if (s->firstField == kFieldAuto && !s->savedStartEven) {
      VARIANT_BOOL v = VARIANT_FALSE;
      d->get_StartWithEvenFrame(&v);
      s->savedStartEven = v;
    }
    d->put_StartWithEvenFrame(parity(s->firstField) == 0 ? VARIANT_TRUE : VARIANT_FALSE);
  }
}

void RestoreFieldSettings(State* s) {
  if (!s->host) return;
  if (s->savedEven) s->host->Deinterlace()->put_Even(*s->savedEven);
  if (s->savedStartEven) s->host->Deinterlace()->put_StartWithEvenFrame(*s->savedStartEven);
  // Emptied so that a second call changes nothing, as when finalize follows stop, and so that the
  // next stream saves afresh.
  s->savedEven.reset();
  s->savedStartEven.reset();
}

// A reconnection stops the filter, which forgets its frame position: numbering goes on from the
// frame reached.
void ContinueNumbering(State* s) {
  // The next input frame keeps its index: with base = 50 and k = 120 the new base is 170 and k
  // starts again at 0. A base other than 0 also tells SetPosition not to work it out again from
  // the timestamp.
  s->base += s->k;
  s->k = 0;
  s->needPosition = true;
}

void Warn(HvpDeinterlace* self, const std::string& what) {
  g_warning("%s: %s", GST_OBJECT_NAME(self), what.c_str());
}

// Applies one remembered property to the filter. The caller holds the state lock. A refusal is
// only reported as a warning, and the value stays in explicitSets, so ReapplyAll tries it again.
void ApplyOne(HvpDeinterlace* self, guint id, const GValue* value) {
  State* s = self->state;
  if (!s->host) return;
  IHVPDeinterlace* d = s->host->Deinterlace();
  ComScope com;
  std::string error;
  HRESULT hr = S_OK;
  switch (id) {
    case PROP_SEGMENTS: {
      // A null string is treated as an empty one, here and for the pattern.
      const char* text = g_value_get_string(value);
      hr = ApplySegments(d, text ? text : "", &error);
      GST_INFO_OBJECT(self, "filter segments = %s", DescribeSegments(d).c_str());
      break;
    }
    case PROP_PATTERN: {
      const char* text = g_value_get_string(value);
      hr = ApplyPattern(d, text ? text : "", &error);
      GST_INFO_OBJECT(self, "filter pattern = %s", DescribePattern(d).c_str());
      break;
    }
    case PROP_DOUBLE_RATE: {
      hr = d->put_DoubleFrameRate(g_value_get_boolean(value) ? VARIANT_TRUE : VARIANT_FALSE);
      break;
    }
    default: {
      // Everything else is a type library property, found by its id and set through its
      // description.
      const TypelibProperty* p = TypelibPropertyOf(id);
      if (!p) return;
      hr = SetTypelibProperty(d, *p, value);
      if (SUCCEEDED(hr) && p->readable) {
        // What the filter holds now, which its own clamps may have changed.
        GValue now = G_VALUE_INIT;
        // The value is read back in the type it was set with, and only for the log.
        // gst_value_serialize can return null, hence the "?" below, and its text must be freed.
        g_value_init(&now, G_VALUE_TYPE(value));
        if (SUCCEEDED(GetTypelibProperty(d, *p, &now))) {
          gchar* text = gst_value_serialize(&now);
          GST_INFO_OBJECT(self, "filter property %s = %s", p->name.c_str(), text ? text : "?");
          g_free(text);
        }
        g_value_unset(&now);
      }
      // An explicit value replaces the one saved before the automatic choice. Dropping the saved
      // one keeps RestoreFieldSettings from overwriting what the user set.
      if (p->name == "Even") s->evenExplicit = true, s->savedEven.reset();
      if (p->name == "StartWithEvenFrame") s->startEvenExplicit = true, s->savedStartEven.reset();
      break;
    }
  }
  if (FAILED(hr)) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
    const TypelibProperty* p = TypelibPropertyOf(id);
    const std::string name = id == PROP_SEGMENTS ? "segments"
                             : id == PROP_PATTERN ? "pattern"
                             : id == PROP_DOUBLE_RATE ? "double-rate"
                             : p ? p->gname : "?";
    // The text from the segment or pattern parser is preferred when there is one, and otherwise
    // the property's name and the result code are shown.
    Warn(self, error.empty() ? name + ": refused by the filter (" + code + ")" : error);
  }
}

// Reset, then the settings file, then every property set on the element, in the order set.
void ReapplyAll(HvpDeinterlace* self) {
  State* s = self->state;
  // Without a filter the settings are still kept in State and readable as properties, but there is
  // nothing to apply them to.
  if (!s->host) return;
  ComScope com;
  if (s->reset) {
    const HRESULT hr = s->host->Deinterlace()->ResetToDefaults();
    if (FAILED(hr)) Warn(self, "reset: refused by the filter while the stream runs");
    // The defaults have no segments: the stored ones go too.
    std::string ignored;
    ApplySegments(s->host->Deinterlace(), "", &ignored);
    // The saved values belonged to the settings just replaced, so restoring them later would undo
    // the reset. set_property calls ApplyFieldChoice afterwards, which saves the new ones if it
    // needs to.
    s->savedEven.reset();
    s->savedStartEven.reset();
  }
  if (!s->settingsFile.empty()) {
    BSTR file = SysAllocStringFromUtf8(s->settingsFile);
    const HRESULT hr = s->host->Common()->ImportSettings(file);
    SysFreeString(file);
    if (FAILED(hr)) Warn(self, "settings-file: cannot import '" + s->settingsFile + "'");
    // Dropped for the same reason, now that the file has supplied the settings.
    s->savedEven.reset();
    s->savedStartEven.reset();
  }
  for (auto& [id, value] : s->explicitSets) ApplyOne(self, id, &value);
}

// Keeps one entry per property, ordered by its latest set. Setting A = 1, B = 2, A = 3 leaves B =
// 2, A = 3, so when two properties affect each other a replay ends with the same one last.
void RememberSet(State* s, guint id, const GValue* value) {
  for (auto it = s->explicitSets.begin(); it != s->explicitSets.end(); ++it) {
    if (it->first == id) {
      g_value_unset(&it->second);
      s->explicitSets.erase(it);
      break;
    }
  }
  // The caller's value is valid only during the call, so a deep copy is stored. The vector takes
  // over its contents, and so the local copy is not unset.
  GValue copy = G_VALUE_INIT;
  g_value_init(&copy, G_VALUE_TYPE(value));
  g_value_copy(value, &copy);
  s->explicitSets.emplace_back(id, copy);
}

void hvp_deinterlace_set_property(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
  HvpDeinterlace* self = HVP_DEINTERLACE(object);
  HVP_TSAN_HANDED_OVER(self);
  State* s = self->state;
  bool reconfigure = false;
  {
    std::lock_guard<std::mutex> lock(s->lock);
    // Read before the property is applied, because only a filter that was already connected has a
    // frame position to lose.
    const bool connected = s->host && s->host->IsConnected();
    switch (id) {
      case PROP_RESET:
        s->reset = g_value_get_boolean(value);
        // Setting true resets the filter at once and replays the file and the remembered sets.
        // Setting false leaves the filter as it is and only drops the reset from later replays.
        if (s->reset) ReapplyAll(self);
        break;
      case PROP_SETTINGS_FILE: {
        const char* file = g_value_get_string(value);
        s->settingsFile = file ? file : "";
        ReapplyAll(self);
        break;
      }
      case PROP_FIELD:
        s->field = static_cast<FieldChoice>(g_value_get_enum(value));
        break;
      case PROP_FIRST_FIELD:
        s->firstField = static_cast<FieldChoice>(g_value_get_enum(value));
        break;
      case PROP_MODE:
        s->mode = static_cast<ModeChoice>(g_value_get_enum(value));
        // The mode changes which caps transform_caps offers, so they have to be negotiated again.
        reconfigure = true;
        break;
      case PROP_SAVE:
        s->save = g_value_get_boolean(value);
        break;
      default:
        // An unknown id must not reach RememberSet, or it would be replayed each time.
        if (id != PROP_SEGMENTS && id != PROP_PATTERN && id != PROP_DOUBLE_RATE && !TypelibPropertyOf(id)) {
          G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
          return;
        }
        RememberSet(s, id, value);
        ApplyOne(self, id, value);
        if (id == PROP_DOUBLE_RATE || IsNamed(id, "DoubleFrameRate")) {
          reconfigure = true;
          // The filter reconnects its output at the new rate, which stops it.
          if (connected) ContinueNumbering(s);
        }
        break;
    }
    // Runs after every property, since not only field and first-field matter here: a changed
    // region can shift the row parity, and a reset or an import can overwrite Even and
    // StartWithEvenFrame.
    ApplyFieldChoice(s);
  }
  // Marks the source pad, so caps are negotiated again when data next flows. It is done after the
  // lock is released.
  if (reconfigure) gst_base_transform_reconfigure_src(GST_BASE_TRANSFORM(self));
}

void hvp_deinterlace_get_property(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
  HvpDeinterlace* self = HVP_DEINTERLACE(object);
  HVP_TSAN_HANDED_OVER(self);
  State* s = self->state;
  std::lock_guard<std::mutex> lock(s->lock);
  // Segments, pattern, double rate and the type library properties are read from the filter, so
  // they show what it holds rather than what was asked for. Without a filter the two strings are
  // empty.
  IHVPDeinterlace* d = s->host ? s->host->Deinterlace() : nullptr;
  switch (id) {
    case PROP_RESET:
      g_value_set_boolean(value, s->reset);
      break;
    case PROP_SETTINGS_FILE:
      g_value_set_string(value, s->settingsFile.empty() ? nullptr : s->settingsFile.c_str());
      break;
    case PROP_SEGMENTS:
      g_value_set_string(value, d ? DescribeSegments(d).c_str() : "");
      break;
    case PROP_PATTERN:
      g_value_set_string(value, d ? DescribePattern(d).c_str() : "");
      break;
    case PROP_DOUBLE_RATE:
      g_value_set_boolean(value, DoubleRate(s));
      break;
    case PROP_FIELD:
      g_value_set_enum(value, s->field);
      break;
    case PROP_FIRST_FIELD:
      g_value_set_enum(value, s->firstField);
      break;
    case PROP_MODE:
      g_value_set_enum(value, s->mode);
      break;
    case PROP_SAVE:
      g_value_set_boolean(value, s->save);
      break;
    case PROP_FILTER:
      g_value_set_string(value, s->host ? s->host->Origin().c_str() : s->hostError.c_str());
      break;
    default: {
      const TypelibProperty* p = TypelibPropertyOf(id);
      if (!p) {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
        return;
      }
      // Without a filter the value is left as the caller initialised it.
      if (d) GetTypelibProperty(d, *p, value);
      break;
    }
  }
}

// Tells whether a caps field allows the string s. A missing field places no restriction, so it
// matches everything, and a list matches when one of its items does.
bool ValueHasString(const GValue* v, const char* s) {
  if (!v) return true;
  if (G_VALUE_HOLDS_STRING(v)) return g_strcmp0(g_value_get_string(v), s) == 0;
  if (GST_VALUE_HOLDS_LIST(v)) {
    for (guint i = 0; i < gst_value_list_get_size(v); ++i)
      if (ValueHasString(gst_value_list_get_value(v, i), s)) return true;
  }
  return false;
}

// framerate x num / den, for a fixed rate, a range or a list of them.
void ScaleRate(GValue* v, gint num, gint den) {
  if (GST_VALUE_HOLDS_FRACTION(v)) {
    gint n = 0, d = 1;
    // The multiplication reports failure on overflow, and the rate is then left as it was.
    // Doubling 30000/1001 gives 60000/1001, while 2147483647/1, the usual upper end of an open
    // range, cannot be doubled and stays.
    if (gst_util_fraction_multiply(gst_value_get_fraction_numerator(v), gst_value_get_fraction_denominator(v), num,
                                   den, &n, &d))
      gst_value_set_fraction(v, n, d);
  } else if (GST_VALUE_HOLDS_FRACTION_RANGE(v)) {
    GValue lo = G_VALUE_INIT, hi = G_VALUE_INIT;
    g_value_init(&lo, GST_TYPE_FRACTION);
    g_value_init(&hi, GST_TYPE_FRACTION);
    g_value_copy(gst_value_get_fraction_range_min(v), &lo);
    g_value_copy(gst_value_get_fraction_range_max(v), &hi);
    // Both ends are scaled on their own and then set together, so a range stays a range.
    ScaleRate(&lo, num, den);
    ScaleRate(&hi, num, den);
    gst_value_set_fraction_range(v, &lo, &hi);
    g_value_unset(&lo);
    g_value_unset(&hi);
  } else if (GST_VALUE_HOLDS_LIST(v)) {
    GValue out = G_VALUE_INIT;
    gst_value_list_init(&out, gst_value_list_get_size(v));
    for (guint i = 0; i < gst_value_list_get_size(v); ++i) {
      // Each item is copied and scaled by recursion, so a list may mix fixed rates and ranges. The
      // new list takes over the item, which therefore needs no unset.
      GValue item = G_VALUE_INIT;
      g_value_init(&item, G_VALUE_TYPE(gst_value_list_get_value(v, i)));
      g_value_copy(gst_value_list_get_value(v, i), &item);
      ScaleRate(&item, num, den);
      gst_value_list_append_and_take_value(&out, &item);
    }
    // The old list is released before its place is taken. The struct assignment moves ownership of
    // the new list to v, so out must not be unset.
    g_value_unset(v);
    *v = out;
  }
}

// Returns a new structure, owned by the caller, with its interlace modes replaced and its frame
// rate multiplied by num / den. The field order is removed because it describes one side only and
// would otherwise restrict the other.
GstStructure* Variant(const GstStructure* s, const char* interlaceModes, gint num, gint den) {
  GstStructure* out = gst_structure_copy(s);
  gst_structure_remove_field(out, "field-order");
  if (std::string(interlaceModes) == "progressive") {
    gst_structure_set(out, "interlace-mode", G_TYPE_STRING, "progressive", nullptr);
  } else {
    GValue list = G_VALUE_INIT;
    gst_value_list_init(&list, 3);
    gchar** modes = g_strsplit(interlaceModes, ",", -1);
    for (gchar** m = modes; *m; ++m) {
      GValue item = G_VALUE_INIT;
      g_value_init(&item, G_TYPE_STRING);
      g_value_set_string(&item, *m);
      gst_value_list_append_and_take_value(&list, &item);
    }
    g_strfreev(modes);
    gst_structure_take_value(out, "interlace-mode", &list);
  }
  // Equal factors need no scaling, and caps without a frame rate stay without one.
  if (num != den && gst_structure_has_field(out, "framerate")) {
    GValue rate = G_VALUE_INIT;
    g_value_init(&rate, G_VALUE_TYPE(gst_structure_get_value(out, "framerate")));
    g_value_copy(gst_structure_get_value(out, "framerate"), &rate);
    ScaleRate(&rate, num, den);
    gst_structure_take_value(out, "framerate", &rate);
  }
  return out;
}

GstCaps* hvp_deinterlace_transform_caps(GstBaseTransform* trans, GstPadDirection direction, GstCaps* caps,
                                        GstCaps* filter) {
  HVP_TSAN_HANDED_OVER(trans);
  State* s = HVP_DEINTERLACE(trans)->state;
  bool doubled = false;
  ModeChoice mode;
  {
    std::lock_guard<std::mutex> lock(s->lock);
    doubled = DoubleRate(s);
    mode = s->mode;
  }
  // At double rate, 25/1 interlaced input maps to 50/1 output, and in the other direction 50/1
  // output asks for 25/1 interlaced input.
  const gint factor = doubled ? 2 : 1;
  GstCaps* out = gst_caps_new_empty();
  for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
    const GstStructure* st = gst_caps_get_structure(caps, i);
    GstCapsFeatures* features = gst_caps_get_features(caps, i);
    auto add = [&](GstStructure* v) {
      // The merge takes ownership of the structure and the features and returns the caps to use
      // from then on. The features are copied because caps still owns the originals.
      out = gst_caps_merge_structure_full(out, v, features ? gst_caps_features_copy(features) : nullptr);
    };
    // From the sink side, each input structure gives its possible outputs. Progressive input in
    // auto mode keeps its rate, and whatever goes through the filter gets the scaled one. A
    // structure that allows both kinds adds both.
    if (direction == GST_PAD_SINK) {
      const GValue* im = gst_structure_get_value(st, "interlace-mode");
      const bool progressive = ValueHasString(im, "progressive");
      const bool interlaced = ValueHasString(im, "interleaved") || ValueHasString(im, "mixed");
      if (mode == kModeAuto && progressive) add(Variant(st, "progressive", 1, 1));
      if (interlaced || mode == kModeAll) add(Variant(st, "progressive", factor, 1));
    } else {
      // From the source side, progressive output can come from progressive input at the same rate,
      // in auto mode, or from input that the filter handles, at the output rate divided by the
      // factor.
      if (mode == kModeAuto) add(Variant(st, "progressive", 1, 1));
      add(Variant(st, mode == kModeAuto ? "interleaved,mixed" : "progressive,interleaved,mixed", 1, factor));
    }
  }
  if (filter) {
    // Intersecting with the filter first keeps the order of preference of the caller's caps.
    GstCaps* both = gst_caps_intersect_full(filter, out, GST_CAPS_INTERSECT_FIRST);
    gst_caps_unref(out);
    out = both;
  }
  GST_DEBUG_OBJECT(trans, "%s caps %" GST_PTR_FORMAT " -> %" GST_PTR_FORMAT,
                   direction == GST_PAD_SINK ? "sink" : "src", caps, out);
  return out;
}

gboolean hvp_deinterlace_set_caps(GstBaseTransform* trans, GstCaps* incaps, GstCaps* outcaps) {
  HVP_TSAN_HANDED_OVER(trans);
  HvpDeinterlace* self = HVP_DEINTERLACE(trans);
  State* s = self->state;
  GstVideoInfo info;
  if (!gst_video_info_from_caps(&info, incaps)) return FALSE;
  std::lock_guard<std::mutex> lock(s->lock);
  // Only a stream whose caps say progressive bypasses the filter. A mixed stream is connected, and
  // its frames are sorted one at a time in submit_input_buffer.
  const bool passthrough = s->mode == kModeAuto && GST_VIDEO_INFO_INTERLACE_MODE(&info) == GST_VIDEO_INTERLACE_MODE_PROGRESSIVE;
  gst_base_transform_set_passthrough(trans, passthrough);
  s->info = info;
  s->haveCaps = true;
  s->passthrough = passthrough;
  GST_DEBUG_OBJECT(self, "caps %" GST_PTR_FORMAT " -> %" GST_PTR_FORMAT "%s", incaps, outcaps,
                   passthrough ? " (passthrough)" : "");
  if (passthrough) return TRUE;
  // A missing filter becomes an error only here, so an element without one still passes
  // progressive video in auto mode.
  if (!s->host) {
    GST_ELEMENT_ERROR(self, LIBRARY, INIT, ("The deinterlacing filter is not available."), ("%s", s->hostError.c_str()));
    return FALSE;
  }
  // The frame duration in units of 100 ns, rounded down: 30000/1001 gives 10000000 * 1001 / 30000
  // = 333666. A rate of 0/1 (variable or unknown) gives 0 and avoids dividing by zero.
  const REFERENCE_TIME avg = GST_VIDEO_INFO_FPS_N(&info) > 0
                                 ? static_cast<REFERENCE_TIME>(gst_util_uint64_scale(
                                       10000000, GST_VIDEO_INFO_FPS_D(&info), GST_VIDEO_INFO_FPS_N(&info)))
                                 : 0;
  const DWORD bits = GST_VIDEO_INFO_FORMAT(&info) == GST_VIDEO_FORMAT_GRAY8 ? 8 : 24;
  const CMediaType type = MakeVideoType(GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info), bits, avg);
  // Read before Connect, which makes it true. On a first connection there is no numbering to carry
  // on.
  const bool wasConnected = s->host->IsConnected();
  const HRESULT hr = s->host->Connect(type);
  if (FAILED(hr)) {
    GST_ELEMENT_ERROR(self, CORE, NEGOTIATION, ("The deinterlacing filter refuses the video."),
                      ("%dx%d %s: 0x%08X", GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info),
                       GST_VIDEO_INFO_NAME(&info), static_cast<unsigned>(hr)));
    return FALSE;
  }
  if (wasConnected) ContinueNumbering(s);
  // Follows the stored info and the successful connection, as the parity depends on the new frame
  // size and field order.
  ApplyFieldChoice(s);
  return TRUE;
}

// Halfway between input frames: the input's duration, else the caps' frame duration.
GstClockTime FrameDuration(State* s, GstBuffer* in) {
  if (GST_BUFFER_DURATION_IS_VALID(in)) return GST_BUFFER_DURATION(in);
  if (GST_VIDEO_INFO_FPS_N(&s->info) > 0)
    return gst_util_uint64_scale(GST_SECOND, GST_VIDEO_INFO_FPS_D(&s->info), GST_VIDEO_INFO_FPS_N(&s->info));
  return GST_CLOCK_TIME_NONE;
}

// The outputs of one input frame share its time span in equal parts, in order.
void StampOutputs(State* s, GstBuffer* in, std::vector<GstBuffer*>& outs) {
  const GstClockTime pts = GST_BUFFER_PTS(in);
  const GstClockTime duration = FrameDuration(s, in);
  // With no outputs the loop does nothing. With one, the timestamps copied from the input stand
  // unchanged.
  const guint64 n = outs.size();
  for (guint64 i = 0; i < n; ++i) {
    GstBuffer*& out = outs[i];
    // A buffer that someone else also references must be copied before its fields are changed.
    // This covers a progressive frame passed on as a second reference to the input, which must
    // keep its own flags and times.
    if (!gst_buffer_is_writable(out)) out = gst_buffer_make_writable(out);
    // Copies flags and timestamps only, and leaves the output's own picture data in place.
    gst_buffer_copy_into(out, in, static_cast<GstBufferCopyFlags>(GST_BUFFER_COPY_FLAGS | GST_BUFFER_COPY_TIMESTAMPS),
                         0, static_cast<gsize>(-1));
    // The outputs are whole progressive frames, so the field flags that came with the input no
    // longer apply.
    GST_BUFFER_FLAG_UNSET(out, GST_VIDEO_BUFFER_FLAG_INTERLACED);
    GST_BUFFER_FLAG_UNSET(out, GST_VIDEO_BUFFER_FLAG_TFF);
    GST_BUFFER_FLAG_UNSET(out, GST_VIDEO_BUFFER_FLAG_RFF);
    GST_BUFFER_FLAG_UNSET(out, GST_VIDEO_BUFFER_FLAG_ONEFIELD);
    // A discontinuity lies before the first output, not between two outputs of the same frame.
    if (i > 0) GST_BUFFER_FLAG_UNSET(out, GST_BUFFER_FLAG_DISCONT);
    if (n > 1) {
      // Offsets and the decoding time describe the single input frame, and would repeat if every
      // output kept them.
      GST_BUFFER_OFFSET(out) = GST_BUFFER_OFFSET_NONE;
      GST_BUFFER_OFFSET_END(out) = GST_BUFFER_OFFSET_NONE;
      GST_BUFFER_DTS(out) = GST_CLOCK_TIME_NONE;
      if (GST_CLOCK_TIME_IS_VALID(pts) && GST_CLOCK_TIME_IS_VALID(duration)) {
        // Both ends are computed from the input's start, so rounding leaves no gaps. A duration of
        // 33366667 with two outputs splits at 16683333, giving lengths of 16683333 and 16683334
        // that add up exactly.
        const GstClockTime from = pts + gst_util_uint64_scale(duration, i, n);
        const GstClockTime to = pts + gst_util_uint64_scale(duration, i + 1, n);
        GST_BUFFER_PTS(out) = from;
        GST_BUFFER_DURATION(out) = to - from;
      } else {
        GST_BUFFER_DURATION(out) = GST_CLOCK_TIME_NONE;
      }
    }
  }
}

// Sets the filter's frame clock for the first frame after a segment, a flush or a reconnection:
// numbered as the frame at this stream time, as a seek in frames would.
void SetPosition(HvpDeinterlace* self, GstBuffer* in) {
  State* s = self->state;
  GstBaseTransform* trans = GST_BASE_TRANSFORM(self);
  const gint fpsN = GST_VIDEO_INFO_FPS_N(&s->info), fpsD = GST_VIDEO_INFO_FPS_D(&s->info);
  // Worked out only for a fresh start. After ContinueNumbering the base is normally past 0 and is
  // kept. At 25/1, a stream time of 2 s gives round(2 * 25) = frame 50. Without a frame rate, a
  // timestamp or a time segment the base stays 0.
  if (s->k == 0 && s->base == 0 && fpsN > 0 && GST_BUFFER_PTS_IS_VALID(in) && trans->segment.format == GST_FORMAT_TIME) {
    const guint64 st = gst_segment_to_stream_time(&trans->segment, GST_FORMAT_TIME, GST_BUFFER_PTS(in));
    if (GST_CLOCK_TIME_IS_VALID(st))
      s->base = static_cast<LONGLONG>(gst_util_uint64_scale_round(st, static_cast<guint64>(fpsN),
                                                                   static_cast<guint64>(fpsD) * GST_SECOND));
  }
  // Stays -1 when the rate or the duration is unknown, which the host's source pin reports as no
  // known length.
  LONGLONG frames = -1;
  gint64 duration = -1;
  if (fpsN > 0 && gst_pad_peer_query_duration(GST_BASE_TRANSFORM_SINK_PAD(trans), GST_FORMAT_TIME, &duration) &&
      duration >= 0)
    frames = static_cast<LONGLONG>(gst_util_uint64_scale_round(static_cast<guint64>(duration), static_cast<guint64>(fpsN),
                                                               static_cast<guint64>(fpsD) * GST_SECOND));
  // The input's whole length: the filter numbers frames as the input does, from the seek base.
  s->host->SetDurationFrames(frames);
  const HRESULT hr = s->host->SetFramePosition(s->base);
  // Not fatal: the frame is still delivered, and needPosition is cleared so the attempt is not
  // repeated for every frame.
  if (FAILED(hr)) GST_WARNING_OBJECT(self, "the filter's frame position was not set (0x%08X)", static_cast<unsigned>(hr));
  GST_DEBUG_OBJECT(self, "frame clock from input frame %lld", static_cast<long long>(s->base));
  s->needPosition = false;
}

GstFlowReturn hvp_deinterlace_submit_input_buffer(GstBaseTransform* trans, gboolean is_discont, GstBuffer* input) {
  HVP_TSAN_HANDED_OVER(trans);
  HvpDeinterlace* self = HVP_DEINTERLACE(trans);
  State* s = self->state;
  // The base class renegotiates and applies QoS, and queues the buffer for us.
  GstFlowReturn ret = GST_BASE_TRANSFORM_CLASS(hvp_deinterlace_parent_class)->submit_input_buffer(trans, is_discont, input);
  if (ret != GST_FLOW_OK) return ret;
  // The queued buffer and its reference are taken over here, and clearing the field keeps the base
  // class from using or releasing it too. Every path below has to release it or pass it on.
  GstBuffer* in = trans->queued_buf;
  trans->queued_buf = nullptr;
  if (!in) return GST_FLOW_OK;
  // Taken only after the call to the base class, which may run transform_caps and set_caps. They
  // lock the same mutex, and it is not recursive.
  std::lock_guard<std::mutex> lock(s->lock);
  if (s->passthrough) {
    // The reference moves to the queue, so the buffer leaves unchanged and without a copy.
    s->pending.push_back(in);
    return GST_FLOW_OK;
  }
  if (!s->host || !s->host->IsConnected()) {
    gst_buffer_unref(in);
    return GST_FLOW_NOT_NEGOTIATED;
  }
  if (s->needPosition) SetPosition(self, in);
  std::vector<GstBuffer*> outs;
  // In a mixed stream the buffer's own flag tells whether the frame is interlaced. With mode=all
  // such frames go through the filter as well.
  const bool progressiveFrame = s->mode == kModeAuto &&
                                GST_VIDEO_INFO_INTERLACE_MODE(&s->info) == GST_VIDEO_INTERLACE_MODE_MIXED &&
                                !GST_BUFFER_FLAG_IS_SET(in, GST_VIDEO_BUFFER_FLAG_INTERLACED);
  if (progressiveFrame) {
    // A progressive frame of a mixed stream passes unchanged (twice at double rate); it still
    // counts on the filter's frame clock.
    outs.push_back(gst_buffer_ref(in));
    // The second output needs a buffer of its own, because StampOutputs gives the two different
    // times.
    if (DoubleRate(s)) outs.push_back(gst_buffer_copy(in));
  } else {
    // The frame is numbered by k, which counts from the position last given to the filter. A
    // buffer that is not a delta unit is marked as a sync point.
    const HRESULT hr = s->host->Deliver(in, s->k, !GST_BUFFER_FLAG_IS_SET(in, GST_BUFFER_FLAG_DELTA_UNIT),
                                        GST_BUFFER_FLAG_IS_SET(in, GST_BUFFER_FLAG_DISCONT), &outs);
    if (FAILED(hr)) {
      // A failed delivery may already have returned some frames, so these are released along with
      // the input.
      for (GstBuffer* b : outs) gst_buffer_unref(b);
      gst_buffer_unref(in);
      GST_ELEMENT_ERROR(self, STREAM, FAILED, ("The deinterlacing filter failed on a frame."),
                        ("Receive returned 0x%08X", static_cast<unsigned>(hr)));
      return GST_FLOW_ERROR;
    }
  }
  GST_LOG_OBJECT(self, "sample %lld: %zu frames out", static_cast<long long>(s->k), outs.size());
  // Counted for progressive frames too, so with k = 4 passed unchanged the next interlaced frame
  // is delivered as 5. It comes after Deliver, which needs the number of this frame.
  ++s->k;
  StampOutputs(s, in, outs);
  for (GstBuffer* b : outs) s->pending.push_back(b);
  gst_buffer_unref(in);
  return GST_FLOW_OK;
}

// Called repeatedly by the base class after each input until it returns no buffer. An empty queue
// is therefore reported as GST_FLOW_OK with a null buffer, which ends the round and is not an
// error.
GstFlowReturn hvp_deinterlace_generate_output(GstBaseTransform* trans, GstBuffer** outbuf) {
  HVP_TSAN_HANDED_OVER(trans);
  State* s = HVP_DEINTERLACE(trans)->state;
  std::lock_guard<std::mutex> lock(s->lock);
  *outbuf = nullptr;
  if (!s->pending.empty()) {
    *outbuf = s->pending.front();
    s->pending.pop_front();
  }
  return GST_FLOW_OK;
}

void DropPending(State* s) {
  for (GstBuffer* b : s->pending) gst_buffer_unref(b);
  s->pending.clear();
}

gboolean hvp_deinterlace_sink_event(GstBaseTransform* trans, GstEvent* event) {
  HVP_TSAN_HANDED_OVER(trans);
  HvpDeinterlace* self = HVP_DEINTERLACE(trans);
  State* s = self->state;
  {
    std::lock_guard<std::mutex> lock(s->lock);
    // Events reach the filter only while it is connected and in use. The element's own counters
    // are reset in any case.
    const bool active = s->host && s->host->IsConnected() && !s->passthrough;
    switch (GST_EVENT_TYPE(event)) {
      case GST_EVENT_FLUSH_START:
        if (active) s->host->BeginFlush();
        break;
      case GST_EVENT_FLUSH_STOP:
        if (active) s->host->EndFlush();
        // Frames from before the flush must not be sent after it.
        DropPending(s);
        s->k = 0;
        s->base = 0;
        s->needPosition = true;
        break;
      case GST_EVENT_SEGMENT: {
        const GstSegment* seg = nullptr;
        gst_event_parse_segment(event, &seg);
        // GStreamer times are in nanoseconds and the filter's in units of 100 ns, so a start of
        // 1000000000 (1 s) becomes 10000000. An open end becomes the largest value. Segments in
        // other formats are not passed on.
        if (active && seg->format == GST_FORMAT_TIME) {
          const REFERENCE_TIME start = static_cast<REFERENCE_TIME>(seg->start / 100);
          const REFERENCE_TIME stop = GST_CLOCK_TIME_IS_VALID(seg->stop) ? static_cast<REFERENCE_TIME>(seg->stop / 100)
                                                                         : INT64_MAX;
          s->host->NewSegment(start, stop, seg->rate);
        }
        // The base is only cleared here. SetPosition works it out at the next frame, because the
        // base class stores the new segment in the call below and the first timestamp is not known
        // yet.
        s->k = 0;
        s->base = 0;
        s->needPosition = true;
        break;
      }
      case GST_EVENT_EOS:
        if (active) s->host->EndOfStream();
        break;
      default:
        break;
    }
  }
  // Runs after the lock is released, since handling an event can lead back into code that takes
  // it.
  return GST_BASE_TRANSFORM_CLASS(hvp_deinterlace_parent_class)->sink_event(trans, event);
}

gboolean hvp_deinterlace_stop(GstBaseTransform* trans) {
  HVP_TSAN_HANDED_OVER(trans);
  State* s = HVP_DEINTERLACE(trans)->state;
  std::lock_guard<std::mutex> lock(s->lock);
  // The filter is disconnected but kept, along with the element's settings, so the element can be
  // started again. The counters and the caps go back to their initial state.
  if (s->host) s->host->Disconnect();
  RestoreFieldSettings(s);
  DropPending(s);
  s->haveCaps = false;
  s->passthrough = false;
  s->k = 0;
  s->base = 0;
  s->needPosition = true;
  return TRUE;
}

void hvp_deinterlace_finalize(GObject* object) {
  HvpDeinterlace* self = HVP_DEINTERLACE(object);
  HVP_TSAN_HANDED_OVER(self);
  State* s = self->state;
  {
    std::lock_guard<std::mutex> lock(s->lock);
    // The order matters: the filter's own field settings go back first, then destroying the host
    // lets the filter store them, and only then can the earlier snapshot be written over the store
    // for save=false.
    RestoreFieldSettings(s);
    DropPending(s);
    s->host.reset();  // the filter stores its settings
    if (!s->save) s->stored.Restore();
    for (auto& [id, value] : s->explicitSets) g_value_unset(&value);
  }
  // The lock guard's block has ended by now, as a mutex must not be destroyed while it is held.
  delete s;
  G_OBJECT_CLASS(hvp_deinterlace_parent_class)->finalize(object);
}

}  // namespace

static void hvp_deinterlace_init(HvpDeinterlace* self) {
  self->state = new State();
  State* s = self->state;
  // The store as it was, for an element told not to save.
  s->stored.Capture(HKEY_LOCAL_MACHINE, kSettingsRegistryKey);
  // The snapshot above comes first, so it holds the store as it was before this filter existed. A
  // failure leaves host null and its reason in hostError, which the filter property shows and
  // set_caps reports.
  s->host.reset(CFilterHost::Create(&s->hostError));
  if (!s->host) GST_WARNING_OBJECT(self, "%s", s->hostError.c_str());
  HVP_TSAN_PUBLISHED(self);
}

static void hvp_deinterlace_class_init(HvpDeinterlaceClass* klass) {
  GObjectClass* gobject = G_OBJECT_CLASS(klass);
  GstElementClass* element = GST_ELEMENT_CLASS(klass);
  GstBaseTransformClass* trans = GST_BASE_TRANSFORM_CLASS(klass);
  gobject->set_property = hvp_deinterlace_set_property;
  gobject->get_property = hvp_deinterlace_get_property;
  gobject->finalize = hvp_deinterlace_finalize;

  const auto rw = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      gobject, PROP_RESET,
      g_param_spec_boolean("reset", "Reset", "Start from the filter's defaults instead of the settings stored in the registry",
                           FALSE, rw));
  g_object_class_install_property(
      gobject, PROP_SETTINGS_FILE,
      g_param_spec_string("settings-file", "Settings file", "Import the settings of this INI file (IHMXCommon::ImportSettings)",
                          nullptr, rw));
  g_object_class_install_property(
      gobject, PROP_SEGMENTS,
      g_param_spec_string("segments", "Segments",
                          "The segment list, replacing the filter's: START,MODE[,PRE,SKIP,DEINT,pass|deint] separated by "
                          "';', START HH:MM:SS.mmm or a frame number, MODE pass, deint or pattern",
                          "", rw));
  g_object_class_install_property(
      gobject, PROP_PATTERN,
      g_param_spec_string("pattern", "Pattern",
                          "The global pattern PRE,SKIP,DEINT[,pass|deint]: PRE frames first, then cycles of SKIP frames "
                          "passed and DEINT deinterlaced; empty turns it off",
                          "", rw));
  g_object_class_install_property(
      gobject, PROP_DOUBLE_RATE,
      g_param_spec_boolean("double-rate", "Double rate", "One output frame per field, at twice the frame rate (DoubleFrameRate)",
                           FALSE, rw));
  g_object_class_install_property(
      gobject, PROP_FIELD,
      g_param_spec_enum("field", "Field", "The field kept at single rate (auto: the first field of the caps' field-order, "
                                          "unless the even property is set)",
                        FieldChoiceType(), kFieldAuto, rw));
  g_object_class_install_property(
      gobject, PROP_FIRST_FIELD,
      g_param_spec_enum("first-field", "First field",
                        "The field of the first output frame at double rate (auto: from the caps' field-order, unless "
                        "the start-with-even-frame property is set)",
                        FieldChoiceType(), kFieldAuto, rw));
  g_object_class_install_property(
      gobject, PROP_MODE,
      g_param_spec_enum("mode", "Mode", "Which frames go through the filter", ModeChoiceType(), kModeAuto, rw));
  g_object_class_install_property(
      gobject, PROP_SAVE,
      g_param_spec_boolean("save", "Save",
                           "Let the filter store its settings in the registry when the element is destroyed; false "
                           "leaves the store as it was",
                           TRUE, rw));
  g_object_class_install_property(
      gobject, PROP_FILTER,
      g_param_spec_string("filter", "Filter", "Where the filter came from (or why it could not be created)", nullptr,
                          static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));

  // One property per IHVPDeinterlace property, as the module's type library describes them.
  {
    // The list is filled once, here, and not changed afterwards, since property ids index into it
    // and callers keep pointers to its entries.
    ComScope com;
    const std::string module = FilterModulePath();
    auto& props = ClassProperties();
    if (module.empty()) ClassPropertiesError() = "no HVPDeitr2.so found";
    else props = ReadTypelibProperties(module, IID_IHVPDeinterlace, &ClassPropertiesError());
    guint id = PROP_TYPELIB_FIRST;
    for (const TypelibProperty& p : props) {
      if (GParamSpec* spec = MakeParamSpec(p)) g_object_class_install_property(gobject, id, spec);
      // Counts even when no property could be made for an entry, so that an id minus
      // PROP_TYPELIB_FIRST remains the entry's index, as TypelibPropertyOf expects.
      ++id;
    }
    if (!ClassPropertiesError().empty())
      GST_WARNING("hvpdeinterlace: the filter's properties are missing: %s", ClassPropertiesError().c_str());
  }

  gst_element_class_set_static_metadata(element, "HALO Video Deinterlace Filter (2.0)", "Filter/Effect/Video/Deinterlace",
                                        "Deinterlaces video through the HALO Video Deinterlace Filter (2.0)",
                                        "HVPDeitr2");
  gst_element_class_add_static_pad_template(element, &sink_template);
  gst_element_class_add_static_pad_template(element, &src_template);

  trans->transform_caps = hvp_deinterlace_transform_caps;
  trans->set_caps = hvp_deinterlace_set_caps;
  trans->submit_input_buffer = hvp_deinterlace_submit_input_buffer;
  trans->generate_output = hvp_deinterlace_generate_output;
  trans->sink_event = hvp_deinterlace_sink_event;
  trans->stop = hvp_deinterlace_stop;
  // Equal caps on both sides do not mean there is nothing to do: with mode=all, progressive input
  // at single rate has the same caps as its output. Passthrough is decided in set_caps alone.
  trans->passthrough_on_same_caps = FALSE;
  gst_type_mark_as_plugin_api(FieldChoiceType(), static_cast<GstPluginAPIFlags>(0));
  gst_type_mark_as_plugin_api(ModeChoiceType(), static_cast<GstPluginAPIFlags>(0));
}

gboolean hvp_deinterlace_register(GstPlugin* plugin) {
  // The debug category has to exist before an instance or the class logs anything. With
  // GST_RANK_NONE the element is not picked automatically and has to be named in a pipeline.
  GST_DEBUG_CATEGORY_INIT(hvp_deinterlace_debug, "hvpdeinterlace", 0, "HALO Video Deinterlace Filter (2.0)");
  return gst_element_register(plugin, "hvpdeinterlace", GST_RANK_NONE, HVP_TYPE_DEINTERLACE);
}
