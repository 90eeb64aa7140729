// BSTR, task memory, GUID text and VARIANT ownership.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/com/bstr.h"
#include "platform/com/dispatch.h"
#include "platform/com/guid_string.h"
#include "platform/com/task_mem.h"
#include "platform/kernel/strings.h"

namespace {

HVP_DEFINE_GUID(IID_ISample, 0x0a1b2c3d, 0x4e5f, 0x6071, 0x82, 0x93, 0xa4, 0xb5, 0xc6, 0xd7, 0xe8, 0xf9);

TEST(BstrTest, LengthPrefixTerminatorAndEmbeddedNulls) {
  const char16_t text[] = u"a\0b\u00e9\U0001F600";
  // Six UTF-16 units: a, the null, b, é, and two surrogates for the emoji. The length is passed
  // because a scan would stop at the embedded null.
  BSTR b = SysAllocStringLen(text, 6);
  ASSERT_NE(nullptr, b);
  EXPECT_EQ(6u, SysStringLen(b));
  EXPECT_EQ(12u, SysStringByteLen(b));
  uint32_t prefix;
  // The four bytes before the text hold its length in bytes, without the terminator: 6 units make
  // 12.
  std::memcpy(&prefix, reinterpret_cast<const char*>(b) - 4, 4);
  EXPECT_EQ(12u, prefix);
  EXPECT_EQ(0, b[6]);
  EXPECT_EQ(0, std::memcmp(b, text, 12));
  SysFreeString(b);

  BSTR s = SysAllocString(u"hello");
  EXPECT_EQ(5u, SysStringLen(s));
  // The source lies inside the string being replaced, so the old block may be freed only after the
  // copy is made.
  EXPECT_EQ(TRUE, SysReAllocString(&s, s + 1));  // from its own contents
  EXPECT_EQ(u"ello", BstrView(s));
  SysFreeString(s);

  BSTR odd = SysAllocStringByteLen("abc", 3);
  EXPECT_EQ(3u, SysStringByteLen(odd));
  // The length in characters rounds down: 3 bytes are 1 whole unit.
  EXPECT_EQ(1u, SysStringLen(odd));
  // Even with an odd byte count, a full two-byte terminator follows the data.
  EXPECT_EQ(0, std::memcmp(odd, "abc\0\0", 5));
  SysFreeString(odd);

  // A null BSTR counts as an empty string: its length is 0 and freeing it does nothing.
  EXPECT_EQ(nullptr, SysAllocString(nullptr));
  EXPECT_EQ(0u, SysStringLen(nullptr));
  EXPECT_EQ(0u, SysStringByteLen(nullptr));
  SysFreeString(nullptr);

  // Each of the two accented letters takes two bytes in UTF-8 but one unit in UTF-16, so 6 bytes
  // become 4 units and convert back unchanged.
  BSTR utf = SysAllocStringFromUtf8("Gr\xC3\xBC\xC3\x9F");
  EXPECT_EQ(u"Gr\u00fc\u00df", BstrView(utf));
  EXPECT_EQ("Gr\xC3\xBC\xC3\x9F", Utf8FromBstr(utf));
  SysFreeString(utf);
}

TEST(TaskMemTest, AllocReallocFree) {
  void* p = CoTaskMemAlloc(0);
  // A request for zero bytes still returns a real block, which has to be freed or resized.
  EXPECT_NE(nullptr, p);
  p = CoTaskMemRealloc(p, 64);
  ASSERT_NE(nullptr, p);
  std::memset(p, 0xAB, 64);
  p = CoTaskMemRealloc(p, 128);
  ASSERT_NE(nullptr, p);
  // The last byte of the old 64 shows that growing kept the whole content.
  EXPECT_EQ(0xAB, static_cast<unsigned char*>(p)[63]);
  // Resizing to 0 frees the block and returns null, so p must not be freed again.
  EXPECT_EQ(nullptr, CoTaskMemRealloc(p, 0));
  void* q = CoTaskMemRealloc(nullptr, 8);
  EXPECT_NE(nullptr, q);
  CoTaskMemFree(q);
  CoTaskMemFree(nullptr);
}

TEST(GuidStringTest, FormatsAndParsesTheBracedForm) {
  OLECHAR buf[CHARS_IN_GUID];
  // The text is 38 characters and the result counts the terminator, hence 39. With room for only
  // 38, the call returns 0.
  EXPECT_EQ(39, StringFromGUID2(IID_ISample, buf, 39));
  EXPECT_EQ(std::u16string(u"{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}"), std::u16string(buf));
  EXPECT_EQ(0, StringFromGUID2(IID_ISample, buf, 38));
  EXPECT_EQ("{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}", GuidToString(IID_ISample));

  CLSID parsed;
  EXPECT_EQ(S_OK, CLSIDFromString(u"{0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9}", &parsed));
  EXPECT_TRUE(parsed == IID_ISample);
  EXPECT_EQ(S_OK, CLSIDFromString(buf, &parsed));
  EXPECT_TRUE(parsed == IID_ISample);

  // Malformed texts, among them missing braces, one digit too few or too many, a letter outside
  // hex, a wrong separator, a wrong closing bracket, and digits that are not ASCII.
  const char16_t* bad[] = {
      u"",
      u"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9",
      u"{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F}",
      u"{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F99}",
      u"{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8FG}",
      u"{0A1B2C3D+4E5F-6071-8293-A4B5C6D7E8F9}",
      u"{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9)",
      u"{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8\u0669\u0669}",
  };
  for (const char16_t* text : bad) {
    // Filled with a valid value first, so the check shows that a failed parse resets the result to
    // CLSID_NULL.
    parsed = IID_ISample;
    EXPECT_EQ(CO_E_CLASSSTRING, CLSIDFromString(text, &parsed)) << Utf16ToUtf8(text);
    EXPECT_TRUE(parsed == CLSID_NULL);
  }
  // The same kind of bad text gives another code here than from CLSIDFromString.
  EXPECT_EQ(E_INVALIDARG, IIDFromString(u"{nope}", &parsed));
  // A null pointer is not malformed text: it succeeds and means CLSID_NULL.
  EXPECT_EQ(S_OK, CLSIDFromString(nullptr, &parsed));
  EXPECT_TRUE(parsed == CLSID_NULL);

  LPOLESTR allocated = nullptr;
  ASSERT_EQ(S_OK, StringFromCLSID(IID_ISample, &allocated));
  EXPECT_EQ(std::u16string(buf), std::u16string(allocated));
  CoTaskMemFree(allocated);

  GUID g;
  EXPECT_TRUE(GuidFromString("{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}", &g));
  EXPECT_TRUE(g == IID_ISample);
  // The whole text must match, so one trailing space is enough to refuse it.
  EXPECT_FALSE(GuidFromString("{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9} ", &g));
}

// Counts its references, so VARIANT ownership can be seen.
struct CountedUnknown final : public IUnknown {
  // Starts at 1 for the creator. Release only counts down, so the object can live on the stack and
  // be inspected at 0.
  int refs = 1;
  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG Release() override { return static_cast<ULONG>(--refs); }
};

TEST(VariantTest, LayoutAndOwnership) {
  // The 64-bit layout: 8 bytes of type and reserved fields, then a 16-byte union whose largest
  // member is a pair of pointers.
  EXPECT_EQ(24u, sizeof(VARIANT));
  EXPECT_EQ(8u, offsetof(VARIANT, bstrVal));
  EXPECT_EQ(16u, offsetof(VARIANT, pRecInfo));

  VARIANT a, b;
  VariantInit(&a);
  VariantInit(&b);
  EXPECT_EQ(VT_EMPTY, a.vt);
  a.vt = VT_BSTR;
  a.bstrVal = SysAllocString(u"text");
  ASSERT_EQ(S_OK, VariantCopy(&b, &a));
  // Copying duplicates the string, so each VARIANT frees its own.
  EXPECT_NE(a.bstrVal, b.bstrVal);
  EXPECT_EQ(u"text", BstrView(b.bstrVal));
  EXPECT_EQ(S_OK, VariantClear(&a));
  EXPECT_EQ(VT_EMPTY, a.vt);

  CountedUnknown unk;
  a.vt = VT_UNKNOWN;
  // Stored without AddRef, so a takes over the initial reference. The copy raises the count to 2,
  // and the two clears bring it to 0.
  a.punkVal = &unk;
  ASSERT_EQ(S_OK, VariantCopy(&b, &a));  // frees b's string first
  EXPECT_EQ(2, unk.refs);
  EXPECT_EQ(S_OK, VariantClear(&b));
  EXPECT_EQ(S_OK, VariantClear(&a));
  EXPECT_EQ(0, unk.refs);

  a.vt = VT_I4 | VT_BYREF;
  LONG target = 5;
  a.plVal = &target;
  EXPECT_EQ(S_OK, VariantClear(&a));  // references are not owned
  EXPECT_EQ(5, target);

  a.vt = VT_ARRAY | VT_I4;
  EXPECT_EQ(DISP_E_BADVARTYPE, VariantClear(&a));
  // A type that is not supported is refused and left as it was, not turned into VT_EMPTY.
  EXPECT_EQ(VT_ARRAY | VT_I4, a.vt);
  EXPECT_EQ(DISP_E_BADVARTYPE, VariantCopy(&b, &a));
}

}  // namespace
