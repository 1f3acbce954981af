// SPDX-License-Identifier: MIT
// The test bench around the driver: its head (the instance and the loads),
// and its tail (the analysis) for ngspice in both netlist forms and for
// gnucap.

#include "netlist/test_bench.h"

#include <gtest/gtest.h>

#include <limits>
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
  EXPECT_EQ(out.text(),
            "*TESTING...\n.print tran v(1) v(2) v(99)\n.options numdgt=10\n.tran 0 1 1u trace "
            "alltime\n.END\n");
  StringSink bounded;
  writeGnucapBenchTail(bounded, 2e-3, 1, 0, 1e-7, 2.5e-9);
  EXPECT_EQ(bounded.text(),
            "*TESTING...\n.print tran v(1) v(99)\n.options numdgt=10\n"
            ".tran 0 0.002 2.5e-09 dtmax=1e-07 trace alltime\n.END\n");
}

TEST(TestBench, NgspicePrintStepAsGiven) {
  StringSink out;
  writeTestBenchTail(out, 2e-3, 0.0, false, 5e-9);
  EXPECT_EQ(out.text(), "*TESTING...\n.TRAN 5e-09 0.002\n.END\n");
}

// gnucap's print step: a tenth of the longer of the rise time and the
// shortest pulse, at most 1 us, and at least a millionth of the analysis.
struct PrintStepCase {
  const char* name;
  double rise, pulse, span, step;
};

class GnucapPrintStep : public ::testing::TestWithParam<PrintStepCase> {};

TEST_P(GnucapPrintStep, ResolvesTheFastestEdge) {
  const PrintStepCase& c = GetParam();
  EXPECT_DOUBLE_EQ(gnucapPrintStep(c.rise, c.pulse, c.span), c.step);
}

const PrintStepCase kPrintStepCases[] = {
    // A 1 Mbaud UART bit: 100 ns rows.
    {"ShortestPulse", 10e-9, 1e-6, 2e-3, 100e-9},
    // A pulse shorter than the ramp: the ramp decides.
    {"RiseTime", 10e-9, 3e-9, 5e-4, 1e-9},
    // Slow changes print no coarser than 1 us.
    {"NoCoarserThanOneMicrosecond", 10e-9, 1e-3, 2e-3, 1e-6},
    {"NoPulse", 10e-9, std::numeric_limits<double>::infinity(), 2e-3, 1e-6},
    // A million rows at most: 10 ms / 1e6 = 10 ns, not 1 ns.
    {"TableBounded", 10e-9, 5e-9, 10e-3, 10e-9},
    // The default second keeps today's 1 us.
    {"DefaultSecond", 10e-9, 1e-6, 1.0, 1e-6},
};

INSTANTIATE_TEST_SUITE_P(, GnucapPrintStep, ::testing::ValuesIn(kPrintStepCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TestBench, LoadAsGiven) {
  StringSink out;
  writeTestBenchHead(out, "atmegadriver", 2, BenchLoad{10e3, 15e-12});
  EXPECT_EQ(out.text(),
            "Xatsmega  1  2  99 0 atmegadriver\n"
            "* TESTING..\nRrld1 1 0 10000.000000\nCcld1 1 0 1.5e-11\n"
            "* TESTING..\nRrld2 2 0 10000.000000\nCcld2 2 0 1.5e-11\n"
            "* TESTING..\nRrld99 99 0 100.000000\n");
  StringSink plain;
  writeTestBenchHead(plain, "atmegadriver", 1, BenchLoad{300.0, 1e-8});
  EXPECT_EQ(plain.text(),
            "Xatsmega  1  99 0 atmegadriver\n"
            "* TESTING..\nRrld1 1 0 300.000000\nCcld1 1 0 0.00000001\n"
            "* TESTING..\nRrld99 99 0 100.000000\n");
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
