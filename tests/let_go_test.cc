// SPDX-License-Identifier: MIT
// Pins that let go, on a board. Each design under tests/sim/ whose pins let
// go is run in its simulator, converted without the test bench, and the
// driver is included in a board netlist of its own: a 10 kOhm pull-up to
// 3.3 V and 10 pF on every pin. ngspice (both forms) and gnucap (the PWL
// form) simulate it, and at the middle of every stretch longer than 10 us
// the pin's node must show what the design's schedule says:
//   let go     within 10 mV of 3.3 V (the pull-up through the open switch)
//   driving 0  at most 0.1 V
//   driving 1  within 1 % of 3.2 V divided against the pull-up
// Two open-drain pins wired to one pull-up (an I2C bus) give a low node
// wherever either pulls low. A tri-state pin's node is also held to its
// closed form at every simulated time point, released stretches included,
// and the event form's text of a switched pin is checked here too.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/exact_solution.h"
#include "tests/ngspice_support.h"
#include "tests/sim_traces.h"
#include "tests/test_support.h"

namespace tracedrive::testing {
namespace {

namespace fs = std::filesystem;

constexpr double kSupply = 3.3;
constexpr double kPullUp = 10e3;
constexpr double kHigh = 3.2;
constexpr double kRout = 100;
// A pin driving 1 against the pull-up: 3.2 V plus the pull-up's share of 0.1 V.
constexpr double kDividedHigh = kHigh + (kSupply - kHigh) * kRout / (kRout + kPullUp);
constexpr double kTraceEnd = 140e-6;
constexpr double kBoardCapacitance = 10e-12;
// Largest difference between a simulated node and its closed form.
constexpr double kExactTolerance = 0.02;

enum class State { kLetGo, kLow, kHigh };

// A stretch of a pin's schedule, in microseconds.
struct Stretch {
  double fromUs, toUs;
  State state;
};

struct PinExpect {
  int pin;
  std::vector<Stretch> stretches;
};

enum class Design { kIcarus, kGhdl, kSystemC };
enum class Engine { kNgspice, kGnucap };

struct BoardCase {
  std::string name;
  Design design;
  std::string form;  // "pwl" or "xspice"
  Engine engine;
  std::vector<std::string> options;
  bool wiredPair;  // pins 2 and 3 share one node and one pull-up
  std::vector<PinExpect> expect;
};

void PrintTo(const BoardCase& c, std::ostream* os) { *os << c.name; }

constexpr State R = State::kLetGo, L = State::kLow, H = State::kHigh;

// Pin 0 of every design: z from the start, 1 at 20, 0 at 40, z at 60, 0 at
// 80, z at 100, 1 at 120.
const std::vector<Stretch> kTriState = {{0, 20, R},   {20, 40, H},   {40, 60, L},  {60, 80, R},
                                        {80, 100, L}, {100, 120, R}, {120, 140, H}};
// Icarus pin 1: portb[1] enabled by ddrb[1].
const std::vector<Stretch> kDirection = {{0, 30, R},  {30, 50, H},  {50, 70, L},
                                         {70, 90, R}, {90, 110, R}, {110, 140, H}};
// Icarus pins 2 and 3, open drain, each on its own pull-up, then wired.
const std::vector<Stretch> kSda = {
    {0, 20, R}, {20, 60, L}, {60, 100, R}, {100, 120, L}, {120, 140, R}};
const std::vector<Stretch> kScl = {
    {0, 40, R}, {40, 80, L}, {80, 100, R}, {100, 120, L}, {120, 140, R}};
// Wired: sda alone, both, scl alone pull low; then neither, then both.
const std::vector<Stretch> kWired = {{0, 20, R},   {20, 40, L},   {40, 60, L},  {60, 80, L},
                                     {80, 100, R}, {100, 120, L}, {120, 140, R}};

const std::vector<std::string> kIcarusOptions = {
    "--z=float",        "--pin", "1=portb[1]", "--enable", "1=ddrb[1]",
    "--open-drain=2,3", "--pin", "2=d2id_sda", "--pin",    "3=d3id_scl"};
const std::vector<std::string> kGhdlOptions = {"--z=float", "--pin", "0=d0id_pin", "--pin",
                                               "4=dbus[2]"};
const std::vector<std::string> kSystemCOptions = {"--z=float"};

std::vector<BoardCase> boardCases() {
  std::vector<BoardCase> cases;
  const std::vector<PinExpect> icarus = {{0, kTriState}, {1, kDirection}, {2, kSda}, {3, kScl}};
  const std::vector<PinExpect> ghdl = {{0, kTriState}, {4, kTriState}};
  const std::vector<PinExpect> systemc = {{0, kTriState}};
  struct Run {
    const char* suffix;
    std::string form;
    Engine engine;
  };
  for (const Run& run : {Run{"pwl_ngspice", "pwl", Engine::kNgspice},
                         Run{"xspice_ngspice", "xspice", Engine::kNgspice},
                         Run{"pwl_gnucap", "pwl", Engine::kGnucap}}) {
    const std::string s = run.suffix;
    cases.push_back(
        {"icarus_" + s, Design::kIcarus, run.form, run.engine, kIcarusOptions, false, icarus});
    cases.push_back({"icarus_i2c_" + s,
                     Design::kIcarus,
                     run.form,
                     run.engine,
                     kIcarusOptions,
                     true,
                     {{2, kWired}}});
    cases.push_back({"ghdl_" + s, Design::kGhdl, run.form, run.engine, kGhdlOptions, false, ghdl});
    cases.push_back(
        {"systemc_" + s, Design::kSystemC, run.form, run.engine, kSystemCOptions, false, systemc});
  }
  return cases;
}

// The board node of pin p.
std::string node(int pin, bool wiredPair) {
  if (wiredPair && pin == 3) pin = 2;
  return "b" + std::to_string(pin + 1);
}

// The board: the driver's subcircuit from driver.cir, a pull-up and a
// capacitor on every pin node, and an analysis over the trace.
std::string boardNetlist(bool wiredPair, const std::string& printLine,
                         const std::string& stop = "140U") {
  std::string n =
      "* board: a 10 kOhm pull-up to 3.3 V and 10 pF on every pin\n"
      ".include driver.cir\n"
      "Vsupply vdd 0 DC 3.3\n"
      "Xdriver";
  for (int p = 0; p < 16; ++p) n += " " + node(p, wiredPair);
  n += " sense 0 atmegadriver\n";
  for (int p = 0; p < 16; ++p) {
    if (wiredPair && p == 3) continue;
    const std::string b = node(p, wiredPair);
    n += "Rpu" + b + " " + b + " vdd 10k\nC" + b + " " + b + " 0 10p\n";
  }
  n += printLine;
  n += ".TRAN 0.1U " + stop + "\n.END\n";
  return n;
}

// Runs the board in gnucap, reading back every printed time point.
Waveforms runGnucapBoard(const fs::path& dir, bool wiredPair, const std::vector<std::string>& nodes,
                         const std::string& stop = "140U") {
  std::string print = ".print tran";
  for (const std::string& n : nodes) print += " v(" + n + ")";
  writeFile(dir / "board.cir", boardNetlist(wiredPair, print + "\n", stop));
  Waveforms run;
  run.log = runCommand({"gnucap", "-b", "board.cir"}, dir, true).output;
  GnucapTable printed = gnucapTable(run.log);
  for (std::size_t i = 0; i < printed.times.size(); ++i) {
    if (printed.values[i].size() != nodes.size()) continue;
    run.times.push_back(printed.times[i]);
    run.values.push_back(std::move(printed.values[i]));
  }
  run.ok = run.times.size() > 100 && run.log.find("error") == std::string::npos &&
           run.log.find("need") == std::string::npos;
  return run;
}

// The data file a netlist line `.model <model> d_source(input_file="...")` names.
std::string dataFileOf(const std::string& netlist, const std::string& model) {
  const std::string head = ".model " + model + " d_source(input_file=\"";
  const std::size_t at = netlist.find(head);
  if (at == std::string::npos) return {};
  const std::size_t from = at + head.size();
  return netlist.substr(from, netlist.find('"', from) - from);
}

// The event form of an open-drain pin beside a pin that always drives: one
// d_source with the enable's column after the levels, its own 0-1 V bridge,
// and the switch; the level column of the open-drain pin stays at 0.
TEST(LetGoEventForm, EnableIsOneMoreColumn) {
  TempDir dir;
  writeFile(dir / "in.vcd",
            "$timescale 1 ns $end\n$scope module top $end\n$var reg 1 ! sda $end\n"
            "$var reg 1 \" led $end\n$upscope $end\n$enddefinitions $end\n"
            "#0\n1!\n0\"\n#1000\n0!\n#2000\n1\"\n#3000\n1!\n#4000\n");
  CommandResult r = runTracedrive(
      {"--form=xspice", "--open-drain=0", "--pin", "0=sda", "--pin", "1=led", "in.vcd", "out.cir"},
      dir.path());
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string netlist = readFile(dir / "out.cir");
  const std::string body = netlist.substr(netlist.find("Apins "));
  const std::string pins = dataFileOf(netlist, "pinsrc");
  EXPECT_EQ(body.substr(0, body.find(".model pinsrc")), "Apins [dpin0 dpin1 den0] pinsrc\n");
  const std::string devices = body.substr(body.find("\nApindac") + 1);
  EXPECT_EQ(devices,
            "Apindac [dpin0 dpin1] [100 101] pindac\n"
            ".model pindac dac_bridge(out_low=0 out_high=3.200000 t_rise=1e-08 t_fall=1e-08)\n"
            "Aendac [den0] [en0] endac\n"
            ".model endac dac_bridge(out_low=0 out_high=1.000000 t_rise=1e-10 t_fall=1e-10)\n"
            "Rr0 100 sw0 100.000000\n"
            "S0 sw0 1 en0 0 pinswitch\n"
            "Rr1 101 2 100.000000\n"
            ".model pinswitch sw(vt=0.5 vh=0.1 ron=1m roff=1e+09)\n"
            "Rpowerload 998 999 125.000000\n"
            "* Vpowersense represents the processor mode\n"
            ".ends  atmegadriver\n");
  EXPECT_EQ(readFile(pins),
            "* time(s)     pin0 pin1 en0   (a row starts the ramps to its states)\n"
            "0.0000000000 0s 0s 0s\n"
            "0.0000009999 0s 0s 1s\n"
            "0.0000019900 0s 1s 1s\n"
            "0.0000029999 0s 1s 0s\n");
}

class ToolBoard : public ::testing::TestWithParam<BoardCase> {};

TEST_P(ToolBoard, PinsShowTheirScheduleAgainstAPullUp) {
  const BoardCase& c = GetParam();
  switch (c.design) {
    case Design::kIcarus:
      TRACEDRIVE_REQUIRE_TOOL("iverilog", "iverilog");
      break;
    case Design::kGhdl:
      TRACEDRIVE_REQUIRE_TOOL("ghdl", "ghdl");
      break;
    case Design::kSystemC:
      TRACEDRIVE_REQUIRE(fs::exists("/usr/include/systemc.h"), "SystemC",
                         "install the Debian package libsystemc-dev");
      break;
  }
  if (c.engine == Engine::kNgspice) {
    TRACEDRIVE_REQUIRE_TOOL("ngspice", "ngspice");
  } else {
    TRACEDRIVE_REQUIRE_TOOL("gnucap", "gnucap");
  }
  TempDir dir;
  std::string trace;
  switch (c.design) {
    case Design::kIcarus:
      makeIcarusLetGoTrace(dir.path());
      trace = "icarus_letgo.vcd";
      break;
    case Design::kGhdl:
      makeGhdlLetGoTrace(dir.path());
      trace = "ghdl_letgo.vcd";
      break;
    case Design::kSystemC:
      makeSystemCLetGoTrace(dir.path());
      trace = "systemc_letgo.vcd";
      break;
  }
  ASSERT_FALSE(HasFailure());
  std::vector<std::string> args = c.options;
  args.insert(args.end(), {"--form=" + c.form, trace, "driver.cir"});
  CommandResult r = runTracedrive(args, dir.path());
  ASSERT_EQ(r.status, 0) << r.output;

  std::vector<std::string> nodes;
  for (const PinExpect& e : c.expect) nodes.push_back(node(e.pin, c.wiredPair));
  Waveforms run;
  if (c.engine == Engine::kNgspice) {
    run = simulateWaveforms(boardNetlist(c.wiredPair, ""), nodes, dir.path().string());
  } else {
    run = runGnucapBoard(dir.path(), c.wiredPair, nodes);
  }
  ASSERT_TRUE(run.ok) << run.log.substr(0, 4000);
  ASSERT_GE(run.times.back(), kTraceEnd * 0.999);

  int checked = 0;
  for (std::size_t k = 0; k < c.expect.size(); ++k) {
    for (const Stretch& s : c.expect[k].stretches) {
      if (s.toUs - s.fromUs <= 10) continue;
      const double t = (s.fromUs + s.toUs) / 2 * 1e-6;
      const double v = valuesAt(run, t)[k];
      const std::string where = "pin " + std::to_string(c.expect[k].pin) + " at " +
                                std::to_string((s.fromUs + s.toUs) / 2) + " us";
      switch (s.state) {
        case State::kLetGo:
          EXPECT_NEAR(v, kSupply, 0.010) << where << " (let go)";
          break;
        case State::kLow:
          EXPECT_LE(v, 0.1) << where << " (driving 0)";
          break;
        case State::kHigh:
          EXPECT_NEAR(v, kDividedHigh, 0.01 * kDividedHigh) << where << " (driving 1)";
          break;
      }
      ++checked;
    }
  }
  EXPECT_GT(checked, 0);
}

INSTANTIATE_TEST_SUITE_P(, ToolBoard, ::testing::ValuesIn(boardCases()),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// The exact answer on the board: a pin whose switch opens and closes, held
// to the closed form of tests/exact_solution.h with its released stretches.

// A tri-state pin under --z=float: z from the start, 1 at 10 us, 0 at 20 us,
// z at 30 us, 1 at 40 us; the trace ends at 50 us.
const std::string kTriStateTrace =
    "$timescale 1 ns $end\n$scope module top $end\n$var wire 1 ! d0id_pad $end\n"
    "$upscope $end\n$enddefinitions $end\n"
    "#0\nz!\n#10000\n1!\n#20000\n0!\n#30000\nz!\n#40000\n1!\n#50000\n";

struct ExactCase {
  std::string name;
  std::string form;
  Engine engine;
  double roff;
};

void PrintTo(const ExactCase& c, std::ostream* os) { *os << c.name; }

class ToolBoardExact : public ::testing::TestWithParam<ExactCase> {};

// The pin's node against its closed form at every time point the simulator
// took. The source (rise 10 ns) is at 3.2 V up to 20 us less 10 ns, ramps to
// 0 V by 20 us, and to 3.2 V over the 10 ns before 40 us, while the switch is
// still open; the switch closes at 10 us and 40 us and opens at 30 us, the
// changes themselves. Released, the node follows its pull-up through --roff:
// with 10 MOhm it settles 3.3 mV short of 3.3 V. The analysis' step is at
// most 10 ns, a tenth of the released node's time constant (10 kOhm and
// 10 pF).
TEST_P(ToolBoardExact, ReleasedNodeFollowsItsPullUpThroughRoff) {
  const ExactCase& c = GetParam();
  if (c.engine == Engine::kNgspice) {
    TRACEDRIVE_REQUIRE_TOOL("ngspice", "ngspice");
  } else {
    TRACEDRIVE_REQUIRE_TOOL("gnucap", "gnucap");
  }
  TempDir dir;
  writeFile(dir / "pad.vcd", kTriStateTrace);
  char roff[32];
  std::snprintf(roff, sizeof roff, "--roff=%g", c.roff);
  CommandResult r =
      runTracedrive({"--z=float", roff, "--form=" + c.form, "pad.vcd", "driver.cir"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.output;
  const double us = 1e-6, ns = 1e-9;
  RcLoad board;
  board.series = kRout + 1e-3;  // and the closed switch's 1 mOhm
  board.load = std::numeric_limits<double>::infinity();
  board.capacitance = kBoardCapacitance;
  board.pull = kPullUp;
  board.pullLevel = kSupply;
  board.released = {{0.0, 10 * us}, {30 * us, 40 * us}};
  board.releasedSeries = kRout + c.roff;
  const RcResponse exact({{10 * us, 3.2},
                          {20 * us - 10 * ns, 3.2},
                          {20 * us, 0.0},
                          {40 * us - 10 * ns, 0.0},
                          {40 * us, 3.2}},
                         board);
  Waveforms run;
  if (c.engine == Engine::kNgspice) {
    run = simulateWaveforms(boardNetlist(false, "", "50U 0 10N"), {"b1"}, dir.path().string());
  } else {
    run = runGnucapBoard(dir.path(), false, {"b1"}, "50U 0 10N");
  }
  ASSERT_TRUE(run.ok) << run.log.substr(0, 4000);
  ASSERT_GT(run.times.size(), 100u);
  // Where the driven node moves within a few nanoseconds (1 ns time
  // constant), a simulator's step puts it a step early or late: the
  // comparison leaves out the 50 ns after each switch instant and level
  // corner, and the 20 ns before the driven ramp at 20 us. Up to half a
  // nanosecond before a switch instant the node is still compared, so a
  // switch that flips early (a nanosecond makes 0.06 V) fails.
  const std::vector<double> switches = {10 * us, 30 * us, 40 * us};
  double worst = 0.0, worstAt = 0.0;
  for (std::size_t i = 0; i < run.times.size(); ++i) {
    const double t = run.times[i];
    if (std::ranges::any_of(switches,
                            [&](double b) { return t > b - 0.5 * ns && t < b + 50 * ns; }) ||
        (t > 20 * us - 20 * ns && t < 20 * us + 50 * ns)) {
      continue;
    }
    const double d = std::fabs(run.values[i][0] - exact.at(run.times[i]));
    if (d > worst) {
      worst = d;
      worstAt = run.times[i];
    }
  }
  std::printf("[ exact ] %s: largest difference %.4f V at %.9f s\n", c.name.c_str(), worst,
              worstAt);
  EXPECT_LT(worst, kExactTolerance) << "at " << worstAt << " s";
  // The released levels themselves, where the node has settled.
  const double released = kSupply - kSupply * kPullUp / (kPullUp + kRout + c.roff);
  EXPECT_NEAR(valuesAt(run, 9 * us)[0], exact.at(9 * us), 1e-4);
  EXPECT_NEAR(exact.at(9 * us), kSupply - (kSupply - 3.2) * kPullUp / (kPullUp + kRout + c.roff),
              1e-6);
  EXPECT_NEAR(valuesAt(run, 39 * us)[0], released, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(
    , ToolBoardExact,
    ::testing::Values(ExactCase{"pwl_ngspice_1g", "pwl", Engine::kNgspice, 1e9},
                      ExactCase{"pwl_ngspice_10meg", "pwl", Engine::kNgspice, 1e7},
                      ExactCase{"xspice_ngspice_10meg", "xspice", Engine::kNgspice, 1e7},
                      ExactCase{"pwl_gnucap_10meg", "pwl", Engine::kGnucap, 1e7}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tracedrive::testing
