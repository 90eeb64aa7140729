// The filter's counts of what it did to each output frame, served as IHvpFilterStatistics on the
// filter's own identity. Written by the streaming thread, read by any thread.
#pragma once
#include <mutex>

#include "interfaces/filter_statistics.h"

class CFilterStatistics : public IHvpFilterStatistics {
 public:
  explicit CFilterStatistics(IUnknown* owner) : m_owner(owner) {}

  HRESULT QueryInterface(REFIID riid, void** ppv) override { return m_owner->QueryInterface(riid, ppv); }
  ULONG AddRef() override { return m_owner->AddRef(); }
  ULONG Release() override { return m_owner->Release(); }
  HRESULT GetStatistics(HVP_FILTER_STATISTICS* statistics) override;

  // One output frame with the filter's frame number.
  void Record(bool deinterlaced, LONGLONG frame);

 private:
  IUnknown* const m_owner;
  std::mutex m_lock;
  HVP_FILTER_STATISTICS m_counts{};
};
