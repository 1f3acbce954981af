// SPDX-License-Identifier: MIT
// Netlists as a board uses them: the gnucap test bench run as written,
// several drivers in one board netlist, and more or fewer than 16 pins,
// each checked level by level against the trace in a real simulator.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/level_check.h"
#include "tests/ngspice_support.h"
#include "tests/test_support.h"
#include "tests/trace_levels.h"

namespace tracedrive::testing {
namespace {

namespace fs = std::filesystem;

struct Table {
  bool ok = false;
  std::string log;
  std::vector<std::string> heads;  // the printed columns after #Time
  std::vector<double> times;
  std::vector<std::vector<double>> values;
};

// Runs `netlist` (in `dir`) in gnucap -b and reads the table it prints; a
// row with fewer or more numbers than the heading names is no table.
Table runGnucapBench(const fs::path& dir, const std::string& netlist) {
  Table t;
  t.log = runCommand({"gnucap", "-b", netlist}, dir, true).output;
  GnucapTable shown = gnucapTable(t.log);
  t.heads = std::move(shown.heads);
  for (std::size_t i = 0; i < shown.times.size(); ++i) {
    if (shown.values[i].size() != t.heads.size()) return t;
    t.times.push_back(shown.times[i]);
    t.values.push_back(std::move(shown.values[i]));
  }
  t.ok = !t.times.empty() && t.log.find("need") == std::string::npos;
  return t;
}

std::vector<std::string> printed(int pins) {
  std::vector<std::string> heads;
  for (int n = 1; n <= pins; ++n) heads.push_back("v(" + std::to_string(n) + ")");
  heads.push_back("v(99)");
  return heads;
}

// Converts `vcd` into a --bench=gnucap test bench, runs it as written and
// checks every settled level of its table against the trace.
void expectGnucapLevels(const std::string& vcd, const std::vector<std::string>& extra, int pins,
                        int minimumHigh) {
  TempDir dir;
  writeFile(dir / "trace.vcd", vcd);
  std::vector<std::string> args = {"--bench=gnucap", "--stop=auto", "trace.vcd", "bench.cir", "tb"};
  args.insert(args.end(), extra.begin(), extra.end());
  CommandResult r = runTracedrive(args, dir.path());
  ASSERT_EQ(r.status, 0) << r.output.substr(0, 2000);
  const std::string netlist = readFile(dir / "bench.cir");
  std::istringstream lines(netlist);
  for (std::string line; std::getline(lines, line);) ASSERT_LE(line.size(), 200u) << line;

  Table t = runGnucapBench(dir.path(), "bench.cir");
  ASSERT_TRUE(t.ok) << t.log.substr(0, 3000);
  ASSERT_EQ(t.heads, printed(pins));
  const auto changes = traceChanges(vcd, pins);
  LevelCount n = expectSettledLevels(t.times, t.values, changes, pins, 0.01, "gnucap");
  EXPECT_GT(n.checked, static_cast<int>(t.times.size()));
  EXPECT_GE(n.high, minimumHigh);
}

// 1000 changes: pin 0 toggles every 10 us, pin 9 every 80 us, pin 10 (a
// 2-bit vector) and the state step every 400 us.
std::string thousandChanges() {
  std::string vcd =
      "$timescale 1 ns $end\n$scope module top $end\n"
      "$var wire 1 ! d0id_clk $end\n$var wire 1 ' d9id_slow $end\n"
      "$var wire 2 # d10id_bus [1:0] $end\n$var wire 2 $ app_stateid [1:0] $end\n"
      "$upscope $end\n$enddefinitions $end\n#0\n0!\n0'\nb0 #\nb0 $\n";
  int changes = 4;
  for (int k = 1; changes < 1000; ++k) {
    vcd += "#" + std::to_string(k * 10000) + "\n" + (k % 2 ? "1!\n" : "0!\n");
    ++changes;
    if (k % 8 == 0) {
      vcd += (k / 8 % 2 ? "1'\n" : "0'\n");
      ++changes;
    }
    if (k % 40 == 0) {
      const int step = k / 40;
      vcd +=
          "b" + std::string(step % 3 == 0 ? "0" : (step % 3 == 1 ? "11" : "10")) + " #\nb" +
          std::string(step % 4 == 0 ? "0" : (step % 4 == 1 ? "1" : (step % 4 == 2 ? "10" : "11"))) +
          " $\n";
      changes += 2;
    }
  }
  return vcd;
}

// A trace of `pins` pins and the state over `changes` steps of 20 us: at
// each step one pin picked at random (seeded, so always the same) toggles;
// every 16th step the state takes the next value of 0 … 3 instead.
std::string randomPins(int pins, int changes, unsigned seed) {
  std::string vcd = "$timescale 1 ns $end\n$scope module top $end\n";
  auto code = [](int c) { return "p" + std::to_string(c); };
  for (int p = 0; p < pins; ++p) {
    vcd += "$var wire 1 " + code(p) + " d" + std::to_string(p) + "id_pin $end\n";
  }
  vcd += "$var wire 2 st app_stateid [1:0] $end\n$upscope $end\n$enddefinitions $end\n#0\n";
  std::vector<int> level(static_cast<std::size_t>(pins), 0);
  for (int p = 0; p < pins; ++p) vcd += "0" + code(p) + "\n";
  vcd += "b0 st\n";
  std::mt19937 pick(seed);
  for (int k = 1; k <= changes; ++k) {
    vcd += "#" + std::to_string(k * 20000) + "\n";
    if (k % 16 == 0) {
      const int state = k / 16 % 4;
      vcd += std::string("b") + (state >= 2 ? "1" : "") + (state % 2 ? "1" : "0") + " st\n";
      continue;
    }
    const auto p = static_cast<std::size_t>(pick() % static_cast<std::uint32_t>(pins));
    level[p] ^= 1;
    vcd += std::to_string(level[p]) + code(static_cast<int>(p)) + "\n";
  }
  return vcd;
}

// Loads a driver's ports `first` … `first` + 15 and its power node `power`
// as the test bench does.
std::string boardLoads(int first, int power) {
  std::string text;
  for (int n = first; n < first + 16; ++n) {
    const std::string node = std::to_string(n);
    text += "R" + node + " " + node + " 0 300\nC" + node + " " + node + " 0 10n\n";
  }
  return text + "R" + std::to_string(power) + " " + std::to_string(power) + " 0 100\n";
}

class ToolTwoDrivers : public ::testing::TestWithParam<std::string> {};

// Two drivers of two traces, --subckt=mcu_a and --subckt=mcu_b, included
// into one board netlist: each port must carry its own trace's levels, so
// neither driver's models nor data files took the other's.
TEST_P(ToolTwoDrivers, OneBoardKeepsEachDriversLevels) {
  TRACEDRIVE_REQUIRE_TOOL("ngspice", "ngspice");
  TempDir dir;
  const std::string a = readFile(sourceDir() / "examples" / "blink" / "blink.vcd");
  const std::string b = randomPins(16, 90, 7);
  writeFile(dir / "a.vcd", a);
  writeFile(dir / "b.vcd", b);
  for (const char* name : {"mcu_a", "mcu_b"}) {
    const std::string trace = name == std::string("mcu_a") ? "a.vcd" : "b.vcd";
    CommandResult r = runTracedrive({"--form=" + GetParam(), std::string("--subckt=") + name, trace,
                                     std::string(name) + ".cir"},
                                    dir.path());
    ASSERT_EQ(r.status, 0) << r.output.substr(0, 2000);
  }
  const std::string netlistA = readFile(dir / "mcu_a.cir");
  ASSERT_NE(netlistA.find(".subckt mcu_a "), std::string::npos);
  ASSERT_NE(netlistA.find(".ends  mcu_a\n"), std::string::npos);
  if (GetParam() == "xspice") {
    // Both define the same model names, each inside its own subcircuit.
    ASSERT_NE(netlistA.find(".model pinsrc "), std::string::npos);
    ASSERT_NE(readFile(dir / "mcu_b.cir").find(".model pinsrc "), std::string::npos);
  }
  std::string board = "* board with two drivers\n.include mcu_a.cir\n.include mcu_b.cir\nXA";
  for (int n = 1; n <= 16; ++n) board += " " + std::to_string(n);
  board += " 98 0 mcu_a\nXB";
  for (int n = 21; n <= 36; ++n) board += " " + std::to_string(n);
  board += " 97 0 mcu_b\n" + boardLoads(1, 98) + boardLoads(21, 97) + ".TRAN 1US 1.81ms\n.END\n";

  std::vector<std::string> nodes;
  for (int n = 1; n <= 16; ++n) nodes.push_back(std::to_string(n));
  nodes.push_back("98");
  for (int n = 21; n <= 36; ++n) nodes.push_back(std::to_string(n));
  nodes.push_back("97");
  Waveforms run = simulateWaveforms(board, nodes, dir.path().string());
  ASSERT_TRUE(run.ok) << run.log.substr(0, 3000);
  std::vector<std::vector<double>> valuesA, valuesB;
  for (const std::vector<double>& row : run.values) {
    valuesA.emplace_back(row.begin(), row.begin() + 17);
    valuesB.emplace_back(row.begin() + 17, row.end());
  }
  LevelCount na = expectSettledLevels(run.times, valuesA, traceChanges(a, 16), 16, 0.01, "mcu_a");
  LevelCount nb = expectSettledLevels(run.times, valuesB, traceChanges(b, 16), 16, 0.01, "mcu_b");
  EXPECT_GE(na.high, 1000);
  EXPECT_GE(nb.high, 1000);
}

INSTANTIATE_TEST_SUITE_P(Forms, ToolTwoDrivers, ::testing::Values("pwl", "xspice"));

// --pins=48: 48 ports, loaded by the test bench, each carrying its pin's
// levels, in ngspice in both forms and in gnucap.
class ToolFortyEightPins : public ::testing::TestWithParam<std::string> {};

TEST_P(ToolFortyEightPins, EveryPortCarriesItsPin) {
  const std::string& target = GetParam();
  const bool gnucap = target == "gnucap";
  if (gnucap) {
    TRACEDRIVE_REQUIRE_TOOL("gnucap", "gnucap");
  } else {
    TRACEDRIVE_REQUIRE_TOOL("ngspice", "ngspice");
  }
  TempDir dir;
  const std::string vcd = randomPins(48, 100, 11);
  writeFile(dir / "trace.vcd", vcd);
  std::vector<std::string> args = {"--pins=48", "--stop=auto", "trace.vcd", "bench.cir", "tb"};
  args.push_back(gnucap ? "--bench=gnucap" : "--form=" + target);
  CommandResult r = runTracedrive(args, dir.path());
  ASSERT_EQ(r.status, 0) << r.output.substr(0, 2000);
  const std::string netlist = readFile(dir / "bench.cir");
  ASSERT_NE(netlist.find(" 47  48 998 999\n"), std::string::npos);
  ASSERT_NE(netlist.find("Rrld48 48 0 "), std::string::npos);
  EXPECT_EQ(netlist.find("Rrld49 "), std::string::npos);
  const auto changes = traceChanges(vcd, 48);
  LevelCount n;
  if (gnucap) {
    Table t = runGnucapBench(dir.path(), "bench.cir");
    ASSERT_TRUE(t.ok) << t.log.substr(0, 3000);
    ASSERT_EQ(t.heads, printed(48));
    n = expectSettledLevels(t.times, t.values, changes, 48, 0.01, "gnucap");
  } else {
    std::vector<std::string> nodes;
    for (int p = 1; p <= 48; ++p) nodes.push_back(std::to_string(p));
    nodes.push_back("99");
    Waveforms run = simulateWaveforms(netlist, nodes, dir.path().string());
    ASSERT_TRUE(run.ok) << run.log.substr(0, 3000);
    n = expectSettledLevels(run.times, run.values, changes, 48, 0.01, target);
  }
  EXPECT_GE(n.high, 1000);
  // Pins above 16 changed and were checked high somewhere.
  int highAbove16 = 0;
  for (int p = 16; p < 48; ++p) {
    for (const Change& c : changes[static_cast<std::size_t>(p)]) highAbove16 += c.value == 1;
  }
  EXPECT_GT(highAbove16, 10);
}

INSTANTIATE_TEST_SUITE_P(Targets, ToolFortyEightPins, ::testing::Values("pwl", "xspice", "gnucap"));

// --pins=1: one port, one load, two compare lines per declaration, and
// --pins=11: d1id_ never takes a d10id_ wire.
TEST(Pins, OnePinAndPatternsThatEndInId) {
  TempDir dir;
  writeFile(dir / "trace.vcd",
            "$timescale 1 ns $end\n$scope module top $end\n"
            "$var wire 1 ! d0id_a $end\n$var wire 1 % d10id_b $end\n"
            "$upscope $end\n$enddefinitions $end\n#0\n0!\n0%\n#1000\n1!\n1%\n#2000\n");
  CommandResult one = runTracedrive({"--pins=1", "trace.vcd", "one.cir", "tb"}, dir.path());
  ASSERT_EQ(one.status, 0) << one.output;
  EXPECT_EQ(one.output.substr(0, one.output.find("\nD0")),
            "TIMESCALE == 1 [ns]\n"
            "VAR compare [d0id_a] to [d0id_], key=[!]\n"
            "MATCH!!!, key = !\n"
            "VAR compare [d0id_a] to [app_stateid], key=[!]\n"
            "VAR compare [d10id_b] to [d0id_], key=[%]\n"
            "VAR compare [d10id_b] to [app_stateid], key=[%]\n");
  EXPECT_NE(one.output.find("\nPin 0  samples = 2\n"), std::string::npos) << one.output;
  EXPECT_EQ(one.output.find("Pin 1 "), std::string::npos) << one.output;
  const std::string netlist = readFile(dir / "one.cir");
  EXPECT_NE(netlist.find("Xatsmega  1  99 0 atmegadriver\n* TESTING..\nRrld1 1 0 300.000000\n"
                         "Ccld1 1 0 0.00000001\n* TESTING..\nRrld99 99 0 100.000000\n"
                         ".subckt atmegadriver  1 998 999\n"),
            std::string::npos)
      << netlist;
  EXPECT_EQ(netlist.find("Rrld2 "), std::string::npos);

  CommandResult eleven = runTracedrive({"--pins=11", "trace.vcd", "eleven.cir"}, dir.path());
  ASSERT_EQ(eleven.status, 0) << eleven.output;
  EXPECT_NE(eleven.output.find("\nPin 1  samples = 0\n"), std::string::npos);
  EXPECT_NE(eleven.output.find("\nPin 10  samples = 2\n"), std::string::npos);
  EXPECT_NE(readFile(dir / "eleven.cir").find("VPin10  110  0 PWL("), std::string::npos);
}

TEST(Pins, NamedPinsAndTheStateFollowThePinCount) {
  TempDir dir;
  writeFile(dir / "trace.vcd",
            "$timescale 1 ns $end\n$scope module top $end\n"
            "$var wire 1 ! led $end\n$var wire 2 # mode $end\n"
            "$upscope $end\n$enddefinitions $end\n#0\n0!\nb1 #\n#1000\n1!\nb10 #\n#2000\n");
  // --state and --pin before --pins: the state still takes the channel after pin 39.
  CommandResult r = runTracedrive(
      {"--state=mode", "--pin", "39=led", "--pins=40", "trace.vcd", "out.cir"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("MAP pin 39 = led, key = !\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("MAP state = mode, key = #\n"), std::string::npos) << r.output;
  const std::string netlist = readFile(dir / "out.cir");
  EXPECT_NE(netlist.find("VPin39  139  0 PWL("), std::string::npos);
  EXPECT_NE(netlist.find("Vpowersense_16_17 998 999 PWL(0.0000000000 0.050000  "),
            std::string::npos)
      << netlist;

  CommandResult refused =
      runTracedrive({"--pins=48", "--pin", "48=x", "trace.vcd", "out.cir"}, dir.path());
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.output.substr(0, refused.output.find('\n')),
            "Error, bad value for --pin: 48=x");
}

TEST(ToolGnucapBench, ExampleRunsAsWritten) {
  TRACEDRIVE_REQUIRE_TOOL("gnucap", "gnucap");
  expectGnucapLevels(readFile(sourceDir() / "examples" / "blink" / "blink.vcd"), {}, 16, 1000);
}

TEST(ToolGnucapBench, ThousandChangesRunAsWritten) {
  TRACEDRIVE_REQUIRE_TOOL("gnucap", "gnucap");
  const std::string vcd = thousandChanges();
  // Without the wrap gnucap would cut pin 0's source short.
  ASSERT_GT(vcd.size(), 4096u);
  expectGnucapLevels(vcd, {}, 16, 1000);
}

}  // namespace
}  // namespace tracedrive::testing
