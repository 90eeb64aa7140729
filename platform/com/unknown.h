// IUnknown, the non-delegating unknown and the CUnknown base that makes an object aggregatable:
// every face forwards to the owner (the outer unknown, or the object's own non-delegating face).
#pragma once
#include <atomic>

#include "platform/core/guid.h"
#include "platform/core/hresult.h"

HVP_DEFINE_GUID(IID_IUnknown, 0x00000000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

struct IUnknown {
  virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
};
using LPUNKNOWN = IUnknown*;

// Same slot layout as IUnknown, so an object's non-delegating face can stand in as its owner.
struct INonDelegatingUnknown {
  virtual HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) = 0;
  virtual ULONG NonDelegatingAddRef() = 0;
  virtual ULONG NonDelegatingRelease() = 0;
};

// Live objects (CUnknown instances) and factory locks of one binary (the program, a module);
// its DllCanUnloadNow reads both. Each binary keeps its own, as each Windows DLL does with the
// base classes it links: a hidden variable that the inline functions below name, so the answer is
// that of the binary whose code calls them (the platform library has its own, for its objects).
// An object counts for the binary whose code constructs its CUnknown part, or, once a class
// factory hands it out, for the binary that serves the factory (CountFor).
struct HvpModuleCounts {
  std::atomic<LONG> objects{0};
  std::atomic<LONG> locks{0};
};
#define HVP_PER_BINARY __attribute__((visibility("hidden")))
namespace hvp_module_detail {
HVP_PER_BINARY inline constinit HvpModuleCounts g_counts;
}
HVP_PER_BINARY inline HvpModuleCounts* HvpThisModuleCounts() { return &hvp_module_detail::g_counts; }
HVP_PER_BINARY inline LONG HvpModuleObjectCount() { return HvpThisModuleCounts()->objects.load(); }
HVP_PER_BINARY inline LONG HvpModuleLockCount() { return HvpThisModuleCounts()->locks.load(); }
HVP_PER_BINARY inline void HvpModuleLock(bool lock) {
  if (lock) {
    ++HvpThisModuleCounts()->locks;
  } else {
    --HvpThisModuleCounts()->locks;
  }
}

class CUnknown : public INonDelegatingUnknown {
 public:
  // Counted for the binary whose code runs this constructor.
  HVP_PER_BINARY CUnknown(const char* name, IUnknown* outer) : CUnknown(name, outer, HvpThisModuleCounts()) {}
  CUnknown(const char* name, IUnknown* outer, HvpModuleCounts* counts);
  CUnknown(const CUnknown&) = delete;
  CUnknown& operator=(const CUnknown&) = delete;
  virtual ~CUnknown();

  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  ULONG NonDelegatingAddRef() override;
  ULONG NonDelegatingRelease() override;

  // Counts the object for another binary from now on (a class factory: the one serving it).
  void CountFor(HvpModuleCounts* counts);

  IUnknown* GetOwner() const { return m_pUnknown; }
  const char* Name() const { return m_pName; }
  // The non-delegating face as a true IUnknown: what an aggregator holds as the inner object
  // and what the object's own faces forward to when it is not aggregated.
  IUnknown* NonDelegatingUnknown() { return &m_nonDelegating; }

 protected:
  std::atomic<LONG> m_cRef{0};

 private:
  // Calls through an IUnknown* must reach an IUnknown object (a cast of the
  // INonDelegatingUnknown face would only share its vtable shape).
  struct CNonDelegatingFace final : public IUnknown {
    explicit CNonDelegatingFace(CUnknown* object) : m_object(object) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
      return m_object->NonDelegatingQueryInterface(riid, ppv);
    }
    ULONG AddRef() override { return m_object->NonDelegatingAddRef(); }
    ULONG Release() override { return m_object->NonDelegatingRelease(); }
    CUnknown* const m_object;
  };

  CNonDelegatingFace m_nonDelegating{this};
  IUnknown* const m_pUnknown;
  const char* m_pName;
  std::atomic<HvpModuleCounts*> m_pCounts;
};

// Hands out an interface pointer with a reference added (the DirectShow GetInterface helper).
HRESULT GetInterface(IUnknown* unk, void** ppv);
// Hands a new object (no reference yet) out through its own QueryInterface: it holds one
// reference across the query, so that it lives on in *ppv, or is destroyed when the query fails.
HRESULT QueryNewObject(INonDelegatingUnknown* object, REFIID riid, void** ppv);

// Put in a class that derives from CUnknown and from interfaces: the IUnknown methods forward to the owner.
#define DECLARE_IUNKNOWN                                                                  \
  HRESULT QueryInterface(REFIID riid, void** ppv) override {                             \
    return GetOwner()->QueryInterface(riid, ppv);                                        \
  }                                                                                      \
  ULONG AddRef() override { return GetOwner()->AddRef(); }                               \
  ULONG Release() override { return GetOwner()->Release(); }
