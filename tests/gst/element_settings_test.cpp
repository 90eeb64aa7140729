// The element's settings: one property per IHVPDeinterlace property, named and described from the
// module's type library, values that reach the filter and come back, segments and the pattern as
// text, the registry's stored settings, reset, save and the settings file.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <string>

#include "interfaces/hmx_common.h"
#include "interfaces/hvp_deinterlace.h"
#include "platform/com/activation.h"
#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/dshow/interfaces.h"
#include "tests/gst/gst_test_support.h"

using namespace hvp::gst::test;

namespace {

// Makes an element outside any pipeline and sets its properties in the order given. Returns null
// when the factory cannot make one, which callers check before use. The caller releases it with
// gst_object_unref, and that release matters to the tests of stored settings.
GstElement* NewElement(const std::vector<std::pair<std::string, std::string>>& props = {}) {
  InitGstreamer();
  GstElement* e = gst_element_factory_make("hvpdeinterlace", nullptr);
  if (e)
    for (const auto& [name, value] : props) gst_util_set_object_arg(G_OBJECT(e), name.c_str(), value.c_str());
  return e;
}

// g_object_get hands out a copy of the string, which has to be freed here. A null string reads as
// "", so a test cannot tell an unset text from an empty one.
std::string StringProp(GstElement* e, const char* name) {
  gchar* v = nullptr;
  g_object_get(e, name, &v, nullptr);
  std::string s = v ? v : "";
  g_free(v);
  return s;
}

bool BoolProp(GstElement* e, const char* name) {
  gboolean v = FALSE;
  g_object_get(e, name, &v, nullptr);
  return v;
}

// The interface's properties as its header declares them: name, GObject name, type, writable.
struct InterfaceProperty {
  // The interface's own spelling, which the element must give as the property's nick and in its
  // help text.
  const char* name;
  const char* gname;
  GType type;  // G_TYPE_ENUM for an enumeration
  bool writable;
};
// The GObject names are the interface's in lower case with hyphens, where a run of capitals counts
// as one word: ROILeft becomes roi-left and EnableROI enable-roi. The test walks this table, not
// the element, so a property without a row here goes unchecked.
const InterfaceProperty kInterface[] = {
    {"Enabled", "enabled", G_TYPE_BOOLEAN, true},
    {"Even", "even", G_TYPE_BOOLEAN, true},
    {"Resize", "resize", G_TYPE_BOOLEAN, true},
    {"IsHALOInputPinConnected", "is-halo-input-pin-connected", G_TYPE_BOOLEAN, false},
    {"IsHALOOutputPinConnected", "is-halo-output-pin-connected", G_TYPE_BOOLEAN, false},
    {"InWidth", "in-width", G_TYPE_INT, false},
    {"InHeight", "in-height", G_TYPE_INT, false},
    {"OutWidth", "out-width", G_TYPE_INT, false},
    {"OutHeight", "out-height", G_TYPE_INT, false},
    {"InBits", "in-bits", G_TYPE_INT, false},
    {"OutBits", "out-bits", G_TYPE_INT, false},
    {"DoubleFrameRate", "double-frame-rate", G_TYPE_BOOLEAN, true},
    {"StartWithEvenFrame", "start-with-even-frame", G_TYPE_BOOLEAN, true},
    {"EnableROI", "enable-roi", G_TYPE_BOOLEAN, true},
    {"ROILeft", "roi-left", G_TYPE_INT, true},
    {"ROITop", "roi-top", G_TYPE_INT, true},
    {"ROIRight", "roi-right", G_TYPE_INT, true},
    {"ROIBottom", "roi-bottom", G_TYPE_INT, true},
    {"EnableGlobalPattern", "enable-global-pattern", G_TYPE_BOOLEAN, true},
    {"SegmentsCount", "segments-count", G_TYPE_INT, false},
    {"SegmentsTimeFormat", "segments-time-format", G_TYPE_ENUM, true},
    {"FrameRate", "frame-rate", G_TYPE_DOUBLE, true},
    {"EnableProtectedArea", "enable-protected-area", G_TYPE_BOOLEAN, true},
    {"DeinterlaceSettingsImportState", "deinterlace-settings-import-state", G_TYPE_BOOLEAN, true},
    {"ROISettingsImportState", "roi-settings-import-state", G_TYPE_BOOLEAN, true},
    {"AutoDeinterlace", "auto-deinterlace", G_TYPE_BOOLEAN, true},
};

TEST(TypeLibraryProperties, EveryInterfacePropertyIsAnElementPropertyWithItsHelpText) {
  GstElement* e = NewElement();
  ASSERT_NE(e, nullptr);
  GObjectClass* klass = G_OBJECT_GET_CLASS(e);
  for (const InterfaceProperty& p : kInterface) {
    // The spec belongs to the class and must not be released here.
    GParamSpec* spec = g_object_class_find_property(klass, p.gname);
    ASSERT_NE(spec, nullptr) << p.name;
    // The enumeration's GType is not known to this program, so the test asks for the kind of spec;
    // for the other rows the value type has to match exactly.
    if (p.type == G_TYPE_ENUM) EXPECT_TRUE(G_IS_PARAM_SPEC_ENUM(spec)) << p.name;
    else EXPECT_EQ(G_PARAM_SPEC_VALUE_TYPE(spec), p.type) << p.name;
    EXPECT_TRUE(spec->flags & G_PARAM_READABLE) << p.name;
    EXPECT_EQ((spec->flags & G_PARAM_WRITABLE) != 0, p.writable) << p.name;
    EXPECT_STREQ(g_param_spec_get_nick(spec), p.name);
    EXPECT_EQ(std::string(g_param_spec_get_blurb(spec)), std::string("property ") + p.name);
  }
  // The enumeration's values come from the type library too.
  GParamSpec* tf = g_object_class_find_property(klass, "segments-time-format");
  // An enumeration value has a short nick, "time", used when setting it from text, and a full
  // name, SEGMENT_TIME_FORMAT_TIME. The lookup of "frame" is an ASSERT because the next line
  // dereferences its result.
  GEnumClass* enums = G_PARAM_SPEC_ENUM(tf)->enum_class;
  ASSERT_NE(g_enum_get_value_by_nick(enums, "frame"), nullptr);
  EXPECT_EQ(g_enum_get_value_by_nick(enums, "frame")->value, 0);
  EXPECT_EQ(g_enum_get_value_by_nick(enums, "time")->value, 1);
  EXPECT_STREQ(g_enum_get_value(enums, 1)->value_name, "SEGMENT_TIME_FORMAT_TIME");
  // Methods of the interface are not properties.
  EXPECT_EQ(g_object_class_find_property(klass, "reset-to-defaults"), nullptr);
  EXPECT_EQ(g_object_class_find_property(klass, "set-global-pattern"), nullptr);
  gst_object_unref(e);
}

TEST(TypeLibraryProperties, ValuesReachTheFilterAndComeBack) {
  // reset keeps stored settings out of this element, and save=false keeps the values tried here
  // out of the store that other tests read.
  GstElement* e = NewElement({{"reset", "true"}, {"save", "false"}});
  ASSERT_NE(e, nullptr);
  struct Case {
    const char* name;
    const char* value;
    const char* expect;  // what the filter gives back
  } cases[] = {
      {"enabled", "false", "false"},       {"resize", "true", "true"},
      {"double-frame-rate", "true", "true"}, {"auto-deinterlace", "true", "true"},
      {"roi-right", "300", "300"},         {"roi-left", "10", "10"},
      {"roi-left", "400", "299"},  // the filter's clamp: left below right
      {"frame-rate", "25", "25"},          {"segments-time-format", "frame", "frame"},
      {"enable-roi", "true", "true"},      {"enable-protected-area", "true", "true"},
  };
  // The cases share one element, so their order matters: roi-right is already 300 when
  // roi-left=400 arrives, and the filter brings it down to 299. With the ROI cases in another
  // order the expected numbers would change.
  for (const Case& c : cases) {
    gst_util_set_object_arg(G_OBJECT(e), c.name, c.value);
    // The property's spec gives the type for both values, so the same loop serves booleans,
    // numbers and the enumeration. The expected text is parsed into that type, and "25" can equal
    // the double 25.0.
    GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(e), c.name);
    GValue v = G_VALUE_INIT;
    g_value_init(&v, G_PARAM_SPEC_VALUE_TYPE(spec));
    g_object_get_property(G_OBJECT(e), c.name, &v);
    GValue want = G_VALUE_INIT;
    g_value_init(&want, G_PARAM_SPEC_VALUE_TYPE(spec));
    ASSERT_TRUE(gst_value_deserialize(&want, c.expect)) << c.name;
    EXPECT_EQ(gst_value_compare(&v, &want), GST_VALUE_EQUAL) << c.name << "=" << c.value;
    g_value_unset(&v);
    g_value_unset(&want);
  }
  // A refused value leaves the setting as it was.
  gst_util_set_object_arg(G_OBJECT(e), "frame-rate", "0");
  // 25 is the value the case above stored, so this check relies on that case having run.
  gdouble rate = 0;
  g_object_get(e, "frame-rate", &rate, nullptr);
  EXPECT_EQ(rate, 25.0);
  gst_object_unref(e);
}

TEST(TextProperties, SegmentsAndPatternInHvpdeintSyntax) {
  GstElement* e = NewElement({{"reset", "true"}, {"save", "false"}});
  ASSERT_NE(e, nullptr);
  struct Case {
    const char* property;
    const char* value;
    const char* expect;
  } cases[] = {
      {"segments", "00:00:01.500,pass;00:00:10.000,pattern,2,1,4,pass", "00:00:01.500,pass;00:00:10.000,pattern,2,1,4,pass"},
      {"segments", "100,pass;200,deint", "100,pass;200,deint"},
      {"segments", "1:02.5,deint", "00:01:02.500,deint"},
      {"segments", "100,pass;00:00:01.000,deint", "00:01:02.500,deint"},  // mixed forms: refused
      {"segments", "100,sometimes", "00:01:02.500,deint"},               // refused
      {"segments", "", ""},
      {"pattern", "2,1,4,pass", "2,1,4,pass"},
      {"pattern", "0,3,1", "0,3,1,deint"},
      {"pattern", "1,2", "0,3,1,deint"},  // refused
      {"pattern", "", ""},
  };
  // The cases run in order on one element, and a refused text expects the value accepted before
  // it. Accepted text comes back in a normal form: "1:02.5,deint" as "00:01:02.500,deint", and
  // "0,3,1" with ",deint" added.
  for (const Case& c : cases) {
    g_object_set(e, c.property, c.value, nullptr);
    EXPECT_EQ(StringProp(e, c.property), c.expect) << c.property << "=" << c.value;
  }
  g_object_set(e, "segments", "100,pass;200,deint", nullptr);
  // `format` starts at -1, so a read that leaves it alone cannot pass for 0, the value for frame
  // numbers. Segments given as frame numbers set that format by themselves.
  gint count = 0, format = -1;
  g_object_get(e, "segments-count", &count, "segments-time-format", &format, nullptr);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(format, 0);
  // Setting a pattern also turns the global pattern on, and an empty one turns it off again,
  // without touching enable-global-pattern directly.
  g_object_set(e, "pattern", "2,1,4,deint", nullptr);
  EXPECT_TRUE(BoolProp(e, "enable-global-pattern"));
  g_object_set(e, "pattern", "", nullptr);
  EXPECT_FALSE(BoolProp(e, "enable-global-pattern"));
  gst_object_unref(e);
}

TEST(StoredSettings, LoadedUnlessResetAndKeptUnlessSaveIsFalse) {
  // The four elements live one after another and talk through the store alone. Each has to be
  // released before the next is made, because the settings are written on release and read by the
  // new element.
  GstElement* a = NewElement({{"reset", "true"}, {"resize", "true"}, {"segments", "10,pass"}});
  ASSERT_NE(a, nullptr);
  gst_object_unref(a);  // the filter stores its settings

  GstElement* b = NewElement();
  EXPECT_TRUE(BoolProp(b, "resize"));
  EXPECT_EQ(StringProp(b, "segments"), "10,pass");
  gst_object_unref(b);

  // The empty segments show that the reset took place, since the store still holds "10,pass" at
  // this point.
  GstElement* c = NewElement({{"resize", "false"}, {"reset", "true"}});  // reset first, whatever the order
  EXPECT_FALSE(BoolProp(c, "resize"));
  EXPECT_EQ(StringProp(c, "segments"), "");
  // Has to be set before the release below; otherwise the cleared settings would be stored and the
  // checks on `d` would fail.
  g_object_set(c, "save", FALSE, nullptr);
  gst_object_unref(c);

  GstElement* d = NewElement();
  EXPECT_TRUE(BoolProp(d, "resize")) << "save=false left the store as it was";
  EXPECT_EQ(StringProp(d, "segments"), "10,pass");
  gst_object_unref(d);
}

TEST(SettingsFile, ImportsAnIniFileUnderTheElementsOwnProperties) {
  InitGstreamer();
  TempDir dir;
  const std::string ini = dir.File("settings.ini");
  {
    // An INI file written by the filter itself.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    ComPtr<IClassFactory> factory;
    // The class factory comes straight from the module's path, so this needs no registered class.
    ASSERT_EQ(CoGetClassObjectFromModule(HVP_MODULE_PATH, CLSID_HVPDeinterlace, IID_IClassFactory, factory.PutVoid()), S_OK);
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IBaseFilter, filter.PutVoid()), S_OK);
    auto d = filter.As<IHVPDeinterlace>(IID_IHVPDeinterlace);
    auto common = filter.As<IHMXCommon>(IID_IHMXCommon);
    ASSERT_TRUE(d && common);
    d->ResetToDefaults();
    d->put_Resize(VARIANT_TRUE);
    d->put_AutoDeinterlace(VARIANT_TRUE);
    d->put_EnableGlobalPattern(VARIANT_TRUE);
    // The last argument says whether matching frames are deinterlaced; VARIANT_FALSE is what the
    // element later shows as "pass" in "3,1,2,pass".
    d->SetGlobalPattern(3, 1, 2, VARIANT_FALSE);
    BSTR file = SysAllocStringFromUtf8(ini);
    ASSERT_EQ(common->ExportSettings(file), S_OK);
    SysFreeString(file);
    // Back to defaults after the export, so that the values tried here remain in the file and are
    // not what the filter leaves behind in its store.
    d->ResetToDefaults();
    // The pointers are released by hand because their destructors would run at the end of the
    // block, after CoUninitialize, when COM objects may no longer be used.
    d.Reset();
    common.Reset();
    filter.Reset();
    factory.Reset();
    CoUninitialize();
  }
  // The order of this list is deliberately not the order of effect: the reset is named after the
  // file and auto-deinterlace before it. The result must still be defaults first, then the file,
  // then the element's own properties.
  GstElement* e = NewElement({{"auto-deinterlace", "false"}, {"settings-file", ini}, {"reset", "true"}, {"save", "false"}});
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(BoolProp(e, "resize"));
  EXPECT_FALSE(BoolProp(e, "auto-deinterlace")) << "a property set on the element wins over the file";
  EXPECT_EQ(StringProp(e, "pattern"), "3,1,2,pass");
  gst_object_unref(e);
}

}  // namespace
