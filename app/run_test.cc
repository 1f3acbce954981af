// SPDX-License-Identifier: MIT
#include "app/run.h"

#include <gtest/gtest.h>

#include "tests/test_support.h"

namespace tracedrive {
namespace {

using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// Drives runConversion end to end on real files in a temporary folder. The helper writes the
// trace, runs the conversion with the two paths and the extra arguments, then hands back exit
// status, console text and netlist. The tests compare those results with what each table row
// expects.
struct Conversion {
  int status;
  std::string console;
  std::string netlist;
};

Conversion convert(const TempDir& dir, const std::string& trace,
                   std::vector<std::string> extra = {}) {
  writeFile(dir / "in.vcd", trace);
  std::string in = (dir / "in.vcd").string(), out = (dir / "out.cir").string();
  // These are views into in, out and extra, so the strings must outlive the runConversion call.
  std::vector<std::string_view> args{in, out};
  for (const std::string& e : extra) args.push_back(e);
  StringSink console, errors;
  int status = runConversion(args, console, errors);
  return {status, console.text(), readFile(dir / "out.cir")};
}

TEST(Run, TestBenchOnlyWithExactlyThreeArguments) {
  TempDir dir;
  // The two paths count too, so exactly one extra word makes three arguments. An empty word counts
  // as well, hence {""} also yields a test bench.
  struct Case {
    std::vector<std::string> extra;
    bool testBench;
  } cases[] = {
      {{}, false}, {{"tb"}, true}, {{""}, true}, {{"tb", "more"}, false}, {{"a", "b", "c"}, false}};
  for (const Case& k : cases) {
    Conversion r = convert(dir, "$var wire 1 ! d0id_q $end #5 1!", k.extra);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.netlist.find("Xatsmega") != std::string::npos, k.testBench) << k.extra.size();
    EXPECT_EQ(r.netlist.ends_with(".END\n"), k.testBench) << k.extra.size();
  }
}

TEST(Run, SummaryShowsTheLastTimeInSeconds) {
  TempDir dir;
  // Without a $timescale a step is 1e-12 s, so #1500000000000 shows as 1.500000 and #2000 rounds
  // down to zero. At 1 ns, #2500 is 2.5e-6 s, and a bare # leaves the last time standing.
  struct Case {
    std::string trace;
    const char* maxTime;
  } cases[] = {{"", "0.000000"},
               {"#2000\n", "0.000000"},
               {"#5000000 #1500000000000", "1.500000"},
               {"$timescale 1 ns $end #2500", "0.000003"},
               {"#7000000 #", "0.000007"}};
  for (const Case& k : cases) {
    Conversion r = convert(dir, k.trace);
    std::string in = (dir / "in.vcd").string(), out = (dir / "out.cir").string();
    std::string summary = "INFO: Processed file [" + in + "] to table file [" + out +
                          "],\n max time = " + k.maxTime + "\n";
    EXPECT_NE(r.console.find(summary), std::string::npos) << k.trace << "\n" << r.console;
    // The summary stands after the reading trace and before the pin counts.
    EXPECT_LT(r.console.find("INFO:"), r.console.find("Pin 0  samples"));
  }
}

}  // namespace
}  // namespace tracedrive
