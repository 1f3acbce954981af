// SPDX-License-Identifier: MIT
#include "app/spice_number.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tracedrive {
namespace {

// Checks parseQuantity against tables of texts. Accepted spellings are first compared within the
// few last-place units that EXPECT_DOUBLE_EQ allows, then suffixed values must match the nearest
// double exactly. A last list must give no value.
TEST(Quantity, ReadsDecimalsSuffixesAndUnits) {
  // A written exponent and a suffix add up: 1e+2k is 2 + 3, so 1e5. 3M is milli in either case;
  // only meg means 1e6.
  struct Case {
    const char* text;
    const char* unit;
    double value;
  } cases[] = {
      {"10n", "s", 1e-8},     {"10ns", "s", 1e-8},
      {"1e-8", "s", 1e-8},    {"0.00000001", "s", 1e-8},
      {"10NS", "s", 1e-8},    {"2.5", "v", 2.5},
      {".5", "v", 0.5},       {"5.", "v", 5},
      {"5V", "v", 5},         {"1.8v", "v", 1.8},
      {"100ohm", "ohm", 100}, {"1kOhm", "ohm", 1000},
      {"1meg", "ohm", 1e6},   {"1MEGohm", "ohm", 1e6},
      {"3m", "s", 3e-3},      {"3ms", "s", 3e-3},
      {"3M", "s", 3e-3},      {"2u", "s", 2e-6},
      {"4p", "s", 4e-12},     {"4f", "s", 4e-15},
      {"1g", "v", 1e9},       {"1t", "v", 1e12},
      {"-0.5", "v", -0.5},    {"+2", "v", 2},
      {"1s", "s", 1},         {"1E3", "ohm", 1000},
      {"1e+2k", "ohm", 1e5},
  };
  for (const Case& k : cases) {
    std::optional<double> got = parseQuantity(k.text, k.unit);
    // Stops the test here, since reading an empty optional below would be undefined.
    ASSERT_TRUE(got) << k.text;
    EXPECT_DOUBLE_EQ(*got, k.value) << k.text;
  }
}

// A suffix is a power of ten in the decimal exponent, not a multiplication
// that rounds twice: each text gives the double nearest its value.
TEST(Quantity, SuffixedValuesAreTheNearestDouble) {
  const struct {
    const char* text;
    double value;
  } cases[] = {{"2.5u", 2.5e-6}, {"0.1n", 1e-10},  {"3.3m", 3.3e-3},    {"1.8meg", 1.8e6},
               {"0.7p", 7e-13},  {"1.1e-3k", 1.1}, {"-4.7uV", -4.7e-6}, {"12.34f", 1.234e-14}};
  for (const auto& c : cases) {
    std::optional<double> got = parseQuantity(c.text, "v");
    ASSERT_TRUE(got) << c.text;
    // Exact equality is the point: 1.1e-3k must be read as 1.1e0, not as 1.1e-3 times 1000.
    EXPECT_EQ(*got, c.value) << c.text;
  }
}

TEST(Quantity, RefusesAnythingElse) {
  // With s as the unit, 10nV fails on what follows its suffix, 1e on an exponent without digits,
  // and 1e999 on its range.
  for (const char* text : {"", "-", ".", "abc", "1x", "inf", "nan", "1e", "1.2.3", "10nV", "1 n",
                           "1nn", "1e999", "0x10", "1ss", "s", "1megx", "1kv"}) {
    EXPECT_FALSE(parseQuantity(text, "s")) << text;
  }
}

}  // namespace
}  // namespace tracedrive
