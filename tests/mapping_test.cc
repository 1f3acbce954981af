// SPDX-License-Identifier: MIT
// Pins and state mapped by name on traces that real simulators write: the
// Icarus Verilog design's `reg` pins, and a bit-selected vector port of the
// Verilator design. Each trace is converted with --pin, --state and --vdd
// and simulated in ngspice, which must show the mapped levels on the nodes.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/ngspice_support.h"
#include "tests/sim_traces.h"
#include "tests/test_support.h"

namespace tracedrive::testing {
namespace {

namespace fs = std::filesystem;

constexpr double kLoadShare = 0.75;    // 100 ohm into 300 ohm
constexpr double kSettled = 8e-6;      // > 10 time constants of 75 ohm and 10 nF
constexpr std::int64_t kUs = 1000000;  // picoseconds in a microsecond

struct Change {
  std::int64_t ps;
  int value;
};

struct MappedPin {
  int pin;
  std::vector<Change> changes;  // its levels, as 0 or 1
};

// Converts `vcd` with `options` and the test bench, checks the console
// lines in `consoleHas`, and simulates: in the middle of every stretch each
// pin's source node carries value x vdd and node 99 the power level of
// `state`; at the end of every stretch long enough to settle the load node
// carries 0.75 of the source level.
void expectMappedLevels(const TempDir& dir, const std::string& vcd,
                        std::vector<std::string> options, double vdd,
                        const std::vector<MappedPin>& pins, const std::vector<Change>& state,
                        const std::vector<double>& power, std::int64_t endPs,
                        const std::vector<std::string>& consoleHas) {
  options.insert(options.end(), {vcd, "bench.cir", "tb"});
  CommandResult run = runTracedrive(options, dir.path());
  ASSERT_EQ(run.status, 0) << run.output;
  for (const std::string& line : consoleHas) {
    EXPECT_NE(run.output.find(line), std::string::npos) << line << run.output;
  }
  EXPECT_EQ(run.output.find("matched no variable"), std::string::npos) << run.output;

  std::vector<Probe> probes;
  std::vector<double> levels;
  std::vector<std::string> what;
  const double end = static_cast<double>(endPs) * 1e-12;
  auto stretches = [&](const std::vector<Change>& changes, auto&& add) {
    for (std::size_t i = 0; i < changes.size(); ++i) {
      const double from = static_cast<double>(changes[i].ps) * 1e-12;
      const double to =
          i + 1 < changes.size() ? static_cast<double>(changes[i + 1].ps) * 1e-12 : end;
      add(from, to, changes[i].value, i == 0);
    }
  };
  for (const MappedPin& p : pins) {
    stretches(p.changes, [&](double from, double to, int value, bool first) {
      const std::string at = " from " + std::to_string(from) + " s";
      probes.push_back({"xatsmega." + std::to_string(100 + p.pin), (from + to) / 2});
      levels.push_back(value * vdd);
      what.push_back("pin " + std::to_string(p.pin) + " source" + at);
      if (first || to - from >= kSettled) {
        probes.push_back({std::to_string(p.pin + 1), to - 50e-9});
        levels.push_back(kLoadShare * value * vdd);
        what.push_back("pin " + std::to_string(p.pin) + " load node" + at);
      }
    });
  }
  stretches(state, [&](double from, double to, int value, bool) {
    probes.push_back({"99", (from + to) / 2});
    levels.push_back(power[value]);
    what.push_back("power sense from " + std::to_string(from) + " s");
  });

  SpiceRun spice = simulateAt(readFile(dir / "bench.cir"), probes, end);
  ASSERT_TRUE(spice.ok) << spice.log;
  for (std::size_t i = 0; i < probes.size(); ++i) {
    EXPECT_NEAR(spice.values[i], levels[i], 0.005 * vdd) << what[i] << " at " << probes[i].time;
  }
}

const std::vector<double> kPowerLevels = {0.01, 0.05, 0.22, 1.0};

// icarus_pins.v: d5id_led_q and d15id_spare are regs (1 from 2.5 to 3.5 us,
// and from 4 to 30 us), `state` is the reg behind app_stateid, and bit p of
// the reg vector `drive` is 1 from (p+1) us + p ps to (p+20) us + 2p ps.
TEST(ToolIcarusMapping, RegPinsAndAVectorBitDriveTheNodes) {
  TRACEDRIVE_REQUIRE_TOOL("iverilog", "iverilog");
  TRACEDRIVE_REQUIRE_TOOL("vvp", "iverilog");
  TRACEDRIVE_REQUIRE_TOOL("ngspice", "ngspice");
  TempDir dir;
  makeIcarusTrace(dir.path());
  ASSERT_FALSE(HasFailure());

  const std::vector<MappedPin> pins = {
      {2, {{0, 0}, {8 * kUs + 7, 1}, {27 * kUs + 14, 0}}},
      {5, {{0, 0}, {2500000, 1}, {3500000, 0}}},
      {15, {{0, 0}, {4 * kUs, 1}, {30 * kUs, 0}}},
  };
  const std::vector<Change> state = {
      {0, 0}, {5 * kUs, 1}, {15 * kUs, 2}, {25 * kUs, 3}, {35 * kUs, 0}};
  expectMappedLevels(
      dir, "icarus_pins.vcd",
      {"--pin", "5=d5id_led_q", "--pin=15=icarus_pins.d15id_spare", "--pin", "2=drive[7]",
       "--state=state", "--vdd=5"},
      5.0, pins, state, kPowerLevels, 45 * kUs,
      {"MAP pin 2 = drive[7], key = 3\n", "MAP pin 5 = d5id_led_q, key = 2\n",
       "MAP pin 15 = icarus_pins.d15id_spare, key = 1\n", "MAP state = state, key = 4\n"});
}

// verilator_pins.v: app_stateid is an output vector port (declared twice by
// Verilator, under TOP and under the design, with one code) that steps 0, 1,
// 2, 3, 0 at rising edges 5, 15, 25 and 35; count is an 8-bit register that
// counts the rising edges, edge n coming at (2n - 1) x 500003 ps.
TEST(ToolVerilatorMapping, BitsOfAVectorPortDriveTheNodes) {
  TRACEDRIVE_REQUIRE_TOOL("verilator", "verilator");
  TRACEDRIVE_REQUIRE_TOOL("make", "make");
  TRACEDRIVE_REQUIRE_TOOL("g++", "g++");
  TRACEDRIVE_REQUIRE_TOOL("ngspice", "ngspice");
  TempDir dir;
  makeVerilatorTrace(dir.path());
  ASSERT_FALSE(HasFailure());

  const std::int64_t half = 500003;
  auto edge = [&](std::int64_t n) { return (2 * n - 1) * half; };
  std::vector<Change> count2 = {{0, 0}};  // bit 2 of count: 1 while count % 8 >= 4
  for (std::int64_t n = 4; n <= 45; n += 4)
    count2.push_back({edge(n), static_cast<int>((n / 4) % 2)});
  const std::vector<MappedPin> pins = {
      {0, {{0, 0}, {edge(5), 1}, {edge(15), 0}, {edge(25), 1}, {edge(35), 0}}},
      {1, {{0, 0}, {edge(15), 1}, {edge(35), 0}}},
      {9, count2},
  };
  const std::vector<Change> state = {
      {0, 0}, {edge(5), 1}, {edge(15), 2}, {edge(25), 3}, {edge(35), 0}};
  expectMappedLevels(
      dir, "verilator_pins.vcd",
      {"--pin", "0=verilator_pins.app_stateid[0]", "--pin", "1=app_stateid[1]", "--pin",
       "9=TOP.verilator_pins.count[2]", "--vdd=1.8"},
      1.8, pins, state, kPowerLevels, 90 * half,
      {"MAP pin 0 = verilator_pins.app_stateid[0], key = ", "MAP pin 1 = app_stateid[1], key = ",
       "MAP pin 9 = TOP.verilator_pins.count[2], key = "});
}

}  // namespace
}  // namespace tracedrive::testing
