// SPDX-License-Identifier: MIT
#include "netlist/ibis_pins.h"

#include <gtest/gtest.h>

namespace tracedrive {
namespace {

// Each change starts its direction's course at the change; one that comes
// before the running course has ended starts from the value reached, the
// new course offset by the difference, fading out over its duration.
TEST(IbisCoefficients, EachChangeStartsItsCourseFromTheValueReached) {
  const ibis::Course up{{0.0, 1e-9, 2e-9}, {0.0, 0.8, 1.0}};
  const ibis::Course down{{0.0, 1e-9, 2e-9}, {1.0, 0.2, 0.0}};
  const std::vector<Target> targets = {{0.0, false}, {10e-9, true}, {11e-9, false}, {20e-9, true}};
  const std::vector<std::pair<double, double>> points = coefficientPoints(targets, up, down);
  // At 11 ns the rise has reached 0.8: the fall starts there, offset by
  // -0.2, half of which is left at 12 ns (0.2 - 0.1).
  const std::vector<std::pair<double, double>> expected = {{0.0, 0.0},   {10e-9, 0.0}, {11e-9, 0.8},
                                                           {12e-9, 0.1}, {13e-9, 0.0}, {20e-9, 0.0},
                                                           {21e-9, 0.8}, {22e-9, 1.0}};
  ASSERT_EQ(points.size(), expected.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    EXPECT_NEAR(points[i].first, expected[i].first, 1e-18) << i;
    EXPECT_NEAR(points[i].second, expected[i].second, 1e-9) << i;
  }
}

TEST(IbisCoefficients, AStateFromTimeZeroRestsAtItsCoursesEnd) {
  const ibis::Course up{{0.0, 1e-9, 2e-9}, {0.0, 0.7, 0.99}};
  const ibis::Course down{{0.0, 1e-9, 2e-9}, {1.0, 0.3, 0.01}};
  const auto high = coefficientPoints({{0.0, true}}, up, down);
  ASSERT_EQ(high.size(), 1u);
  EXPECT_DOUBLE_EQ(high[0].second, 0.99);
  const auto low = coefficientPoints({{0.0, false}}, up, down);
  EXPECT_DOUBLE_EQ(low[0].second, 0.01);
  // A course that stays where it is ends after one written time step.
  const auto step =
      coefficientPoints({{0.0, false}, {5e-9, true}}, ibis::Course{{0.0}, {1.0}}, down);
  ASSERT_EQ(step.size(), 3u);
  EXPECT_NEAR(step[2].first, 5.1e-9, 1e-18);
  EXPECT_DOUBLE_EQ(step[2].second, 1.0);
}

}  // namespace
}  // namespace tracedrive
