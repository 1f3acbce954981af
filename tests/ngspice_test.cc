// SPDX-License-Identifier: MIT
// Simulates converted test-bench netlists in ngspice: every driven pin's
// source node must carry the traced level in the middle of each flat
// stretch, its load node 0.75 of it (100 ohm into 300 ohm), and node 99 the
// power-sense level of the processor state.

#include <gtest/gtest.h>

#include <cmath>

#include "tests/ngspice_support.h"
#include "tests/test_support.h"

namespace tracedrive::testing {
namespace {

struct Step {
  double time;  // seconds
  double level;
};

// A trace with a pin that toggles, a vector pin, a pin whose first change
// comes 100 ps after its time-zero value (the case that used to give a
// negative PWL time), same-time overwrites, and the processor state.
const char* kTrace =
    "$timescale 100 ns $end\n"
    "$scope module SystemC $end\n"
    "$var wire    1  aaaaa  d0id_led       $end\n"
    "$var wire    4  aaaab  d5id_bus [3:0]  $end\n"
    "$var wire    1  aaaac  d15id_fast       $end\n"
    "$var wire    4  aaaad  app_stateid [3:0]  $end\n"
    "$var wire    1  aaaae  clk       $end\n"
    "$upscope $end\n$enddefinitions  $end\n"
    "$dumpvars\n0aaaaa\nb0 aaaab\n0aaaac\nb0 aaaad\n0aaaae\n$end\n"
    "#0\n1aaaac\n"  // overwrites the dumped 0 at the same time
    "#1000\n1aaaaa\nb11 aaaab\nb10 aaaad\n1aaaae\n"
    "#2000\n0aaaaa\n0aaaae\n"
    "#3000\nb1 aaaab\nb1 aaaad\n0aaaac\n1aaaac\n0aaaac\n"
    "#4000\n1aaaaa\nb11 aaaad\n";

TEST(ToolNgspice, TracedLevelsReachTheNodes) {
  TRACEDRIVE_REQUIRE_TOOL("ngspice", "ngspice");
  TempDir dir;
  writeFile(dir / "trace.vcd", kTrace);
  CommandResult run = runTracedrive({"trace.vcd", "bench.cir", "tb"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.output;

  struct Pin {
    int pin;
    std::vector<Step> steps;  // level from each time on
  } pins[] = {
      {0, {{0, 0}, {100e-6, 3.2}, {200e-6, 0}, {400e-6, 3.2}}},
      {5, {{0, 0}, {100e-6, 3 * 3.2}, {300e-6, 3.2}}},
      {15, {{0, 3.2}, {300e-6, 0}}},
  };
  const std::vector<Step> state = {{0, 0.01}, {100e-6, 0.22}, {300e-6, 0.05}, {400e-6, 1.0}};
  const double end = 600e-6;

  std::vector<Probe> probes;
  std::vector<double> want;
  auto middles = [&](const std::vector<Step>& steps, auto add) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
      double next = i + 1 < steps.size() ? steps[i + 1].time : end;
      add((steps[i].time + next) / 2, steps[i].level);
    }
  };
  for (const Pin& p : pins) {
    middles(p.steps, [&](double t, double level) {
      probes.push_back({"xatsmega." + std::to_string(100 + p.pin), t});
      want.push_back(level);
      // Each stretch lasts 100 us, over a hundred time constants of the load
      // (75 ohm x 10 nF), so the load node has settled in its middle.
      probes.push_back({std::to_string(p.pin + 1), t});
      want.push_back(0.75 * level);
    });
  }
  middles(state, [&](double t, double level) {
    probes.push_back({"99", t});
    want.push_back(level);
  });

  SpiceRun spice = simulateAt(readFile(dir / "bench.cir"), probes, end);
  ASSERT_TRUE(spice.ok) << spice.log;
  for (std::size_t i = 0; i < probes.size(); ++i) {
    EXPECT_NEAR(spice.values[i], want[i], 1e-3 + 1e-3 * std::fabs(want[i]))
        << "v(" << probes[i].node << ") at " << probes[i].time;
  }
}

TEST(SlowToolNgspice, FullOneSecondAnalysisRunsClean) {
  TRACEDRIVE_REQUIRE_TOOL("ngspice", "ngspice");
  TempDir dir;
  writeFile(dir / "trace.vcd", kTrace);
  ASSERT_EQ(runTracedrive({"trace.vcd", "bench.cir", "tb"}, dir.path()).status, 0);
  // The netlist's own .TRAN 1US 1S, unchanged.
  SpiceRun spice = simulateAt(readFile(dir / "bench.cir"), {{"xatsmega.100", 0.5}});
  ASSERT_TRUE(spice.ok) << spice.log;
  EXPECT_NEAR(spice.values[0], 3.2, 1e-6);
}

}  // namespace
}  // namespace tracedrive::testing
