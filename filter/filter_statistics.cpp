/*
 * Counts recorded frames and hands out the counts, one mutex making each reading a consistent set
 * in which Delivered equals Deinterlaced plus Passed.
 */
#include "filter/filter_statistics.h"

HRESULT CFilterStatistics::GetStatistics(HVP_FILTER_STATISTICS* statistics) {
  if (!statistics) return E_POINTER;
  std::lock_guard<std::mutex> lock(m_lock);
  *statistics = m_counts;
  return S_OK;
}

void CFilterStatistics::Record(bool deinterlaced, LONGLONG frame) {
  std::lock_guard<std::mutex> lock(m_lock);
  ++m_counts.Delivered;
  ++(deinterlaced ? m_counts.Deinterlaced : m_counts.Passed);
  m_counts.LastFrame = frame;
  m_counts.LastDeinterlaced = deinterlaced ? 1 : 0;
}
