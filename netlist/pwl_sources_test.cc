// SPDX-License-Identifier: MIT
// The PWL sources: the order of times as written, which they keep strictly
// increasing, and point lists wrapped over continuation lines.

#include "netlist/pwl_sources.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "netlist/writer_test_support.h"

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

// ---------------------------------------------------------------------------
// Wrapped point lists

using testing::Feed;
using testing::write;
using testing::Written;

// With the shortest rise time, one written step, a change half way between
// two steps can round onto the same text as its pre-step point (7.5e-10 and
// 6.5e-10 both give 0.0000000007): the pre-step point then lies one step
// before the change, and every change keeps its ramp.
TEST(PwlPoints, ShortestRiseTimeKeepsEveryPreStepPoint) {
  DriverSettings s;
  s.riseTime = 1e-10;
  Written w = write({{0, {{0, 0}, {7.5e-10, 1}, {8.05e-9, 0}, {2e-8, 1}}}}, s);
  EXPECT_NE(w.netlist.find("VPin0  100  0 PWL(0.0000000000 0.000000  0.0000000006 0.000000  "
                           "0.0000000007 3.200000  0.0000000079 3.200000  "
                           "0.0000000080 0.000000  0.0000000199 0.000000  "
                           "0.0000000200 3.200000  )\n"),
            std::string::npos)
      << w.netlist;
}

TEST(WrappedPoints, OnePointPerLineAtForty) {
  DriverSettings s;
  s.wrap = 40;
  Written w = write({{0, {{0, 0}, {1e-6, 1}}}}, s);
  EXPECT_NE(w.netlist.find("VPin0  100  0 PWL(\n"
                           "+ 0.0000000000 0.000000\n"
                           "+ 0.0000009900 0.000000\n"
                           "+ 0.0000010000 3.200000)\n"
                           "Rr0 100 1 100.000000\n"),
            std::string::npos)
      << w.netlist;
}

TEST(WrappedPoints, ClosingParenthesisOnItsOwnLineWhenTheLastIsFull) {
  DriverSettings s;
  s.wrap = 46;  // "+ " and two points of 21 characters, two spaces apart
  Written w = write({{16, {{0, 0}}}, {0, {{0, 0}, {1e-6, 1}}}}, s);
  EXPECT_NE(w.netlist.find("VPin0  100  0 PWL(\n"
                           "+ 0.0000000000 0.000000  0.0000009900 0.000000\n"
                           "+ 0.0000010000 3.200000)\n"),
            std::string::npos)
      << w.netlist;
  EXPECT_NE(w.netlist.find("Vpowersense_16_17 998 999 PWL(\n+ 0.0000000000 0.010000)\n"),
            std::string::npos)
      << w.netlist;
  s.wrap = 47;
  Written two = write({{0, {{0, 0}, {5e-9, 0}}}}, s);
  EXPECT_NE(two.netlist.find("PWL(\n+ 0.0000000000 0.000000  0.0000000050 0.000000)\n"),
            std::string::npos)
      << two.netlist;
  s.wrap = 46;
  Written full = write({{0, {{0, 0}, {5e-9, 0}}}}, s);
  EXPECT_NE(full.netlist.find("PWL(\n+ 0.0000000000 0.000000  0.0000000050 0.000000\n+ )\n"),
            std::string::npos)
      << full.netlist;
}

// The words of the point lists of a netlist, "+" and the parentheses left out.
std::vector<std::string> pointWords(const std::string& netlist) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while ((at = netlist.find("PWL(", at)) != std::string::npos) {
    const std::size_t end = netlist.find(')', at);
    std::istringstream in(netlist.substr(at + 4, end - at - 4));
    for (std::string w; in >> w;) {
      if (w != "+") words.push_back(w);
    }
    at = end;
  }
  return words;
}

TEST(WrappedPoints, SamePointsAtEveryWidth) {
  std::vector<Sample> toggles, vector;
  for (int k = 0; k < 300; ++k) toggles.push_back({k * 1.25e-6, k % 2});
  for (int k = 0; k < 40; ++k) vector.push_back({k * 7.5e-6, k % 5});
  const std::vector<Feed> feeds = {{0, toggles}, {9, vector}, {16, vector}};
  DriverSettings plain;
  plain.testBench = true;
  const std::string unwrapped = write(feeds, plain).netlist;
  const std::vector<std::string> points = pointWords(unwrapped);
  ASSERT_EQ(points.size(), 2u * (2 * 300 - 1) + 4u * (2 * 40 - 1));
  for (std::size_t width : {40u, 41u, 63u, 64u, 200u, 1024u}) {
    SCOPED_TRACE("width " + std::to_string(width));
    DriverSettings s = plain;
    s.wrap = width;
    const std::string wrapped = write(feeds, s).netlist;
    EXPECT_EQ(pointWords(wrapped), points);
    std::istringstream lines(wrapped);
    std::size_t continuations = 0;
    for (std::string line; std::getline(lines, line);) {
      const bool continuation = line.rfind("+ ", 0) == 0;
      if (continuation || line.find("PWL(") != std::string::npos) {
        EXPECT_LE(line.size(), width) << line;
      }
      continuations += continuation;
    }
    EXPECT_GE(continuations, 3u);
    // Outside the point lists nothing changes.
    std::string joined = wrapped;
    for (std::size_t at; (at = joined.find("\n+ ")) != std::string::npos;) {
      joined.replace(at, 3, "  ");
    }
    for (std::size_t at; (at = joined.find("PWL(  ")) != std::string::npos;) {
      joined.replace(at, 6, "PWL(");
    }
    for (std::size_t at; (at = joined.find("  )")) != std::string::npos;) joined.erase(at, 2);
    std::string compact = unwrapped;
    for (std::size_t at; (at = compact.find("  )")) != std::string::npos;) compact.erase(at, 2);
    EXPECT_EQ(joined, compact);
  }
}

}  // namespace
}  // namespace tracedrive
