/*
 * Moves a filter's settings to and from an INI file, the registry and a memory image, and answers
 * general questions about its pins. Writers take the shared settings, while loaders are handed the
 * deinterlace interface. Store calls run inside a guard that turns a standard exception into
 * E_FAIL. Pin queries accept index 0 alone, and those about size, depth and connection are then
 * forwarded to the deinterlace interface.
 */
#include "automation/hmx_common_face.h"

#include <exception>
#include <string>

#include "platform/com/bstr.h"
#include "platform/kernel/debug_log.h"
#include "platform/kernel/strings.h"
#include "settings/ini_store.h"
#include "settings/registry_store.h"
#include "settings/settings_image.h"

namespace {

HVP_LOG_CATEGORY(g_log, "settings");

// A store's failure, in the log.
HRESULT Logged(HRESULT hr, const char* what, const char* path = "") {
  // Only failures are logged, and the code is returned unchanged, so a store call can be wrapped
  // in place. The space is printed just when a path follows.
  if (FAILED(hr))
    HVP_LOG_WARNING(g_log, "%s%s%s failed: 0x%08X", what, *path ? " " : "", path, static_cast<unsigned>(hr));
  return hr;
}

// A store that fails in an unexpected way (memory) answers E_FAIL; nothing throws across the face.
template <class F>
HRESULT Guarded(F&& f) {
  try {
    return f();
  } catch (const std::exception& e) {
    HVP_LOG_ERROR(g_log, "a settings store failed: %s", e.what());
    return E_FAIL;
  }
}

// Converts to the system's ANSI code page, so characters missing from it do not survive. Empty
// text and a failed conversion both give an empty string.
std::string Ansi(BSTR text) {
  const std::u16string_view wide = BstrView(text);
  if (wide.empty()) return {};
  const int length = static_cast<int>(wide.size());
  // The first call only measures. With an explicit length no terminator is counted, so the string
  // holds just the text.
  const int needed = WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<LPCWSTR>(wide.data()), length,
                                         nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return {};
  std::string out(static_cast<size_t>(needed), '\0');
  WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<LPCWSTR>(wide.data()), length, out.data(), needed,
                      nullptr, nullptr);
  return out;
}

}  // namespace

CHMXCommonFace::CHMXCommonFace(IUnknown* owner, SharedSettings& settings, CDeinterlaceHost& host,
                               IHVPDeinterlace& deinterlace)
    : m_owner(owner), m_settings(settings), m_host(host), m_deinterlace(deinterlace) {}

HRESULT CHMXCommonFace::GetTypeInfoCount(UINT* pctinfo) { return m_typeInfo.GetTypeInfoCount(pctinfo); }
HRESULT CHMXCommonFace::GetTypeInfo(UINT iTInfo, LCID, ITypeInfo** ppTInfo) {
  return m_typeInfo.GetTypeInfo(iTInfo, ppTInfo);
}
HRESULT CHMXCommonFace::GetIDsOfNames(REFIID, LPOLESTR* rgszNames, UINT cNames, LCID, DISPID* rgDispId) {
  return m_typeInfo.GetIDsOfNames(rgszNames, cNames, rgDispId);
}
HRESULT CHMXCommonFace::Invoke(DISPID dispIdMember, REFIID riid, LCID, WORD wFlags, DISPPARAMS* pDispParams,
                               VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) {
  // This class's own interface is passed, not the deinterlace one, because the type information
  // held here describes IHMXCommon.
  return m_typeInfo.Invoke(static_cast<IHMXCommon*>(this), dispIdMember, riid, wFlags, pDispParams,
                           pVarResult, pExcepInfo, puArgErr);
}

HRESULT CHMXCommonFace::get_FilterName(BSTR* pName) {
  if (!pName) return E_POINTER;
  return m_host.GetFilterName(pName);
}

// The filter's name serves as the INI section, so export and import meet in the same section only
// while the name stays the same. If the name cannot be had, both outputs are left alone.
HRESULT CHMXCommonFace::IniNames(BSTR fileName, std::string& section, std::string& path) {
  BSTR name = nullptr;
  const HRESULT hr = m_host.GetFilterName(&name);
  if (FAILED(hr)) return hr;
  section = Ansi(name);
  // The host hands over a new BSTR, which is freed here once Ansi has made its own copy.
  SysFreeString(name);
  path = Ansi(fileName);
  return S_OK;
}

HRESULT CHMXCommonFace::ExportSettings(BSTR fileName) {
  return Guarded([&] {
    std::string section, path;
    const HRESULT hr = IniNames(fileName, section, path);
    if (FAILED(hr)) return hr;
    return Logged(ExportSettingsToIni(m_settings, section.c_str(), path.c_str()), "export to", path.c_str());
  });
}

HRESULT CHMXCommonFace::ImportSettings(BSTR fileName) {
  return Guarded([&] {
    std::string section, path;
    const HRESULT hr = IniNames(fileName, section, path);
    if (FAILED(hr)) return hr;
    // Import goes through the deinterlace interface, not straight to the settings as export does.
    return Logged(ImportSettingsFromIni(&m_deinterlace, section.c_str(), path.c_str()), "import from",
                  path.c_str());
  });
}

HRESULT CHMXCommonFace::LoadSettings() {
  return Guarded([&] { return Logged(LoadSettingsFromRegistry(m_settings, &m_deinterlace), "registry load"); });
}

HRESULT CHMXCommonFace::CommitSettings() {
  return Guarded([&] {
    // Nothing is checked here, so the answer is S_OK unless an exception reaches the guard.
    CommitSettingsToRegistry(m_settings);
    return S_OK;
  });
}

// No size comes with the pointer, so the caller must supply a complete image; LoadFromMemorySized
// passes the size along.
HRESULT CHMXCommonFace::LoadFromMemory(char* pMem) {
  return Guarded([&] { return Logged(LoadSettingsFromMemory(&m_deinterlace, pMem), "memory image load"); });
}

HRESULT CHMXCommonFace::LoadFromMemorySized(const char* pMem, size_t size) {
  return Guarded(
      [&] { return Logged(LoadSettingsFromMemorySized(&m_deinterlace, pMem, size), "memory image load"); });
}

HRESULT CHMXCommonFace::WriteToMemory(char* pMem, LONG* lSize) {
  // The result is returned without a log entry, unlike that of the loads.
  return Guarded([&] { return WriteSettingsToMemory(m_settings, pMem, lSize); });
}

// The host's answer is stored as it comes, so a graph that cannot be asked shows up as a failure
// code in the value while the call returns S_OK.
HRESULT CHMXCommonFace::get_FilterState(LONG* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = m_host.GetGraphState();
  return S_OK;
}

// A fixed count that does not depend on whether the host has created the pin; it matches the index
// check in the per-pin methods.
HRESULT CHMXCommonFace::get_InputPinsCount(LONG* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = 1;
  return S_OK;
}

HRESULT CHMXCommonFace::get_OutputPinsCount(LONG* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = 1;
  return S_OK;
}

HRESULT CHMXCommonFace::get_InputPinName(LONG nPinIndex, BSTR* pName) {
  // The index is tested before the pointer, so a wrong index with a null pointer gives
  // E_INVALIDARG.
  if (nPinIndex != 0) return E_INVALIDARG;
  if (!pName) return E_POINTER;
  return m_host.GetInputPinName(pName);
}

HRESULT CHMXCommonFace::get_OutputPinName(LONG nPinIndex, BSTR* pName) {
  if (nPinIndex != 0) return E_INVALIDARG;
  if (!pName) return E_POINTER;
  return m_host.GetOutputPinName(pName);
}

HRESULT CHMXCommonFace::get_IsHALOInputPinConnected(LONG nPinIndex, VARIANT_BOOL* pVal) {
  if (nPinIndex != 0) return E_INVALIDARG;
  // Null and missing-pin handling come from the forwarded call, so S_FALSE with an untouched
  // output is possible here as well.
  return m_deinterlace.get_IsHALOInputPinConnected(pVal);
}

HRESULT CHMXCommonFace::get_IsHALOOutputPinConnected(LONG nPinIndex, VARIANT_BOOL* pVal) {
  if (nPinIndex != 0) return E_INVALIDARG;
  return m_deinterlace.get_IsHALOOutputPinConnected(pVal);
}

HRESULT CHMXCommonFace::get_InputPinStreamType(LONG nPinIndex, LONG* pVal) {
  if (nPinIndex != 0) return E_INVALIDARG;
  if (!pVal) return E_POINTER;
  *pVal = 1;  // video
  return S_OK;
}

HRESULT CHMXCommonFace::get_OutputPinStreamType(LONG nPinIndex, LONG* pVal) {
  if (nPinIndex != 0) return E_INVALIDARG;
  if (!pVal) return E_POINTER;
  *pVal = 1;
  return S_OK;
}

// For index 0 these six return what the deinterlace interface returns, including -1 with S_OK when
// the format is unknown.
HRESULT CHMXCommonFace::get_InWidth(LONG i, LONG* p) { return i != 0 ? E_INVALIDARG : m_deinterlace.get_InWidth(p); }
HRESULT CHMXCommonFace::get_InHeight(LONG i, LONG* p) { return i != 0 ? E_INVALIDARG : m_deinterlace.get_InHeight(p); }
HRESULT CHMXCommonFace::get_OutWidth(LONG i, LONG* p) { return i != 0 ? E_INVALIDARG : m_deinterlace.get_OutWidth(p); }
HRESULT CHMXCommonFace::get_OutHeight(LONG i, LONG* p) { return i != 0 ? E_INVALIDARG : m_deinterlace.get_OutHeight(p); }
HRESULT CHMXCommonFace::get_InBits(LONG i, LONG* p) { return i != 0 ? E_INVALIDARG : m_deinterlace.get_InBits(p); }
HRESULT CHMXCommonFace::get_OutBits(LONG i, LONG* p) { return i != 0 ? E_INVALIDARG : m_deinterlace.get_OutBits(p); }

// Audio and aspect members: not answered by a video filter, whatever the arguments.
HRESULT CHMXCommonFace::get_InChannels(LONG, LONG*) { return E_NOTIMPL; }
HRESULT CHMXCommonFace::get_OutChannels(LONG, LONG*) { return E_NOTIMPL; }
HRESULT CHMXCommonFace::get_InBitsPerSample(LONG, LONG*) { return E_NOTIMPL; }
HRESULT CHMXCommonFace::get_OutBitsPerSample(LONG, LONG*) { return E_NOTIMPL; }
HRESULT CHMXCommonFace::get_InSamplesPerSec(LONG, LONG*) { return E_NOTIMPL; }
HRESULT CHMXCommonFace::get_OutSamplesPerSec(LONG, LONG*) { return E_NOTIMPL; }
HRESULT CHMXCommonFace::get_InputAspectRatioX(LONG, LONG*) { return E_NOTIMPL; }
HRESULT CHMXCommonFace::get_InputAspectRatioY(LONG, LONG*) { return E_NOTIMPL; }
HRESULT CHMXCommonFace::get_InputPinStreamSubType(LONG, BSTR*) { return E_NOTIMPL; }
