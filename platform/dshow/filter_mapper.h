// The filter mapper (CLSID_FilterMapper2): filter categories and registered filters, kept in the
// registry as DirectShow keeps them, and a search over them.
//
// Layout under HKEY_CLASSES_ROOT:
//   CLSID\{CLSID_ActiveMovieCategories}\Instance\{category}: FriendlyName (REG_SZ), CLSID
//     (REG_SZ, braced), Merit (REG_DWORD) — one key per category made by CreateCategory;
//   CLSID\{category}\Instance\{instance}: FriendlyName, CLSID (the filter's, braced) and
//     FilterData (REG_BINARY, the layout below) — one key per RegisterFilter;
//   for the legacy category (CLSID_LegacyAmFilterCategory, also used for a null category) the
//     filter's own key CLSID\{clsid} carries FriendlyName and Merit as well.
//
// FilterData, little-endian, GUIDs as their 16 bytes in memory order:
//   u32 layout version (2), u32 merit, u32 pin count, then per pin:
//   u32 REG_PINFLAG_* flags, u32 instances, u32 media type count, u32 medium count,
//   GUID pin category (GUID_NULL: none), media types (GUID major, GUID minor; GUID_NULL for a
//   null pointer), mediums (GUID, u32 dw1, u32 dw2).
// A version-1 REGFILTER2 is stored in the same form: its pin names and connection hints are not
// kept, its four booleans become the flags.
//
// Monikers handed out by RegisterFilter and the enumerator answer GetDisplayName
// ("@device:sw:{category}\{instance}"), BindToObject (CoCreateInstance of the filter CLSID),
// GetClassID, IsEqual, Hash and IsSystemMoniker; the other members are E_NOTIMPL.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/dshow/interfaces.h"

// {DA4E3DA0-D07D-11D0-BD50-00A0C911CE86}
HVP_DEFINE_GUID(CLSID_ActiveMovieCategories, 0xDA4E3DA0, 0xD07D, 0x11D0, 0xBD, 0x50, 0x00, 0xA0, 0xC9, 0x11,
                0xCE, 0x86);
// {4315D437-5B8C-11D0-BD3B-00A0C911CE86}
HVP_DEFINE_GUID(CLSID_CDeviceMoniker, 0x4315D437, 0x5B8C, 0x11D0, 0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE,
                0x86);

// Moniker enumerators, in their standard slot order.
struct IEnumMoniker : public IUnknown {
  virtual HRESULT Next(ULONG celt, IMoniker** rgelt, ULONG* pceltFetched) = 0;
  virtual HRESULT Skip(ULONG celt) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumMoniker** ppenum) = 0;
};

inline constexpr DWORD MKSYS_NONE = 0;

// One pin of a decoded FilterData value.
struct HvpRegisteredPin {
  DWORD dwFlags = 0;
  UINT cInstances = 0;
  struct Type {
    GUID major;
    GUID minor;
  };
  std::vector<Type> types;
  std::vector<REGPINMEDIUM> mediums;
  GUID category = GUID_NULL;
};

struct HvpFilterData {
  DWORD dwMerit = 0;
  std::vector<HvpRegisteredPin> pins;
};

// E_INVALIDARG for a version other than 1 or 2, or a pin or type array missing where its count
// is not zero.
HRESULT HvpEncodeFilterData(const REGFILTER2& rf2, std::vector<uint8_t>* out);
// False for a value that is not a whole FilterData of our layout (truncated, trailing bytes,
// another version): registry contents are never trusted.
bool HvpDecodeFilterData(const uint8_t* data, size_t size, HvpFilterData* out);

// The creator registered in the platform class table for CLSID_FilterMapper2.
HRESULT HvpCreateFilterMapper(IUnknown* pUnkOuter, REFIID riid, void** ppv);
// Puts the mapper in the platform class table (once per program; also done at start-up).
void HvpRegisterFilterMapperClass();
