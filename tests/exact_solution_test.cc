// SPDX-License-Identifier: MIT
// The exact RC response against answers worked out by hand from
// v(t) = u(t) - m tau + (v0 - u0 + m tau) exp(-t / tau), tau = 750 ns for
// the test bench's load (100 ohm into 300 ohm || 10 nF).

#include "tests/exact_solution.h"

#include <gtest/gtest.h>

#include <limits>

namespace tracedrive::testing {
namespace {

TEST(ExactSolution, LevelsBetweenCorners) {
  const std::vector<Corner> c = {{0, 0}, {1e-6, 0}, {1.01e-6, 3.2}, {2e-6, 3.2}, {2e-6, 0}};
  EXPECT_EQ(levelAt(c, -1.0), 0.0);
  EXPECT_NEAR(levelAt(c, 1.005e-6), 1.6, 1e-12);
  EXPECT_EQ(levelAt(c, 1.5e-6), 3.2);
  EXPECT_EQ(levelAt(c, 2e-6), 0.0);  // a step takes its later level at its time
  EXPECT_EQ(levelAt(c, 1.0), 0.0);
}

// A step of 3.2 V at 0: 2.4 (1 - 1/e) one time constant later.
TEST(ExactSolution, StepFromRest) {
  RcResponse r({{0, 0}, {0, 3.2}}, RcLoad{});
  EXPECT_EQ(r.at(0), 0.0);
  EXPECT_NEAR(r.at(750e-9), 1.5170893411885384, 1e-12);
  EXPECT_NEAR(r.at(1e-3), 2.4, 1e-12);
}

// A 10 ns ramp to 3.2 V from 1 us: the settled line rises at
// m = 0.75 * 3.2 V / 10 ns = 2.4e8 V/s, so at the ramp's end the node is at
// m (t - tau (1 - exp(-t / tau))) = 0.0159291 V (about m t^2 / (2 tau)),
// and 990 ns later at 2.4 + (0.0159291 - 2.4) exp(-990 / 750) = 1.7631305 V.
TEST(ExactSolution, RampThenHold) {
  RcResponse r({{0, 0}, {1e-6, 0}, {1.01e-6, 3.2}}, RcLoad{});
  EXPECT_EQ(r.at(0.5e-6), 0.0);
  EXPECT_NEAR(r.at(1.01e-6), 0.01592912529523005, 1e-12);
  EXPECT_NEAR(r.at(2e-6), 1.7631305069777523, 1e-12);
}

// A 1 kohm pull-up to 5 V: G = 1/100 + 1/300 + 1/1000 S, tau = 10 nF / G =
// 697.67 ns. At 0 V the node sits at (5 / 1000) / G = 0.3488372 V; after a
// step to 3.2 V it heads for (3.2 / 100 + 5 / 1000) / G = 2.5813953 V and is
// 1 - 1/e of the way there one time constant later: 1.7600831 V.
TEST(ExactSolution, StepWithAPullUp) {
  RcLoad load;
  load.pull = 1000.0;
  load.pullLevel = 5.0;
  RcResponse r({{0, 0}, {1e-6, 0}, {1e-6, 3.2}}, load);
  EXPECT_NEAR(r.at(0), 0.3488372093023256, 1e-12);
  EXPECT_NEAR(r.at(1e-6), 0.3488372093023256, 1e-12);
  EXPECT_NEAR(r.at(1e-6 + 6.976744186046511e-07), 1.760083108082361, 1e-12);
  EXPECT_NEAR(r.at(1.0), 2.581395348837209, 1e-12);
}

// A pin at 0 V on a board (10 kohm pull-up to 3.3 V, 10 pF, no load) that
// lets go from 1 us to 2 us through 1 Gohm. Driven, the node sits at
// (3.3 / 10k) / (1/100 + 1/10k) = 0.0326733 V (tau = 0.990 ns); released it
// heads for (3.3 / 10k) / (1/1G + 1/10k) = 3.2999670 V with tau = 99.999 ns:
// 2.0979968 V one time constant in, 3.2998187 V at 2 us (10.0001 time
// constants), and 10 ns after the pin drives again 0.0328075 V.
TEST(ExactSolution, ReleasedStretchFollowsThePullUp) {
  RcLoad load;
  load.load = std::numeric_limits<double>::infinity();
  load.capacitance = 10e-12;
  load.pull = 10e3;
  load.pullLevel = 3.3;
  load.released = {{1e-6, 2e-6}};
  load.releasedSeries = 1e9;
  RcResponse r({{0, 0}}, load);
  EXPECT_NEAR(r.at(0.5e-6), 0.032673267326732675, 1e-12);
  EXPECT_NEAR(r.at(1e-6), 0.032673267326732675, 1e-12);
  EXPECT_NEAR(r.at(1e-6 + 9.999900000999989e-08), 2.0979968076898, 1e-9);
  EXPECT_NEAR(r.at(2e-6), 3.2998186802567537, 1e-9);
  EXPECT_NEAR(r.at(2e-6 + 10e-9), 0.03280748020715222, 1e-9);
  EXPECT_NEAR(r.at(1.0), 0.032673267326732675, 1e-12);
}

}  // namespace
}  // namespace tracedrive::testing
