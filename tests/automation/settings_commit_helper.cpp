// A separate process for the settings commit tests:
//   settings_commit_helper TAG SEGMENTS ROUNDS
// commits ROUNDS times (0: until killed) the settings with ROILeft = TAG + round and SEGMENTS
// segments (0: 1 + round modulo 30), each with Data = TAG + round, through the filter's commit.
#include <cstdlib>

#include "settings/registry_store.h"

int main(int argc, char** argv) {
  if (argc != 4) return 64;
  const int tag = std::atoi(argv[1]), segments = std::atoi(argv[2]), rounds = std::atoi(argv[3]);
  for (int round = 0; rounds == 0 || round < rounds; ++round) {
    SharedSettings settings;
    const LONG value = tag + round;
    settings.Modify([&](DeinterlaceSettings& s) { s.ROILeft = value; });
    const int n = segments > 0 ? segments : 1 + round % 30;
    for (int i = 0; i < n; ++i) {
      SegmentData segment;
      segment.Data = value;
      settings.Segments().AppendSegment(segment);
    }
    CommitSettingsToRegistry(settings);
  }
  return 0;
}
