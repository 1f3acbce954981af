// SPDX-License-Identifier: MIT
// The order of times as written, which the PWL sources keep strictly
// increasing.

#include "netlist/pwl_sources.h"

#include <gtest/gtest.h>

namespace tracedrive {
namespace {

struct OrderCase {
  const char* a;
  const char* b;
  int order;
};

TEST(WrittenTimes, CompareAsTheNumbersTheyShow) {
  const OrderCase cases[] = {
      {"0.0000000000", "0.0000000000", 0},
      {"0.0000000001", "0.0000000000", 1},
      {"0.0000009900", "0.0000010000", -1},
      // A longer text is a larger number once the decimals are fixed.
      {"10.0000000000", "9.9999999999", 1},
      {"-0.0000000100", "0.0000000000", -1},
      // Among negatives the longer and the larger text are the smaller number.
      {"-10.0000000000", "-9.0000000000", -1},
      {"-0.0000000200", "-0.0000000100", -1},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(compareWritten(c.a, c.b), c.order);
    EXPECT_EQ(compareWritten(c.b, c.a), -c.order);
  }
}

}  // namespace
}  // namespace tracedrive
