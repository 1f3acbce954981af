// SPDX-License-Identifier: MIT
#include "capture/drive_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tracedrive {
namespace {

// A sample written as "t=v", "t=z" (undriven); times in microseconds.
struct Change {
  double us;
  int value;  // -1: z
};
// Marks a z in the tables, so a real level of -1 cannot be written there.
constexpr int Z = -1;

// Gives times in microseconds cut to four characters, so tiny rounding differences do not count:
// 2e-6 s becomes 2.000000, then 2.00. This suits times below 10. Every entry ends in a space, the
// last one too.
std::string show(const std::vector<Sample>& samples) {
  std::string text;
  for (const Sample& s : samples) {
    text += std::to_string(s.time * 1e6).substr(0, 4) + "=" +
            (s.z ? std::string("z") : std::to_string(s.value)) + " ";
  }
  return text;
}

// Appends in the order given, without sorting, so a case can hold a time that goes back. A z
// sample carries value 0 beside its flag; a reader that ignored the flag would take it for a low
// level.
void fill(SampleStore& store, int c, const std::vector<Change>& changes) {
  for (const Change& k : changes) {
    Sample s{k.us * 1e-6, k.value == Z ? 0 : k.value};
    s.z = k.value == Z;
    store.append(c, s);
  }
}

struct DriveCase {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  std::vector<Change> level;
  std::vector<Change> enable;
  PinRelease release;
  std::vector<Change> drives;  // expected, the first at time 0
};

class PinDrive : public ::testing::TestWithParam<DriveCase> {};

TEST_P(PinDrive, DrivesWhereItShould) {
  const DriveCase& k = GetParam();
  SampleStore store(2);
  fill(store, 0, k.level);
  fill(store, 1, k.enable);
  // The enable cursor is passed for every case; DriveCursor ignores it unless release.enabled is
  // set.
  DriveCursor cursor(store.cursor(0), store.cursor(1), k.release);
  std::vector<Sample> got;
  for (Sample s; cursor.next(s);) got.push_back(s);
  // The expected changes go through fill() and a store as well, so both sides get the same
  // conversion.
  SampleStore want(1);
  fill(want, 0, k.drives);
  std::vector<Sample> expected;
  SampleCursor w = want.cursor(0);
  for (Sample s; w.next(s);) expected.push_back(s);
  EXPECT_EQ(show(got), show(expected));
  // letsGo() must be true exactly when the expected changes contain a 0, so the cases need no
  // extra column for it.
  bool releases = false;
  for (const Change& c : k.drives) releases = releases || c.value == 0;
  EXPECT_EQ(letsGo(store.cursor(0), store.cursor(1), k.release), releases);
}

// The values are floatOnZ, openDrain, enabled and activeLow, in that order. All are bool, so
// reordering the fields of PinRelease would alter these rules without a compile error.
const PinRelease kFloat{true, false, false, false};
const PinRelease kOpenDrain{false, true, false, false};
const PinRelease kEnable{false, false, true, false};
const PinRelease kEnableLow{false, false, true, true};
const PinRelease kFloatEnable{true, false, true, false};

// Only changes of state are expected after time 0. In enable_undefined_x_and_0 the enable has no
// value before 1, so the pin starts released; the level's fall at 5 adds no entry, because the
// enable has been 0 since 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, PinDrive,
    ::testing::Values(
        DriveCase{"hold_always_drives", {{1, 1}, {3, 0}}, {}, {}, {{0, 1}}},
        // The first level is driven from time 0 without --z=float.
        DriveCase{"hold_ignores_z", {{1, 1}, {2, Z}, {3, 0}}, {}, {}, {{0, 1}}},
        DriveCase{"float_before_first_and_on_z",
                  {{1, 1}, {2, Z}, {3, 0}, {4, Z}, {5, Z}, {6, 1}},
                  {},
                  kFloat,
                  {{0, 0}, {1, 1}, {2, 0}, {3, 1}, {4, 0}, {6, 1}}},
        DriveCase{"float_defined_at_zero", {{0, 0}, {2, Z}}, {}, kFloat, {{0, 1}, {2, 0}}},
        DriveCase{"float_only_z", {{2, Z}}, {}, kFloat, {{0, 0}}},
        DriveCase{"open_drain_lets_go_on_1",
                  {{0, 1}, {2, 0}, {3, 0}, {4, 1}},
                  {},
                  kOpenDrain,
                  {{0, 0}, {2, 1}, {4, 0}}},
        // Hold: an open-drain pin first at 0 pulls low from time 0.
        DriveCase{"open_drain_first_low", {{2, 0}, {4, 1}}, {}, kOpenDrain, {{0, 1}, {4, 0}}},
        DriveCase{"enable_undefined_x_and_0",
                  {{0, 1}, {5, 0}},
                  {{1, 1}, {2, Z}, {3, 1}, {4, 0}, {6, 1}},
                  kEnable,
                  {{0, 0}, {1, 1}, {2, 0}, {3, 1}, {4, 0}, {6, 1}}},
        DriveCase{"enable_active_low",
                  {{0, 1}},
                  {{0, 1}, {2, 0}, {3, Z}},
                  kEnableLow,
                  {{0, 0}, {2, 1}, {3, 0}}},
        // A vector enable drives only at exactly 1.
        DriveCase{"enable_vector_value", {{0, 1}}, {{0, 2}, {1, 1}}, kEnable, {{0, 0}, {1, 1}}},
        // Changes at one time count together: no glitch between them.
        DriveCase{"same_time_changes",
                  {{1, 1}, {3, Z}},
                  {{1, 1}, {3, 1}, {5, 0}},
                  kFloatEnable,
                  {{0, 0}, {1, 1}, {3, 0}}},
        // A change that goes back in time is left out.
        DriveCase{"time_going_back",
                  {{0, 1}},
                  {{0, 1}, {4, 0}, {2, 1}, {5, 1}},
                  kEnable,
                  {{0, 1}, {4, 0}, {5, 1}}},
        DriveCase{"enable_without_levels", {}, {{0, 1}}, kEnable, {{0, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PinLevels, SkipZAndOpenDrainStaysLow) {
  SampleStore store(1);
  // Both cursors skip the z at 1. The plain one then gives the levels at 2, 4 and 5; the
  // open-drain one turns the 1 at 2 into a 0 and ends there.
  fill(store, 0, {{1, Z}, {2, 1}, {3, Z}, {4, 0}, {5, 1}});
  std::vector<Sample> plain, drain;
  LevelCursor a(store.cursor(0), false);
  for (Sample s; a.next(s);) plain.push_back(s);
  LevelCursor b(store.cursor(0), true);
  for (Sample s; b.next(s);) drain.push_back(s);
  EXPECT_EQ(show(plain), "2.00=1 4.00=0 5.00=1 ");
  EXPECT_EQ(show(drain), "2.00=0 ");
}

}  // namespace
}  // namespace tracedrive
