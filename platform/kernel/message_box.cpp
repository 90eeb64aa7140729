/*
 * Sends message boxes through an atomic function pointer that is never null: it starts at the
 * default sink, and installing null puts that sink back.
 */
#include "platform/kernel/message_box.h"

#include <atomic>
#include <cstdio>

namespace {
int DefaultSink(HWND, const char* text, const char* caption, UINT) {
  std::fprintf(stderr, "%s: %s\n", caption, text);
  std::fflush(stderr);
  return IDOK;
}

std::atomic<MessageBoxSink> g_sink{&DefaultSink};
}  // namespace

int MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
  MessageBoxSink sink = g_sink.load();
  return sink(hWnd, lpText ? lpText : "", lpCaption ? lpCaption : "Error", uType);
}

MessageBoxSink SetMessageBoxSink(MessageBoxSink sink) {
  return g_sink.exchange(sink ? sink : &DefaultSink);
}
