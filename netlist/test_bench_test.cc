// SPDX-License-Identifier: MIT
// The test bench around the driver: its head (the instance and the loads),
// and its tail (the analysis) for ngspice in both netlist forms and for
// gnucap.

#include "netlist/test_bench.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "netlist/writer_test_support.h"

namespace tracedrive {
namespace {

using testing::write;
using testing::Written;

TEST(TestBench, GnucapTailStopsAtOneSecondByDefault) {
  StringSink out;
  writeGnucapBenchTail(out, 0.0, 2, 0);
  EXPECT_EQ(out.text(), "*TESTING...\n.print tran v(1) v(2) v(99)\n.tran 0 1 1u\n.END\n");
  StringSink bounded;
  writeGnucapBenchTail(bounded, 2e-3, 1, 0, 1e-7);
  EXPECT_EQ(bounded.text(),
            "*TESTING...\n.print tran v(1) v(99)\n.tran 0 0.002 1u dtmax=1e-07\n.END\n");
}

TEST(TestBench, HeadLayout) {
  StringSink out;
  writeTestBenchHead(out);
  const std::string& text = out.text();
  EXPECT_EQ(text.substr(0, text.find('\n')),
            "Xatsmega  1  2  3  4  5  6  7  8  9  10  11  12  13  14  15  16  99 0 atmegadriver");
  std::size_t comments = 0, resistors = 0, capacitors = 0;
  for (std::size_t pos = 0; (pos = text.find('\n', pos)) != std::string::npos; ++pos) {
    std::string_view rest = std::string_view(text).substr(pos + 1);
    comments += rest.starts_with("* TESTING..\n");
    resistors += rest.starts_with("Rrld");
    capacitors += rest.starts_with("Ccld");
  }
  EXPECT_EQ(comments, 17u);
  EXPECT_EQ(resistors, 17u);
  EXPECT_EQ(capacitors, 16u);
  EXPECT_EQ(text.find("Ccld99"), std::string::npos);
}

// Where the analysis stops, and its largest step, as the writer ends a
// netlist with the test bench.
struct StopCase {
  const char* name;
  DriverForm form;
  StopRule stop;
  double stopTime;
  double traceEnd;
  std::string tail;
  double maxStep = 0.0;
};

class TestBenchStop : public ::testing::TestWithParam<StopCase> {};

TEST_P(TestBenchStop, Tail) {
  const StopCase& c = GetParam();
  DriverSettings s;
  s.testBench = true;
  s.form = c.form;
  s.stop = c.stop;
  s.stopTime = c.stopTime;
  s.maxStep = c.maxStep;
  Written w = write({{0, {{0, 0}, {1e-3, 1}}}, {16, {{0, 0}, {1.5e-3, 1}}}}, s, c.traceEnd);
  const std::string& n = w.netlist;
  const std::size_t ends = n.find(".ends  atmegadriver\n");
  ASSERT_NE(ends, std::string::npos);
  EXPECT_EQ(n.substr(ends + 20), c.tail);
  EXPECT_EQ(n.find("xtrtol"), std::string::npos) << "trtol keeps ngspice's choice";
  EXPECT_EQ(n.find("* ngspice can start an edge"), std::string::npos)
      << "the note is for the subcircuit alone";
}

const StopCase kStopCases[] = {
    {"Default", DriverForm::kPwl, StopRule::kOneSecond, 1.0, 2e-3,
     "*TESTING...\n.TRAN 1US 1S\n.END\n"},
    {"AutoTraceEnd", DriverForm::kPwl, StopRule::kAuto, 1.0, 1.6e-3,
     "*TESTING...\n.TRAN 1US 0.00161\n.END\n"},
    {"AutoLastChange", DriverForm::kPwl, StopRule::kAuto, 1.0, 1e-3,
     "*TESTING...\n.TRAN 1US 0.00151\n.END\n"},
    {"AtTime", DriverForm::kPwl, StopRule::kAt, 2.5e-3, 1.6e-3,
     "*TESTING...\n.TRAN 1US 0.0025\n.END\n"},
    {"AtTinyTime", DriverForm::kPwl, StopRule::kAt, 3e-12, 1.6e-3,
     "*TESTING...\n.TRAN 1US 3e-12\n.END\n"},
    {"EventForm", DriverForm::kXspice, StopRule::kOneSecond, 1.0, 2e-3,
     "*TESTING...\n.options minbreak=1e-30\n.TRAN 1US 1S\n.END\n"},
    {"EventFormAuto", DriverForm::kXspice, StopRule::kAuto, 1.0, 1.6e-3,
     "*TESTING...\n.options minbreak=1e-30\n.TRAN 1US 0.00161\n.END\n"},
    {"MaxStep", DriverForm::kPwl, StopRule::kOneSecond, 1.0, 2e-3,
     "*TESTING...\n.TRAN 1US 1S 0 5e-08\n.END\n", 50e-9},
    {"MaxStepAuto", DriverForm::kPwl, StopRule::kAuto, 1.0, 1.6e-3,
     "*TESTING...\n.TRAN 1US 0.00161 0 2.5e-07\n.END\n", 250e-9},
    {"MaxStepEventForm", DriverForm::kXspice, StopRule::kAt, 2.5e-3, 1.6e-3,
     "*TESTING...\n.options minbreak=1e-30\n.TRAN 1US 0.0025 0 1e-06\n.END\n", 1e-6},
};

INSTANTIATE_TEST_SUITE_P(, TestBenchStop, ::testing::ValuesIn(kStopCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tracedrive
