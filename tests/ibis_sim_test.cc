// SPDX-License-Identifier: MIT
// Pins driven by IBIS models, simulated in ngspice in both forms and held
// to the IBIS data itself: each waveform's table into its own fixture, the
// settled levels the V-I tables give into 300 ohm (found here by a
// bisection of their literal data), the corners' edges, and a
// transistor-level buffer that the project's own script extracts an IBIS
// file from.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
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
    "[Ramp]\ndV/dt_r 1.32/0.6n 1.2/0.8n 1.5/0.4n\ndV/dt_f 1.32/0.6n 1.2/0.8n 1.5/0.4n\nR_load = "
    "50\n"
    "[Model] ramped\nModel_type Output\nC_comp 0\n[Voltage Range] 3.3 3.0 3.6\n"
    "[Pulldown]\n-3.3 -165mA -150mA -180mA\n0 0 0 0\n6.6 330mA 300mA 360mA\n"
    "[Pullup]\n-3.3 132mA 120mA 144mA\n0 0 0 0\n6.6 -264mA -240mA -288mA\n"
    "[Ramp]\ndV/dt_r 1.32/0.6n 1.2/0.8n 1.5/0.4n\ndV/dt_f 1.32/0.6n 1.2/0.8n 1.5/0.4n\nR_load = "
    "50\n"
    "[End]\n";

// The same tables, here as the test's own data: {V, typ, min, max}.
struct Row {
  double v, i[3];
};
const Row kPulldown[] = {
    {-3.3, {-0.165, -0.150, -0.180}}, {0, {0, 0, 0}}, {6.6, {0.33, 0.30, 0.36}}};
const Row kPullup[] = {
    {-3.3, {0.132, 0.120, 0.144}}, {0, {0, 0, 0}}, {6.6, {-0.264, -0.240, -0.288}}};
const Row kGndClamp[] = {
    {-3.3, {-1, -1, -1}}, {-0.8, {-0.05, -0.05, -0.05}}, {-0.5, {0, 0, 0}}, {3.3, {0, 0, 0}}};
const Row kPowerClamp[] = {
    {-3.3, {1, 1, 1}}, {-0.8, {0.05, 0.05, 0.05}}, {-0.5, {0, 0, 0}}, {3.3, {0, 0, 0}}};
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
      const double expected[] = {settledLevel(true, 0, c.column),
                                 settledLevel(false, vcc, c.column),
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


// ---------------------------------------------------------------------------
// The transistor-level buffer and the IBIS file extracted from it, once
// per test run.

std::filesystem::path bufferLibrary() {
  return sourceDir() / "tests" / "ibis_files" / "cmos_buffer.lib";
}

// The extracted file, or an empty path (with the script's output in `log`)
// when the extraction failed.
const std::filesystem::path& extractedIbis(std::string& log) {
  static TempDir dir;
  static std::string output;
  static const std::filesystem::path path = [] {
    const std::filesystem::path out = dir / "cmos.ibs";
    const CommandResult r = runCommand({"bash", (sourceDir() / "scripts" / "ibis-extract").string(),
                                        bufferLibrary().string(), out.string()},
                                       dir.path(), true);
    output = r.output;
    return r.status == 0 ? out : std::filesystem::path();
  }();
  log = output;
  return path;
}

// One waveform table of an IBIS file, read here on its own: the n-th
// section `keyword` ("[Rising Waveform]"), its rows "time V ...", the time
// in ns as the extraction writes it.
struct Table {
  std::vector<double> t, v;
};

Table waveformTable(const std::string& ibs, const std::string& keyword, int n) {
  Table table;
  std::size_t at = 0;
  for (int k = 0; k <= n; ++k) at = ibs.find(keyword, at) + keyword.size();
  std::istringstream lines(ibs.substr(at, ibs.find('[', at) - at));
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || !(std::isdigit(static_cast<unsigned char>(line[0])) != 0)) continue;
    std::istringstream fields(line);
    std::string time;
    double v = 0;
    fields >> time >> v;
    table.t.push_back(std::stod(time.substr(0, time.size() - 1)) * 1e-9);
    table.v.push_back(v);
  }
  return table;
}

TEST(ToolIbisWaveforms, AnEdgeIntoEachFixtureReproducesItsTable) {
  TRACEDRIVE_REQUIRE_TOOL("ngspice", "ngspice");
  std::string log;
  const std::filesystem::path& ibs = extractedIbis(log);
  ASSERT_FALSE(ibs.empty()) << log;
  const std::string text = readFile(ibs);
  // Pins 0 and 1 into the fixtures of the first and second waveform of each
  // direction: 50 ohm to ground and to 3.3 V. Up at 5 ns, down at 15 ns.
  const std::string trace =
      traceOf({0, 0}, {{5000, 0, 1}, {5000, 1, 1}, {15000, 0, 0}, {15000, 1, 0}}, 25000);
  const std::string load = "R1 p1 0 50\nR2 p2 vf 50\nVf vf 0 3.3\n";
  for (const char* form : kForms) {
    TempDir dir;
    const Waveforms run = simulateIbis(
        dir, trace, 2, {form, "--ibis=" + ibs.string(), "--ibis-model=out33"}, load, 25e-9);
    ASSERT_TRUE(run.ok) << run.log;
    for (int fixture = 0; fixture < 2; ++fixture) {
      for (const auto& [keyword, start] :
           {std::pair{"[Rising Waveform]", 5e-9}, std::pair{"[Falling Waveform]", 15e-9}}) {
        const Table table = waveformTable(text, keyword, fixture);
        ASSERT_GT(table.t.size(), 100u);
        const double swing = std::fabs(table.v.back() - table.v.front());
        double worst = 0;
        for (std::size_t i = 0; i < table.t.size(); ++i) {
          const double v = valuesAt(run, start + table.t[i])[static_cast<std::size_t>(fixture)];
          worst = std::max(worst, std::fabs(v - table.v[i]) / swing);
        }
        EXPECT_LT(worst, 0.03) << form << " " << keyword << " " << fixture;
      }
    }
  }
}

// The transistor-level buffer and its IBIS file drive the same loads from
// the same trace: 30 pF || 1 kOhm, and a lossless line (50 ohm, 1 ns) into
// 50 pF.
TEST(ToolIbisTransistors, TheExtractedBufferFollowsTheTransistorsIntoOtherLoads) {
  TRACEDRIVE_REQUIRE_TOOL("ngspice", "ngspice");
  std::string log;
  const std::filesystem::path& ibs = extractedIbis(log);
  ASSERT_FALSE(ibs.empty()) << log;
  // Up at 2 ns, down at 12 ns, up at 22 ns, for both pins.
  const std::vector<Change> changes = {{2000, 0, 1},  {2000, 1, 1},  {12000, 0, 0},
                                       {12000, 1, 0}, {22000, 0, 1}, {22000, 1, 1}};
  const std::string trace = traceOf({0, 0}, changes, 34000);
  const std::string load = "R1 p1 0 1k\nC1 p1 0 30p\nT2 p2 0 q2 0 Z0=50 TD=1n\nC2 q2 0 50p\n";
  constexpr double kStop = 34e-9;
  // The transistors, their input stepping at the trace's changes.
  TempDir ref;
  std::string input = "Vin in 0 PWL(0 0";
  for (const Change& c : changes) {
    if (c.pin != 0) continue;
    const double t = c.ps * 1e-12;
    std::ostringstream points;
    points << " " << t << " " << (c.value ? 0.0 : kVcc) << " " << t + 10e-12 << " "
           << (c.value ? kVcc : 0.0);
    input += points.str();
  }
  std::ostringstream tran;
  tran << ".tran 10p " << kStop << " 0 10p\n";
  // ngspice splits an .include line at spaces: the buffer is read from a copy
  // beside the netlist, whatever folder the checkout is in.
  std::filesystem::copy_file(bufferLibrary(), ref / "buffer.lib");
  const std::string transistors =
      "* transistor level\n.include buffer.lib\nVcc vcc 0 3.3\n" + input +
      ")\nX0 in gp gn vcc predrv\nX1 p1 gp gn vcc stage\nX2 p2 gp gn vcc stage\n" + load +
      tran.str() + ".END\n";
  const Waveforms expected = simulateWaveforms(transistors, {"p1", "p2"}, ref.path().string());
  ASSERT_TRUE(expected.ok) << expected.log;
  for (const char* form : kForms) {
    TempDir dir;
    const Waveforms run = simulateIbis(
        dir, trace, 2, {form, "--ibis=" + ibs.string(), "--ibis-model=out33"}, load, kStop);
    ASSERT_TRUE(run.ok) << run.log;
    for (std::size_t k = 0; k < 2; ++k) {
      double worst = 0, worstAt = 0;
      for (std::size_t i = 0; i < expected.times.size(); ++i) {
        const double d = std::fabs(valuesAt(run, expected.times[i])[k] - expected.values[i][k]);
        if (d > worst) {
          worst = d;
          worstAt = expected.times[i];
        }
      }
      EXPECT_LT(worst, 0.05 * kVcc) << form << " load " << k << " at " << worstAt;
      for (double from : {2e-9, 12e-9, 22e-9}) {
        const double want = crossing(expected, k, kVcc / 2, from);
        const double got = crossing(run, k, kVcc / 2, from);
        EXPECT_NEAR(got, want, 100e-12) << form << " load " << k << " after " << from;
      }
    }
  }
}

}  // namespace
}  // namespace tracedrive::testing
