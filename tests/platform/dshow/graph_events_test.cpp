// The graph manager's event queue: what filters notify from their threads, read by the application.
#include <gtest/gtest.h>

#include <thread>

#include "platform/com/activation.h"
#include "platform/com/bstr.h"
#include "platform/dshow/filter_graph.h"
#include "platform/kernel/event.h"

namespace {

// Tests the filter graph's event queue from both ends: the sink interface stands for the filters
// that notify, the event interface for the application that reads. SetUp obtains both, and the
// control interface, from one graph object, so what is notified on one shows up on the other. No
// filters are added, so the test itself supplies the events it expects to read. Timeouts matter
// throughout: 0 polls, -1 waits without limit.
class GraphEventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IMediaEventEx,
                                     reinterpret_cast<void**>(&events_)));
    ASSERT_EQ(S_OK, events_->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink_)));
    ASSERT_EQ(S_OK, events_->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control_)));
  }
  void TearDown() override {
    if (control_) control_->Release();
    if (sink_) sink_->Release();
    if (events_) events_->Release();
    CoUninitialize();
  }
  // The handle belongs to the graph, so the tests wait on it but do not close it.
  HANDLE EventHandle() {
    OAEVENT h = 0;
    EXPECT_EQ(S_OK, events_->GetEventHandle(&h));
    return reinterpret_cast<HANDLE>(h);
  }
  IMediaEventEx* events_ = nullptr;
  IMediaEventSink* sink_ = nullptr;
  IMediaControl* control_ = nullptr;
};

TEST_F(GraphEventsTest, EventsFromAnotherThreadArriveInOrderAndDriveTheHandle) {
  const HANDLE h = EventHandle();
  ASSERT_NE(nullptr, h);
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(h, 0));
  // Notifies from a second thread, as a filter would. The reads below wait without limit, so it
  // does not matter which thread gets ahead.
  std::thread notifier([this] {
    sink_->Notify(EC_QUALITY_CHANGE, 0, 0);
    sink_->Notify(EC_USER + 1, 11, 22);
  });
  LONG code = 0;
  LONG_PTR p1 = 0, p2 = 0;
  ASSERT_EQ(S_OK, events_->GetEvent(&code, &p1, &p2, -1));
  EXPECT_EQ(EC_QUALITY_CHANGE, code);
  ASSERT_EQ(S_OK, events_->GetEvent(&code, &p1, &p2, -1));
  EXPECT_EQ(EC_USER + 1, code);
  EXPECT_EQ(11, p1);
  EXPECT_EQ(22, p2);
  // Joined before the checks for emptiness, so no notification can still be on its way.
  notifier.join();
  // Empty again: the handle is reset and a read times out.
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(h, 0));
  EXPECT_EQ(E_ABORT, events_->GetEvent(&code, &p1, &p2, 0));
  EXPECT_EQ(E_POINTER, events_->GetEvent(nullptr, &p1, &p2, 0));
}

TEST_F(GraphEventsTest, TheHandleIsSetWhileAnEventWaits) {
  sink_->Notify(EC_PAUSED, 0, 0);
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(EventHandle(), 0));
}

TEST_F(GraphEventsTest, NoNotifyDiscardsEvents) {
  sink_->Notify(EC_PAUSED, 0, 0);
  // Setting the flag also empties the queue: the event notified before it and the one after it are
  // both gone at the read below.
  ASSERT_EQ(S_OK, events_->SetNotifyFlags(AM_MEDIAEVENT_NONOTIFY));
  LONG flags = 0;
  EXPECT_EQ(S_OK, events_->GetNotifyFlags(&flags));
  EXPECT_EQ(AM_MEDIAEVENT_NONOTIFY, flags);
  sink_->Notify(EC_PAUSED, 0, 0);
  LONG code;
  LONG_PTR p1, p2;
  EXPECT_EQ(E_ABORT, events_->GetEvent(&code, &p1, &p2, 0));
  ASSERT_EQ(S_OK, events_->SetNotifyFlags(0));
  sink_->Notify(EC_PAUSED, 0, 0);
  EXPECT_EQ(S_OK, events_->GetEvent(&code, &p1, &p2, 0));
  // Of the flag values, 0 and AM_MEDIAEVENT_NONOTIFY are accepted above; 2 is neither.
  EXPECT_EQ(E_INVALIDARG, events_->SetNotifyFlags(2));
}

TEST_F(GraphEventsTest, WaitForCompletionNeedsARunningGraphAndEndsOnAnAbort) {
  LONG code = -1;
  // The graph is still stopped, so there is no completion to wait for and the call fails at once.
  EXPECT_EQ(VFW_E_WRONG_STATE, events_->WaitForCompletion(0, &code));
  ASSERT_TRUE(SUCCEEDED(control_->Run()));
  // Running, but nothing has completed: the zero timeout expires, which is a different error from
  // the wrong state above.
  EXPECT_EQ(E_ABORT, events_->WaitForCompletion(0, &code));
  std::thread notifier([this] { sink_->Notify(EC_ERRORABORT, E_FAIL, 0); });
  EXPECT_EQ(S_OK, events_->WaitForCompletion(-1, &code));
  EXPECT_EQ(EC_ERRORABORT, code);
  notifier.join();
  // Waiting took nothing from the queue.
  LONG_PTR p1, p2;
  ASSERT_EQ(S_OK, events_->GetEvent(&code, &p1, &p2, 0));
  EXPECT_EQ(EC_ERRORABORT, code);
  // The first parameter carries the error code widened to LONG_PTR; casting back gives the 32-bit
  // value to compare.
  EXPECT_EQ(E_FAIL, static_cast<HRESULT>(p1));
  EXPECT_EQ(S_OK, control_->Stop());
}

TEST_F(GraphEventsTest, OnlyCompletionHasDefaultHandlingToCancel) {
  EXPECT_EQ(S_OK, events_->CancelDefaultHandling(EC_COMPLETE));
  EXPECT_EQ(S_OK, events_->RestoreDefaultHandling(EC_COMPLETE));
  EXPECT_EQ(E_INVALIDARG, events_->CancelDefaultHandling(EC_USER));
}

TEST_F(GraphEventsTest, FreeEventParamsReleasesTheStringsOfAnOleEvent) {
  // Both strings travel with the event. Whoever reads it takes them over and must pass the
  // parameters to FreeEventParams, so the test does not free them itself.
  sink_->Notify(EC_OLE_EVENT, reinterpret_cast<LONG_PTR>(SysAllocString(u"Type")),
                reinterpret_cast<LONG_PTR>(SysAllocString(u"Text")));
  LONG code;
  LONG_PTR p1, p2;
  ASSERT_EQ(S_OK, events_->GetEvent(&code, &p1, &p2, 0));
  EXPECT_EQ(std::u16string_view(u"Text"), BstrView(reinterpret_cast<BSTR>(p2)));
  // The leak checker of the sanitizer builds sees whether they were freed.
  EXPECT_EQ(S_OK, events_->FreeEventParams(code, p1, p2));
}

TEST_F(GraphEventsTest, NoWindowMessagesExist) {
  // A null window means no window notification and is accepted; asking for a real one is answered
  // with E_NOTIMPL, which leaves the handle and GetEvent.
  EXPECT_EQ(S_OK, events_->SetNotifyWindow(0, 0, 0));
  EXPECT_EQ(E_NOTIMPL, events_->SetNotifyWindow(1234, 0x8001, 0));
}

}  // namespace
