// SPDX-License-Identifier: MIT
#include "capture/time_slice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tracedrive {
namespace {

struct Kept {
  int channel;
  double time;
  std::int32_t value;
  bool operator==(const Kept&) const = default;
};

// Offers `changes` (channel, time, value) to a window of [from, to] over
// three channels and returns what it passed on, the read's end included.
std::vector<Kept> through(double from, double to, const std::vector<Kept>& changes) {
  TimeSlice slice;
  slice.from = from;
  slice.to = to;
  slice.given = true;
  SliceWindow window(slice, 3);
  std::vector<Kept> kept;
  auto append = [&](int c, const Sample& s) { kept.push_back({c, s.time, s.value}); };
  for (const Kept& k : changes) window.offer(k.channel, Sample{k.time, k.value}, append);
  window.finish(append);
  return kept;
}

TEST(SliceWindow, LevelsAtFromThenShiftedChangesUpToTo) {
  const std::vector<Kept> changes = {{0, 1.0, 1}, {1, 2.0, 1}, {0, 3.0, 0}, {0, 5.0, 1},
                                     {2, 5.0, 7}, {0, 6.0, 0}};
  struct Case {
    const char* name;
    double from, to;
    std::vector<Kept> kept;
  } cases[] = {
      {"on a change", 3.0, 4.0, {{0, 0.0, 0}, {1, 0.0, 1}}},
      {"between changes", 2.5, 5.5, {{0, 0.0, 1}, {0, 0.5, 0}, {0, 2.5, 1}, {2, 2.5, 7}, {1, 0.0, 1}}},
      {"before the first change", 0.5, 2.0, {{0, 0.5, 1}, {1, 1.5, 1}}},
      {"after the last change", 7.0, 9.0, {{0, 0.0, 0}, {1, 0.0, 1}, {2, 0.0, 7}}},
      {"to on a change keeps it", 0.0, 3.0, {{0, 1.0, 1}, {1, 2.0, 1}, {0, 3.0, 0}}},
      {"nothing in the slice", 0.0, 0.5, {}},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(through(k.from, k.to, changes), k.kept) << k.name;
  }
}

TEST(SliceWindow, WholeTracePassesEverySampleAsItIs) {
  SliceWindow window(TimeSlice{}, 2);
  std::vector<Kept> kept;
  auto append = [&](int c, const Sample& s) { kept.push_back({c, s.time, s.value}); };
  window.offer(1, Sample{0.0, 1}, append);
  window.offer(1, Sample{2.0, 0}, append);
  window.finish(append);
  EXPECT_EQ(kept, (std::vector<Kept>{{1, 0.0, 1}, {1, 2.0, 0}}));
}

TEST(TimeSlice, EndIsToOrTheTracesEndButNeverBeforeFrom) {
  TimeSlice s;
  s.from = 2.0;
  s.to = 5.0;
  s.given = true;
  EXPECT_EQ(s.end(9.0), 5.0);
  EXPECT_EQ(s.end(4.0), 4.0);
  EXPECT_EQ(s.end(1.0), 2.0);
  EXPECT_TRUE(s.past(5.5));
  EXPECT_FALSE(s.past(5.0));
}

}  // namespace
}  // namespace tracedrive
