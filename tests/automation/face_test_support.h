// A filter stand-in for the automation faces: a host whose pins, formats and graph state a test
// sets, an owning unknown that counts references and answers for both faces, and the settings.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "automation/deinterlace_face.h"
#include "automation/hmx_common_face.h"
#include "platform/com/bstr.h"
#include "platform/registry/registry_test_support.h"

class CTestHost : public CDeinterlaceHost {
 public:
  LONG width = 1600;
  LONG height = 1600;
  bool inputExists = false, outputExists = false;
  bool inputConnected = false, outputConnected = false;
  DeinterlaceConnectionFormat input{}, output{};
  LONG graphState = kGraphStopped;
  HRESULT reconnectResult = S_OK;
  std::vector<bool> reconnects;  // the argument of every reconnection asked for

  LONG FrameWidth() override { return width; }
  LONG FrameHeight() override { return height; }
  bool InputPinExists() override { return inputExists; }
  bool OutputPinExists() override { return outputExists; }
  bool InputPinConnected() override { return inputConnected; }
  bool OutputPinConnected() override { return outputConnected; }
  bool InputFormat(DeinterlaceConnectionFormat* f) override {
    if (!inputExists || !inputConnected) return false;
    *f = input;
    return true;
  }
  bool OutputFormat(DeinterlaceConnectionFormat* f) override {
    if (!outputExists || !outputConnected) return false;
    *f = output;
    return true;
  }
  LONG GetGraphState() override { return graphState; }
  HRESULT ReconnectForDoubleRate(bool doubled) override {
    reconnects.push_back(doubled);
    return reconnectResult;
  }
  HRESULT GetFilterName(BSTR* name) override { return Name("HALO Video Deinterlace Filter (2.0)", name); }
  HRESULT GetInputPinName(BSTR* name) override { return Name("XForm In", name); }
  HRESULT GetOutputPinName(BSTR* name) override { return Name("XForm Out", name); }

 private:
  static HRESULT Name(const char* text, BSTR* name) {
    if (!name) return E_POINTER;
    *name = SysAllocStringFromUtf8(text);
    return *name ? S_OK : E_OUTOFMEMORY;
  }
};

// One "filter": settings, host and both faces, owned by a counting unknown.
class CTestFilter : public IUnknown {
 public:
  SharedSettings settings;
  CTestHost host;
  CHVPDeinterlaceFace deinterlace{this, settings, host};
  CHMXCommonFace common{this, settings, host, deinterlace};
  LONG refs = 1;

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown) *ppv = static_cast<IUnknown*>(this);
    else if (riid == IID_IHVPDeinterlace) *ppv = static_cast<IHVPDeinterlace*>(&deinterlace);
    else if (riid == IID_IHMXCommon || riid == IID_IHMXCommon1) *ppv = static_cast<IHMXCommon*>(&common);
    else {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    ++refs;
    return S_OK;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG Release() override { return static_cast<ULONG>(--refs); }

  IHVPDeinterlace* face() { return &deinterlace; }
};

// A fresh folder under the system's temporary folder, removed with everything in it.
class CTempDir {
 public:
  CTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "hvp-stores-XXXXXX").string();
    m_path = mkdtemp(pattern.data());
  }
  ~CTempDir() { std::filesystem::remove_all(m_path); }
  std::string Path(const char* name) const { return (m_path / name).string(); }

 private:
  std::filesystem::path m_path;
};

// Points the registry at a new store file in dir; call before any registry use of a test.
inline void UseTempRegistry(const CTempDir& dir) {
  setenv("HVP_REGISTRY", dir.Path("registry.db").c_str(), 1);
  HvpRegistryReset();
}
