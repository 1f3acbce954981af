// SPDX-License-Identifier: MIT
// Pins driven by IBIS models, simulated in ngspice in both forms and held
// to the IBIS data itself: each waveform's table into its own fixture, the
// settled levels the V-I tables give into 300 ohm (found here by a
// bisection of their literal data), the corners' edges, and a
// transistor-level buffer that the project's own script extracts an IBIS
// file from.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/ngspice_support.h"
#include "tests/test_support.h"

namespace tracedrive::testing {
namespace {

constexpr double kVcc = 3.3;

const char* const kForms[] = {"--form=pwl", "--form=xspice"};

// A trace of `pins` one-bit pins named d<k>id_, each holding `levels[k]`
// from 0 and changing at `changes` (time in ps, pin, value).
struct Change {
  long ps;
  int pin;
  int value;
};

std::string traceOf(const std::vector<int>& levels, const std::vector<Change>& changes,
                    long endPs) {
  std::string t = "$timescale 1ps $end\n$scope module top $end\n";
  for (std::size_t k = 0; k < levels.size(); ++k) {
    t += "$var wire 1 " + std::string(1, static_cast<char>('!' + k)) + " d" + std::to_string(k) +
         "id_ $end\n";
  }
  t += "$upscope $end\n$enddefinitions $end\n#0\n";
  for (std::size_t k = 0; k < levels.size(); ++k) {
    t += std::to_string(levels[k]) + std::string(1, static_cast<char>('!' + k)) + "\n";
  }
  for (const Change& c : changes) {
    t += "#" + std::to_string(c.ps) + "\n" + std::to_string(c.value) +
         std::string(1, static_cast<char>('!' + c.pin)) + "\n";
  }
  return t + "#" + std::to_string(endPs) + "\n";
}

// Converts `trace` with `options` in `dir` and simulates the subcircuit's
// ports 1..pins with `load` (netlist lines on nodes p1, p2, ...) up to
// `stop`, returning v(p1), v(p2), ... at every time point.
Waveforms simulateIbis(const TempDir& dir, const std::string& trace, int pins,
                       std::vector<std::string> options, const std::string& load, double stop) {
  writeFile(dir / "in.vcd", trace);
  options.push_back("--pins=" + std::to_string(pins));
  options.push_back("in.vcd");
  options.push_back("drive.cir");
  const CommandResult r = runTracedrive(options, dir.path());
  EXPECT_EQ(r.status, 0) << r.output;
  std::string net = "* IBIS pins\n.include drive.cir\nX1";
  std::vector<std::string> nodes;
  for (int p = 1; p <= pins; ++p) {
    net += " p" + std::to_string(p);
    nodes.push_back("p" + std::to_string(p));
  }
  std::ostringstream tran;
  tran << ".tran 10p " << stop << " 0 10p\n";
  net += " 998 999 atmegadriver\nRsense 998 0 1k\nRsense2 999 0 1k\n" + load +
         ".options minbreak=1e-30\n" + tran.str() + ".END\n";
  return simulateWaveforms(net, nodes, dir.path().string());
}

// The first time after `from` at which column `k` of `run` crosses `level`.
double crossing(const Waveforms& run, std::size_t k, double level, double from) {
  for (std::size_t i = 1; i < run.times.size(); ++i) {
    if (run.times[i] <= from) continue;
    const double a = run.values[i - 1][k] - level, b = run.values[i][k] - level;
    if ((a < 0) != (b < 0) || b == 0) {
      const double f = a / (a - b);
      return run.times[i - 1] + f * (run.times[i] - run.times[i - 1]);
    }
  }
  return NAN;
}

// ---------------------------------------------------------------------------
// The settled levels and the corners' edges, from a hand-made file.

// A 25 ohm pull-up and a 20 ohm pull-down (min: 22 and 27.5 ohm, max: 18.33
// and 22.92 ohm), clamps that conduct beyond 0.5 V, and a ramp model whose
// 20-80 % time is 0.6 ns typ, 0.8 ns min, 0.4 ns max.
constexpr const char* kCornersIbs =
    "[IBIS Ver] 4.2\n[Component] CORNERS\n"
    "[Pin] signal_name model_name\n1 A buf\n2 B ramped\n"
    "[Model] buf\nModel_type Output\nC_comp 0.5pF 0.4pF 0.6pF\n"
    "[Voltage Range] 3.3 3.0 3.6\n"
    "[Pulldown]\n-3.3 -165mA -150mA -180mA\n0 0 0 0\n6.6 330mA 300mA 360mA\n"
    "[Pullup]\n-3.3 132mA 120mA 144mA\n0 0 0 0\n6.6 -264mA -240mA -288mA\n"
    "[GND Clamp]\n-3.3 -1.0A NA NA\n-0.8 -50mA NA NA\n-0.5 0 NA NA\n3.3 0 NA NA\n"
    "[POWER Clamp]\n-3.3 1.0A NA NA\n-0.8 50mA NA NA\n-0.5 0 NA NA\n3.3 0 NA NA\n"
    "[Ramp]\ndV/dt_r 1.32/0.6n 1.2/0.8n 1.5/0.4n\ndV/dt_f 1.32/0.6n 1.2/0.8n 1.5/0.4n\nR_load = 50\n"
    "[Model] ramped\nModel_type Output\nC_comp 0\n[Voltage Range] 3.3 3.0 3.6\n"
    "[Pulldown]\n-3.3 -165mA -150mA -180mA\n0 0 0 0\n6.6 330mA 300mA 360mA\n"
    "[Pullup]\n-3.3 132mA 120mA 144mA\n0 0 0 0\n6.6 -264mA -240mA -288mA\n"
    "[Ramp]\ndV/dt_r 1.32/0.6n 1.2/0.8n 1.5/0.4n\ndV/dt_f 1.32/0.6n 1.2/0.8n 1.5/0.4n\nR_load = 50\n"
    "[End]\n";

// The same tables, here as the test's own data: {V, typ, min, max}.
struct Row {
  double v, i[3];
};
const Row kPulldown[] = {{-3.3, {-0.165, -0.150, -0.180}}, {0, {0, 0, 0}}, {6.6, {0.33, 0.30, 0.36}}};
const Row kPullup[] = {{-3.3, {0.132, 0.120, 0.144}}, {0, {0, 0, 0}}, {6.6, {-0.264, -0.240, -0.288}}};
const Row kGndClamp[] = {{-3.3, {-1, -1, -1}}, {-0.8, {-0.05, -0.05, -0.05}}, {-0.5, {0, 0, 0}}, {3.3, {0, 0, 0}}};
const Row kPowerClamp[] = {{-3.3, {1, 1, 1}}, {-0.8, {0.05, 0.05, 0.05}}, {-0.5, {0, 0, 0}}, {3.3, {0, 0, 0}}};
const double kSupply[] = {3.3, 3.0, 3.6};

template <std::size_t N>
double lookUp(const Row (&table)[N], double v, int corner) {
  if (v <= table[0].v) return table[0].i[corner];
  for (std::size_t k = 1; k < N; ++k) {
    if (v <= table[k].v) {
      const double f = (v - table[k - 1].v) / (table[k].v - table[k - 1].v);
      return table[k - 1].i[corner] + f * (table[k].i[corner] - table[k - 1].i[corner]);
    }
  }
  return table[N - 1].i[corner];
}

// The die voltage where the buffer (high: pull-up on, else pull-down on,
// both clamps always) and 300 ohm to `vLoad` carry no net current.
double settledLevel(bool high, double vLoad, int corner) {
  const double vcc = kSupply[corner];
  auto net = [&](double v) {
    const double buffer = (high ? lookUp(kPullup, vcc - v, corner) : lookUp(kPulldown, v, corner)) +
                          lookUp(kGndClamp, v, corner) + lookUp(kPowerClamp, vcc - v, corner);
    return (vLoad - v) / 300.0 - buffer;
  };
  double lo = -10, hi = 20;
  for (int k = 0; k < 100; ++k) {
    const double mid = 0.5 * (lo + hi);
    (net(mid) > 0 ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}

TEST(ToolIbisLevels, SettledLevelsSolveTheTablesAndCornersMoveThem) {
  TRACEDRIVE_REQUIRE_TOOL("ngspice", "ngspice");
  struct Corner {
    const char* name;
    int column;
    double halfRise;  // the ramp's 50 % point: half of its 20-80 % time / 0.6
  };
  const Corner corners[] = {{"typ", 0, 0.5e-9}, {"min", 1, 0.4e-9 / 0.6}, {"max", 2, 0.2e-9 / 0.6}};
  // Pins 0-2 are model buf (a [Pin] A each), pin 3 model ramped, rising at 10 ns.
  const std::string trace = traceOf({1, 0, 1, 0}, {{10000, 3, 1}}, 30000);
  double highs[3] = {};
  for (const Corner& c : corners) {
    const double vcc = kSupply[c.column];
    std::ostringstream load;
    load << "R1 p1 0 300\nR2 p2 vs 300\nVs vs 0 " << vcc << "\nR3 p3 v5 300\nV5 v5 0 5\n"
         << "R4 p4 0 50\n";
    for (const char* form : kForms) {
      TempDir dir;
      writeFile(dir / "corners.ibs", kCornersIbs);
      const Waveforms run = simulateIbis(
          dir, trace, 4,
          {form, "--ibis=corners.ibs", "--ibis-pin", "0=1", "--ibis-pin", "1=A", "--ibis-pin",
           "2=1", "--ibis-pin", "3=B", std::string("--ibis-corner=") + c.name},
          load.str(), 30e-9);
      ASSERT_TRUE(run.ok) << run.log;
      const std::vector<double> end = valuesAt(run, 29e-9);
      const double expected[] = {settledLevel(true, 0, c.column), settledLevel(false, vcc, c.column),
                                 settledLevel(true, 5.0, c.column)};
      for (int p = 0; p < 3; ++p) {
        EXPECT_NEAR(end[p], expected[p], 0.01 * vcc) << c.name << " " << form << " pin " << p;
      }
      // Into 300 ohm to ground, 25 ohm to 3.3 V gives 3.046 V.
      if (c.column == 0) {
        EXPECT_NEAR(end[0], 3.3 * 300 / 325, 0.01 * vcc);
      }
      highs[c.column] = end[0];
      // The ramp's edge into its own load (50 ohm to ground, from 0 V to
      // the pull-up's level into it) crosses half way at half its time.
      const double pullupOhms = -6.6 / lookUp(kPullup, 6.6, c.column);
      const double top = vcc * 50 / (50 + pullupOhms);
      const double t50 = crossing(run, 3, 0.5 * top, 10e-9) - 10e-9;
      EXPECT_NEAR(t50, c.halfRise, 30e-12) << c.name << " " << form;
    }
  }
  // The fast, strong corner drives higher, the slow, weak one lower.
  EXPECT_GT(highs[2], highs[0]);
  EXPECT_LT(highs[1], highs[0]);
}

}  // namespace
}  // namespace tracedrive::testing
