// SPDX-License-Identifier: MIT
// The comparison of a node with its pin's trace, on rows written by hand,
// and the report's text.
#include "check/pin_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace tracedrive {
namespace {

// Scales the literals below so times read in microseconds. The products are rounded doubles, one
// reason the delays found are compared within a tolerance.
constexpr double us = 1e-6;
// The value `riseMax` and `fallMax` start with in `PinResult`. Zero could not mean "no delay": a
// node already in the band gives a delay of 0, and a crossing on the ramp gives a negative one.
constexpr double kNoDelay = -std::numeric_limits<double>::infinity();

// One simulated sample. `PinCheck` joins samples by straight lines, so rows at 12us with 1 V and
// 14us with 3 V put the 2 V crossing at 13us, 3us after a change at 10us.
struct Row {
  double time;
  double volts;
};

// The entries of `kCases` fill this by position, so a field added or moved here shifts the values
// in each entry, and many would still compile.
struct Case {
  const char* name;
  // In time order. The first entry is the starting level, so `changeCount` is at most one less
  // than the length, and lower still with repeated levels, equal times or `N`: L at 0, L at 5us, H
  // at 10us count as 1.
  std::vector<ExpectedChange> changes;
  std::vector<Row> rows;
  // Seconds by which a window opens ahead of its change. With 1us and a change at 10us the window
  // opens at 9us; a node going from 0 to 3 V by 10us crosses 2 V at 9.667us, a delay of -0.333us.
  double rise;
  double maxDelay;
  // What the check must find.
  std::uint64_t changeCount, missed, glitches, late;
  double riseMax, fallMax;  // seconds, kNoDelay for none
  // Voltages at the moment a stretch closes, not extremes within it. A missed stretch counts too:
  // the rise that stalls at 1.5 V gives a `highMin` of 1.5. Without any such stretch they stay at
  // +inf and -inf.
  double highMin, lowMax;
};

// Serves both as a `maxDelay` that nothing exceeds and as the untouched `highMin`.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr Expect L = Expect::kLow;
constexpr Expect H = Expect::kHigh;
// A stretch with this level is neither counted as a change nor judged, and leaves `highMin` and
// `lowMax` alone; the change that ends it does count.
constexpr Expect N = Expect::kNone;

// Thresholds: vil 1 V, vih 2 V.
const Case kCases[] = {
    {"a rise crosses vih 3us after the change, between two rows",
     {{0, L}, {10 * us, H}},
     {{0, 0}, {10 * us, 0}, {12 * us, 1}, {14 * us, 3}, {20 * us, 3}},
     0,
     kInf,
     1,
     0,
     0,
     0,
     3 * us,
     kNoDelay,
     3,
     0},
    {"a fall crosses vil on a row",
     {{0, H}, {5 * us, L}},
     {{0, 3}, {5 * us, 3}, {6 * us, 1}, {9 * us, 0.25}},
     0,
     kInf,
     1,
     0,
     0,
     0,
     kNoDelay,
     1 * us,
     3,
     0.25},
    {"a rise that stops short of vih is missed; the fall after it is not",
     {{0, L}, {10 * us, H}, {20 * us, L}},
     {{0, 0}, {10 * us, 0}, {15 * us, 1.5}, {20 * us, 1.5}, {22 * us, 0.5}, {30 * us, 0}},
     0,
     kInf,
     2,
     1,
     0,
     0,
     kNoDelay,
     1 * us,
     1.5,
     0},
    {"a node that dips out of its band after the crossing glitches, once per dip",
     {{0, L}, {10 * us, H}},
     {{0, 0},
      {10 * us, 0},
      {11 * us, 3},
      {12 * us, 1.5},
      {13 * us, 3},
      {14 * us, 1.9},
      {15 * us, 3}},
     0,
     kInf,
     1,
     0,
     2,
     0,
     1 * us*(2.0 / 3.0),
     kNoDelay,
     3,
     0},
    {"a delay over the limit is late",
     {{0, L}, {10 * us, H}, {20 * us, L}},
     {{0, 0}, {10 * us, 0}, {13 * us, 2}, {20 * us, 3}, {21 * us, 0}, {30 * us, 0}},
     0,
     2 * us,
     2,
     0,
     0,
     1,
     3 * us,
     1 * us*(2.0 / 3.0),
     3,
     0},
    {"a repeated level is no change and keeps its window",
     {{0, L}, {5 * us, L}, {10 * us, H}},
     {{0, 0}, {5 * us, 0}, {10 * us, 0}, {11 * us, 3}},
     0,
     kInf,
     1,
     0,
     0,
     0,
     1 * us*(2.0 / 3.0),
     kNoDelay,
     3,
     0},
    {"changes after the last row are missed",
     {{0, L}, {10 * us, H}, {30 * us, L}, {40 * us, H}},
     {{0, 0}, {10 * us, 0}, {11 * us, 3}, {20 * us, 3}},
     0,
     kInf,
     3,
     2,
     0,
     0,
     1 * us*(2.0 / 3.0),
     kNoDelay,
     3,
     0},
    {"a crossing on the source's ramp comes before the change",
     {{0, L}, {10 * us, H}},
     {{0, 0}, {9 * us, 0}, {10 * us, 3}, {12 * us, 3}},
     1 * us,
     kInf,
     1,
     0,
     0,
     0,
     -1 * us / 3,
     kNoDelay,
     3,
     0},
    {"a node already past the threshold when its window opens crossed at once",
     {{0, H}, {10 * us, L}, {20 * us, H}},
     {{0, 3}, {10 * us, 3}, {15 * us, 3}, {20 * us, 3}, {25 * us, 3}},
     0,
     kInf,
     2,
     1,
     0,
     0,
     0,
     kNoDelay,
     3,
     3},
    {"no expectation: the node may do anything",
     {{0, L}, {10 * us, N}, {20 * us, L}},
     {{0, 0}, {10 * us, 0}, {15 * us, 1.5}, {20 * us, 1.5}, {21 * us, 0}},
     0,
     kInf,
     1,
     0,
     0,
     0,
     kNoDelay,
     us / 3,
     kInf,
     0},
    // At the threshold is in the band: a node that reaches vih exactly, or
    // vil exactly, has crossed, and one that stays there has not left.
    {"a node that reaches vih exactly has risen",
     {{0, L}, {10 * us, H}, {20 * us, L}},
     {{0, 0}, {10 * us, 0}, {12 * us, 2}, {20 * us, 2}, {22 * us, 1}, {30 * us, 1}},
     0,
     kInf,
     2,
     0,
     0,
     0,
     2 * us,
     2 * us,
     2,
     1},
    // The first level is the pin's state from the start, not a change: a
    // change within the rise time of the start is the first one followed.
    {"a change within the rise time of the start",
     {{0, L}, {3e-9, H}},
     {{0, 0}, {5e-9, 3}, {1 * us, 3}},
     10e-9,
     kInf,
     1,
     0,
     0,
     0,
     5e-9 * (2.0 / 3.0) - 3e-9,
     kNoDelay,
     3,
     -kInf},
    {"changes at one time are one change, to the last",
     {{0, L}, {10 * us, H}, {10 * us, L}, {10 * us, H}, {20 * us, L}},
     {{0, 0}, {10 * us, 0}, {11 * us, 3}, {20 * us, 3}, {21 * us, 0}, {30 * us, 0}},
     0,
     kInf,
     2,
     0,
     0,
     0,
     1 * us*(2.0 / 3.0),
     1 * us*(2.0 / 3.0),
     3,
     0},
    // The row where the next window opens ends a stretch of this one: a
    // crossing on it counts here, not as a miss.
    {"a crossing on the stretch into the row where the next window opens",
     {{0, L}, {10 * us, H}, {20 * us, L}},
     {{0, 0}, {9.9 * us, 0}, {10 * us, 0.5}, {19.9 * us, 2.5}, {20 * us, 2.5}, {25 * us, 0}},
     0.1 * us,
     kInf,
     2,
     0,
     0,
     0,
     7.425 * us,
     3 * us,
     2.5,
     0},
    {"a first level the node leaves is a glitch",
     {{0, L}, {10 * us, H}},
     {{0, 0}, {5 * us, 1.5}, {10 * us, 0}, {11 * us, 3}},
     0,
     kInf,
     1,
     0,
     1,
     0,
     1 * us*(2.0 / 3.0),
     kNoDelay,
     3,
     0},
};

TEST(PinCheck, FollowsTheNodeThroughEachChange) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CheckSettings settings;
    // Round thresholds instead of the defaults keep the expected delays simple fractions: a node
    // going from 0 to 3 V in 1us meets 2 V after 2/3us.
    settings.vil = 1.0;
    settings.vih = 2.0;
    settings.rise = c.rise;
    settings.maxDelay = c.maxDelay;
    // A `ChangeList` only moves forward, so each case needs a new one. It views `c.changes`, and
    // the check holds a reference to it, so both must outlive the check.
    ChangeList list(c.changes);
    PinCheck check(7, list, settings);
    for (const Row& r : c.rows) check.row(r.time, r.volts);
    // Must come before the result is read: it closes the last window and counts changes past the
    // last row. With rows ending at 20us, the changes at 30us and 40us are added here as two
    // misses.
    check.finish();
    const PinResult& p = check.result();
    EXPECT_EQ(p.pin, 7);
    EXPECT_EQ(p.changes, c.changeCount);
    EXPECT_EQ(p.missed, c.missed);
    EXPECT_EQ(p.glitches, c.glitches);
    EXPECT_EQ(p.late, c.late);
    // Equal infinities differ by NaN, which is within no tolerance, so they are compared exactly.
    if (std::isinf(c.riseMax)) {
      EXPECT_EQ(p.riseMax, c.riseMax);
    } else {
      EXPECT_NEAR(p.riseMax, c.riseMax, 1e-15);
    }
    if (std::isinf(c.fallMax)) {
      EXPECT_EQ(p.fallMax, c.fallMax);
    } else {
      EXPECT_NEAR(p.fallMax, c.fallMax, 1e-15);
    }
    // No tolerance here: a case whose window closes between two rows must interpolate to exactly
    // the expected voltage.
    EXPECT_EQ(p.highMin, c.highMin);
    EXPECT_EQ(p.lowMax, c.lowMax);
    EXPECT_EQ(p.failed(), c.missed + c.glitches + c.late > 0);
  }
}

TEST(PinCheck, KeepsTheFirstThreeFailuresWithTheirTimes) {
  CheckSettings settings;
  settings.vil = 1.0;
  settings.vih = 2.0;
  settings.rise = 0;
  // Below the 1us the first rise takes, so that rise is late but still arrives, and can then
  // glitch in the same window.
  settings.maxDelay = 0.5 * us;
  std::vector<ExpectedChange> changes = {
      {0, L}, {10 * us, H}, {20 * us, L}, {30 * us, H}, {40 * us, L}};
  ChangeList list(changes);
  PinCheck check(2, list, settings);
  // The rise at 10us is late (1us), glitches at 15.5us; the fall at 20us is
  // missed; the rise at 30us and the fall at 40us are missed too, but come
  // fourth and fifth.
  std::vector<Row> rows = {{0, 0},       {10 * us, 0}, {11 * us, 2},   {15 * us, 3},
                           {16 * us, 1}, {20 * us, 3}, {30 * us, 1.5}, {40 * us, 1.5}};
  // From 30us on the node sits at 1.5 V, between the thresholds and so in neither band. The fall
  // at 40us opens on the last row itself and still counts as followed, so `finish()` reports it
  // missed.
  for (const Row& r : rows) check.row(r.time, r.volts);
  check.finish();
  const PinResult& p = check.result();
  EXPECT_EQ(p.late, 1U);
  EXPECT_EQ(p.glitches, 1U);
  // The counters go on past the three failures kept: five are counted here.
  EXPECT_EQ(p.missed, 3U);
  // Fatal on a mismatch, since the lines below index the vector.
  ASSERT_EQ(p.failures.size(), 3U);
  EXPECT_EQ(p.failures[0].kind, FailureKind::kLate);
  EXPECT_TRUE(p.failures[0].rise);
  EXPECT_DOUBLE_EQ(p.failures[0].changeTime, 10 * us);
  EXPECT_NEAR(p.failures[0].delay, 1 * us, 1e-15);
  EXPECT_EQ(p.failures[1].kind, FailureKind::kGlitch);
  EXPECT_NEAR(p.failures[1].glitchTime, 15.5 * us, 1e-15);
  EXPECT_EQ(p.failures[2].kind, FailureKind::kMissed);
  EXPECT_FALSE(p.failures[2].rise);
  EXPECT_DOUBLE_EQ(p.failures[2].changeTime, 20 * us);
}

// Fills the results by hand, so only the formatting is tested.
TEST(PinCheckReport, WritesAPassingReport) {
  PinResult a;
  a.pin = 3;
  a.changes = 24;
  a.riseMax = 1.204e-6;
  a.riseMaxAt = 0.000512;
  a.fallMax = 0.903e-6;
  a.fallMaxAt = 0.000101;
  a.highMin = 2.398;
  a.lowMax = 0.002;
  PinResult b;
  b.pin = 4;
  // Zero is a measured level and must print as "0.000V"; the untouched `highMin` of this pin
  // prints "none".
  b.lowMax = 0.0;
  StringSink out;
  std::vector<PinResult> pins = {a, b};
  writeReport(out, pins, kInf);
  EXPECT_EQ(
      out.text(),
      "pin 3: 24 changes, rise max 1.204us at 0.000512s, fall max 0.903us at 0.000101s, 0 missed, "
      "0 glitches, high >= 2.398V, low <= 0.002V\n"
      "pin 4: 0 changes, rise max none, fall max none, 0 missed, 0 glitches, high none, low <= "
      "0.000V\n"
      "PASS, 2 pins followed the trace\n");
}

TEST(PinCheckReport, WritesTheFailuresOfEachFailingPin) {
  PinResult ok;
  ok.pin = 0;
  ok.changes = 1;
  ok.riseMax = 0.5e-6;
  // Needs a seventh decimal: nine are formatted, "0.000601900", and zeros after the sixth are
  // dropped.
  ok.riseMaxAt = 0.0006019;
  ok.highMin = 3.2;
  PinResult bad;
  bad.pin = 13;
  bad.changes = 32;
  bad.fallMax = 0.665e-6;
  bad.fallMaxAt = 0.000634;
  // Need not match the failures listed below: the pin's line prints the counters, the failure
  // lines print the vector.
  bad.missed = 16;
  bad.glitches = 1;
  bad.late = 1;
  bad.highMin = 2.058;
  bad.lowMax = 0.269;
  // Filled by position: kind, rise, change time, glitch time, delay. The late entry therefore
  // needs a 0 in the glitch time's place.
  bad.failures = {{FailureKind::kMissed, true, 0.000604},
                  {FailureKind::kGlitch, false, 0.000606, 0.0006065},
                  {FailureKind::kLate, true, 0.000608, 0, 2.5e-6}};
  StringSink out;
  std::vector<PinResult> pins = {ok, bad};
  // The limit is only printed, as "over 2.000us"; the writer does not compare delays with it
  // again.
  writeReport(out, pins, 2e-6);
  EXPECT_EQ(out.text(),
            "pin 0: 1 change, rise max 0.500us at 0.0006019s, fall max none, 0 missed, 0 glitches, "
            "high >= 3.200V, low none\n"
            "pin 13: 32 changes, rise max none, fall max 0.665us at 0.000634s, 16 missed, 1 "
            "glitch, 1 late, "
            "high >= 2.058V, low <= 0.269V\n"
            "FAIL, 1 of 2 pins did not follow the trace\n"
            "pin 13: rise at 0.000604s missed\n"
            "pin 13: fall at 0.000606s glitched at 0.0006065s\n"
            "pin 13: rise at 0.000608s took 2.500us, over 2.000us\n");
}

}  // namespace
}  // namespace tracedrive
