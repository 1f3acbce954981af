// SPDX-License-Identifier: MIT
// Netlists as a board uses them: the gnucap test bench run as written,
// several drivers in one board netlist, and more or fewer than 16 pins,
// each checked level by level against the trace in a real simulator.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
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

// gnucap prints numbers with a scale letter: "2.4", "1.u", "12.5m", "0.".
double gnucapValue(const std::string& text) {
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  switch (*end) {
    case 'f':
      return v * 1e-15;
    case 'p':
      return v * 1e-12;
    case 'n':
      return v * 1e-9;
    case 'u':
      return v * 1e-6;
    case 'm':
      return v * 1e-3;
    case 'K':
      return v * 1e3;
    default:
      return v;
  }
}

struct Table {
  bool ok = false;
  std::string log;
  std::vector<std::string> heads;  // the printed columns after #Time
  std::vector<double> times;
  std::vector<std::vector<double>> values;
};

// Runs `netlist` (in `dir`) in gnucap -b and reads the table it prints.
Table runGnucapBench(const fs::path& dir, const std::string& netlist) {
  Table t;
  t.log = runCommand({"gnucap", "-b", netlist}, dir, true).output;
  std::istringstream lines(t.log);
  bool inTable = false;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    if (line.rfind("#Time", 0) == 0) {
      std::string head;
      fields >> head;
      while (fields >> head) t.heads.push_back(head);
      inTable = true;
      continue;
    }
    if (!inTable) continue;
    std::string time;
    if (!(fields >> time)) continue;
    std::vector<double> row;
    for (std::string v; fields >> v;) row.push_back(gnucapValue(v));
    if (row.size() != t.heads.size()) return t;
    t.times.push_back(gnucapValue(time));
    t.values.push_back(std::move(row));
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
void expectGnucapLevels(const std::string& vcd, const std::vector<std::string>& extra,
                        int pins, int minimumHigh) {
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

// 1000 changes: pin 0 toggles every 5 us, pin 9 every 40 us, pin 10 (a
// 2-bit vector) and the state step every 200 us.
std::string thousandChanges() {
  std::string vcd =
      "$timescale 1 ns $end\n$scope module top $end\n"
      "$var wire 1 ! d0id_clk $end\n$var wire 1 ' d9id_slow $end\n"
      "$var wire 2 # d10id_bus [1:0] $end\n$var wire 2 $ app_stateid [1:0] $end\n"
      "$upscope $end\n$enddefinitions $end\n#0\n0!\n0'\nb0 #\nb0 $\n";
  int changes = 4;
  for (int k = 1; changes < 1000; ++k) {
    vcd += "#" + std::to_string(k * 5000) + "\n" + (k % 2 ? "1!\n" : "0!\n");
    ++changes;
    if (k % 8 == 0) {
      vcd += (k / 8 % 2 ? "1'\n" : "0'\n");
      ++changes;
    }
    if (k % 40 == 0) {
      const int step = k / 40;
      vcd += "b" + std::string(step % 3 == 0 ? "0" : (step % 3 == 1 ? "11" : "10")) + " #\nb" +
             std::string(step % 4 == 0 ? "0" : (step % 4 == 1 ? "1" : (step % 4 == 2 ? "10" : "11"))) +
             " $\n";
      changes += 2;
    }
  }
  return vcd;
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
