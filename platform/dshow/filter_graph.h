// The filter graph manager (CLSID_FilterGraph): holds the filters, connects their pins directly,
// drives state changes downstream-first on the caller's thread, gives the graph a system clock,
// collects the filters' events for the application and passes seeking to the renderers' upstream.
#pragma once
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/com/dispatch.h"
#include "platform/com/unknown.h"
#include "platform/dshow/filter_graph_events.h"
#include "platform/dshow/interfaces.h"
#include "platform/kernel/critsec.h"

// {E436EBB3-524F-11CE-9F53-0020AF0BA770}
HVP_DEFINE_GUID(CLSID_FilterGraph, 0xE436EBB3, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);

// Puts the graph manager, the system clock, the null renderer and the mapper in the platform class
// table. Runs at start-up of every program (not module) that links the dshow library, so a
// program that never names this file still finds the classes.
void HvpRegisterDShowClasses();

class CFilterGraph : public CUnknown,
                     public IGraphBuilder,
                     public IMediaControl,
                     public IMediaEventEx,
                     public IMediaEventSink,
                     public IMediaSeeking,
                     public IMediaFilter,
                     public IGraphConfig {
 public:
  static HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv);
  ~CFilterGraph() override;

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IFilterGraph
  HRESULT AddFilter(IBaseFilter* pFilter, LPCWSTR pName) override;
  HRESULT RemoveFilter(IBaseFilter* pFilter) override;
  HRESULT EnumFilters(IEnumFilters** ppEnum) override;
  HRESULT FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) override;
  HRESULT ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) override;
  HRESULT Reconnect(IPin* ppin) override;
  HRESULT Disconnect(IPin* ppin) override;
  HRESULT SetDefaultSyncSource() override;
  // IGraphBuilder
  HRESULT Connect(IPin* ppinOut, IPin* ppinIn) override;
  HRESULT Render(IPin* ppinOut) override;
  HRESULT RenderFile(LPCWSTR lpcwstrFile, LPCWSTR lpcwstrPlayList) override;
  HRESULT AddSourceFilter(LPCWSTR lpcwstrFileName, LPCWSTR lpcwstrFilterName, IBaseFilter** ppFilter) override;
  HRESULT SetLogFile(DWORD_PTR hFile) override;
  HRESULT Abort() override;
  HRESULT ShouldOperationContinue() override;

  // IDispatch (both IMediaControl and IMediaEventEx): no type information is offered.
  HRESULT GetTypeInfoCount(UINT* pctinfo) override;
  HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) override;
  HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                 VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;

  // IMediaControl (Stop and Pause also serve IMediaFilter)
  HRESULT Run() override;
  HRESULT Pause() override;
  HRESULT Stop() override;
  HRESULT GetState(LONG msTimeout, OAFilterState* pfs) override;
  HRESULT RenderFile(BSTR strFilename) override;
  HRESULT AddSourceFilter(BSTR strFilename, IDispatch** ppUnk) override;
  HRESULT get_FilterCollection(IDispatch** ppUnk) override;
  HRESULT get_RegFilterCollection(IDispatch** ppUnk) override;
  HRESULT StopWhenReady() override;

  // IMediaEvent / IMediaEventEx
  HRESULT GetEventHandle(OAEVENT* hEvent) override;
  HRESULT GetEvent(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2, LONG msTimeout) override;
  HRESULT WaitForCompletion(LONG msTimeout, LONG* pEvCode) override;
  HRESULT CancelDefaultHandling(LONG lEvCode) override;
  HRESULT RestoreDefaultHandling(LONG lEvCode) override;
  HRESULT FreeEventParams(LONG lEvCode, LONG_PTR lParam1, LONG_PTR lParam2) override;
  HRESULT SetNotifyWindow(OAHWND hwnd, LONG lMsg, LONG_PTR lInstanceData) override;
  HRESULT SetNotifyFlags(LONG lNoNotifyFlags) override;
  HRESULT GetNotifyFlags(LONG* lplNoNotifyFlags) override;

  // IMediaEventSink: reached by the filters' NotifyEvent, from any thread.
  HRESULT Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) override;

  // IMediaSeeking
  HRESULT GetCapabilities(DWORD* pCapabilities) override;
  HRESULT CheckCapabilities(DWORD* pCapabilities) override;
  HRESULT IsFormatSupported(const GUID* pFormat) override;
  HRESULT QueryPreferredFormat(GUID* pFormat) override;
  HRESULT GetTimeFormat(GUID* pFormat) override;
  HRESULT IsUsingTimeFormat(const GUID* pFormat) override;
  HRESULT SetTimeFormat(const GUID* pFormat) override;
  HRESULT GetDuration(LONGLONG* pDuration) override;
  HRESULT GetStopPosition(LONGLONG* pStop) override;
  HRESULT GetCurrentPosition(LONGLONG* pCurrent) override;
  HRESULT ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                            const GUID* pSourceFormat) override;
  HRESULT SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) override;
  HRESULT GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
  HRESULT GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
  HRESULT SetRate(double dRate) override;
  HRESULT GetRate(double* pdRate) override;
  HRESULT GetPreroll(LONGLONG* pllPreroll) override;

  // IMediaFilter (the graph as a whole)
  HRESULT GetClassID(CLSID* pClassID) override;
  HRESULT Run(REFERENCE_TIME tStart) override;
  HRESULT GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) override;
  HRESULT SetSyncSource(IReferenceClock* pClock) override;
  HRESULT GetSyncSource(IReferenceClock** pClock) override;

  // IGraphConfig
  HRESULT Reconnect(IPin* pOutputPin, IPin* pInputPin, const AM_MEDIA_TYPE* pmtFirstConnection,
                    IBaseFilter* pUsingFilter, HANDLE hAbortEvent, DWORD dwFlags) override;
  HRESULT Reconfigure(IGraphConfigCallback* pCallback, PVOID pvContext, DWORD dwFlags,
                      HANDLE hAbortEvent) override;
  HRESULT AddFilterToCache(IBaseFilter* pFilter) override;
  HRESULT EnumCacheFilter(IEnumFilters** pEnum) override;
  HRESULT RemoveFilterFromCache(IBaseFilter* pFilter) override;
  HRESULT GetStartTime(REFERENCE_TIME* prtStart) override;
  HRESULT PushThroughData(IPin* pOutputPin, IPinConnection* pConnection, HANDLE hEventAbort) override;
  HRESULT SetFilterFlags(IBaseFilter* pFilter, DWORD dwFlags) override;
  HRESULT GetFilterFlags(IBaseFilter* pFilter, DWORD* pdwFlags) override;
  HRESULT RemoveFilterEx(IBaseFilter* pFilter, DWORD Flags) override;

 private:
  struct Entry {
    ComPtr<IBaseFilter> filter;
    std::u16string name;
    DWORD flags;
  };
  friend class CGraphFilterEnum;

  explicit CFilterGraph(IUnknown* outer);
  Entry* FindLocked(IBaseFilter* filter);
  std::u16string UniqueNameLocked(LPCWSTR requested, bool* renamed);
  HRESULT RemoveLocked(IBaseFilter* filter, bool disconnect);
  // The filters, each after every filter downstream of it (renderers first).
  std::vector<ComPtr<IBaseFilter>> SortedFiltersLocked();
  std::vector<ComPtr<IBaseFilter>> RenderersLocked();
  // The IMediaSeeking of each renderer, or of the output pins feeding it.
  std::vector<ComPtr<IMediaSeeking>> SeekersLocked();
  HRESULT PauseLocked();
  HRESULT RunLocked(REFERENCE_TIME tStart);
  HRESULT StopLocked();
  void ResetCompletionLocked();
  REFERENCE_TIME ClockNow();

  CCritSec m_csGraph;  // filters, connections, state, clock, time format
  std::vector<Entry> m_filters;
  DWORD m_version = 0;  // bumps on every change of the filter list (enumerators check it)
  FILTER_STATE m_state = State_Stopped;
  ComPtr<IReferenceClock> m_clock;
  bool m_clockChosen = false;  // SetSyncSource was called (even with none)
  REFERENCE_TIME m_tStart = 0;
  REFERENCE_TIME m_pausedStreamTime = 0;
  GUID m_timeFormat;

  // EC_COMPLETE accounting: renderers that have finished since the last run or seek.
  CCritSec m_csEvents;
  std::set<LONG_PTR> m_finishedRenderers;
  LONG m_anonymousFinished = 0;
  size_t m_renderersExpected = 0;
  HRESULT m_completionResult = S_OK;
  bool m_completePosted = false;
  std::set<LONG> m_noDefaultHandling;
  LONG m_notifyFlags = 0;

  HANDLE m_hEventSignal;
  CGraphEventQueue m_events;
};
