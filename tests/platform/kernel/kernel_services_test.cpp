// The performance counter, Sleep, and the message-box sink.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/kernel/message_box.h"
#include "platform/kernel/timing.h"

namespace {

TEST(TimingTest, CounterIsMonotonicInNanosecondsAndSleepWaitsAtLeastItsTime) {
  LARGE_INTEGER freq, a, b;
  ASSERT_EQ(TRUE, QueryPerformanceFrequency(&freq));
  EXPECT_EQ(1000000000, freq.QuadPart);
  ASSERT_EQ(TRUE, QueryPerformanceCounter(&a));
  Sleep(3);
  ASSERT_EQ(TRUE, QueryPerformanceCounter(&b));
  // The counter ticks 1000000000 times a second, so 3 ms are 3 * 1000000000 / 1000 = 3000000
  // ticks.
  EXPECT_GE(b.QuadPart - a.QuadPart, 3 * freq.QuadPart / 1000);
  EXPECT_EQ(FALSE, QueryPerformanceCounter(nullptr));
  ULONGLONG t0 = GetTickCount64();
  Sleep(0);
  EXPECT_GE(GetTickCount64(), t0);
}

// Holds copies of the strings, so a record stays valid after the call that showed it.
struct Shown {
  std::string text, caption;
  UINT type;
};
std::vector<Shown> g_shown;

// Answers IDNO where the default sink gives IDOK, so the result also shows which sink ran. It
// builds strings straight from the pointers, so MessageBoxA has to replace a null text or caption
// before calling it.
int RecordingSink(HWND, const char* text, const char* caption, UINT type) {
  g_shown.push_back({text, caption, type});
  return IDNO;
}

TEST(MessageBoxTest, DefaultSinkWritesOneLineAndTestsCanRecord) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(IDOK, MessageBoxA(nullptr, "Can't find help file.", "Help", MB_OK | MB_ICONERROR));
  EXPECT_EQ("Help: Can't find help file.\n", testing::internal::GetCapturedStderr());

  MessageBoxSink previous = SetMessageBoxSink(&RecordingSink);
  ASSERT_NE(nullptr, previous);
  EXPECT_EQ(IDNO, MessageBoxA(nullptr, "Register?", nullptr, MB_YESNO));
  EXPECT_EQ(IDNO, MessageBoxA(nullptr, nullptr, "Caption", MB_OK));
  ASSERT_EQ(2u, g_shown.size());
  EXPECT_EQ("Register?", g_shown[0].text);
  EXPECT_EQ("Error", g_shown[0].caption);  // a null caption reads "Error"
  EXPECT_EQ(MB_YESNO, g_shown[0].type);
  EXPECT_EQ("", g_shown[1].text);

  // Setting a sink returns the one it replaces, which lets a test put the former sink back. The
  // count staying at 2 below shows that the recorder is no longer called.
  EXPECT_EQ(&RecordingSink, SetMessageBoxSink(previous));
  testing::internal::CaptureStderr();
  MessageBoxA(nullptr, "back", "Default", MB_OK);
  EXPECT_EQ("Default: back\n", testing::internal::GetCapturedStderr());
  EXPECT_EQ(2u, g_shown.size());
  EXPECT_EQ(previous, SetMessageBoxSink(nullptr));  // null restores the default
}

}  // namespace
