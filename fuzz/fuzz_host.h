// One filter's faces over fresh settings for a fuzzing run: a 640 x 480 input with both pins
// connected, outside a graph.
#pragma once
#include "tests/automation/face_test_support.h"

inline void PrepareFuzzFilter(CTestFilter& f) {
  f.host.width = 640;
  f.host.height = 480;
  f.host.inputExists = f.host.outputExists = true;
  f.host.inputConnected = f.host.outputConnected = true;
  f.host.reconnectResult = S_FALSE;
}
