// SPDX-License-Identifier: MIT
// tracedrive-check against a second, plain reading of its documented rules
// (the man page's), on real ngspice runs of random small traces: both
// forms, binary and ASCII raw files, changes within the rise time of the
// start, several changes at one time stamp, and open-drain pins. The
// reference works window by window over the straight lines between rows,
// where the program works row by row; its own reader takes the raw file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace tracedrive::testing {
namespace {

namespace fs = std::filesystem;

struct Change {
  double time;  // seconds
  int level;    // 0 or 1
};

struct Figures {
  int changes = 0, missed = 0, glitches = 0, late = 0;
  double riseMax = -INFINITY, fallMax = -INFINITY;  // seconds
};

struct Rows {
  std::vector<double> time;
  std::vector<std::vector<double>> node;  // per pin
};

// The raw file's time and v(1)... v(pins): ngspice's batch output, whole.
Rows readRaw(const std::string& file, int pins) {
  Rows rows;
  rows.node.resize(static_cast<std::size_t>(pins));
  std::istringstream in(file);
  std::vector<std::string> names;
  std::size_t vars = 0, points = 0;
  std::string line;
  bool binary = false;
  while (std::getline(in, line)) {
    if (line.rfind("No. Variables:", 0) == 0) vars = std::stoul(line.substr(14));
    if (line.rfind("No. Points:", 0) == 0) points = std::stoul(line.substr(11));
    if (line == "Variables:") {
      for (std::size_t i = 0; i < vars; ++i) {
        std::getline(in, line);
        std::istringstream f(line);
        std::string index, name;
        f >> index >> name;
        names.push_back(name);
      }
    }
    if (line == "Binary:" || line == "Values:") {
      binary = line == "Binary:";
      break;
    }
  }
  std::vector<std::size_t> column(static_cast<std::size_t>(pins));
  for (int p = 0; p < pins; ++p) {
    column[static_cast<std::size_t>(p)] = static_cast<std::size_t>(
        std::find(names.begin(), names.end(), "v(" + std::to_string(p + 1) + ")") - names.begin());
  }
  std::vector<double> row(vars);
  const std::size_t at = static_cast<std::size_t>(in.tellg());
  for (std::size_t r = 0; r < points; ++r) {
    if (binary) {
      std::memcpy(row.data(), file.data() + at + r * vars * 8, vars * 8);
    } else {
      std::string index;
      in >> index;
      for (double& v : row) in >> v;
    }
    rows.time.push_back(row[0]);
    for (int p = 0; p < pins; ++p)
      rows.node[static_cast<std::size_t>(p)].push_back(row[column[static_cast<std::size_t>(p)]]);
  }
  return rows;
}

// The node at `t` on the straight line between rows.
double at(const std::vector<double>& time, const std::vector<double>& v, double t) {
  auto it = std::lower_bound(time.begin(), time.end(), t);
  if (it == time.end()) return v.back();
  const auto i = static_cast<std::size_t>(it - time.begin());
  if (time[i] == t || i == 0) return v[i];
  return v[i - 1] + (v[i] - v[i - 1]) * (t - time[i - 1]) / (time[i] - time[i - 1]);
}

// The man page's rules, one window at a time.
Figures reference(std::vector<Change> trace, const std::vector<double>& time,
                  const std::vector<double>& v, double vil, double vih, double rise,
                  double maxDelay) {
  // Changes at one time stamp are one change, to the last; a repeated level is none.
  std::vector<Change> changes;
  for (const Change& c : trace) {
    if (!changes.empty() && changes.back().time == c.time) {
      changes.back().level = c.level;
    } else {
      changes.push_back(c);
    }
  }
  std::vector<Change> kept;
  for (const Change& c : changes) {
    if (kept.empty() || kept.back().level != c.level) kept.push_back(c);
  }
  const double first = time.front(), last = time.back();
  Figures f;
  for (std::size_t k = 0; k < kept.size(); ++k) {
    const bool change = k > 0;
    const double start = change ? std::max(kept[k].time - rise, first) : first;
    if (start > last) {  // after the last row
      f.changes += change;
      ++f.missed;
      continue;
    }
    double end = last;
    if (k + 1 < kept.size()) end = std::min(std::max(kept[k + 1].time - rise, first), last);
    // A window that opens where the next one opens shows nothing.
    if (k + 1 < kept.size() && std::max(kept[k + 1].time - rise, first) <= start) continue;
    f.changes += change;
    const bool high = kept[k].level == 1;
    auto in = [&](double x) { return high ? x >= vih : x <= vil; };
    const double threshold = high ? vih : vil;
    // The window's points: its start, the rows inside, its end.
    std::vector<double> pt{start}, pv{at(time, v, start)};
    for (std::size_t i = 0; i < time.size(); ++i) {
      if (time[i] > start && time[i] < end) {
        pt.push_back(time[i]);
        pv.push_back(v[i]);
      }
    }
    if (end > start) {
      pt.push_back(end);
      pv.push_back(at(time, v, end));
    }
    std::size_t i = 0;
    double crossed = NAN;
    if (in(pv[0])) crossed = pt[0];
    for (; std::isnan(crossed) && i + 1 < pt.size(); ++i) {
      if (in(pv[i + 1]))
        crossed = pt[i] + (threshold - pv[i]) * (pt[i + 1] - pt[i]) / (pv[i + 1] - pv[i]);
    }
    if (std::isnan(crossed)) {
      ++f.missed;
      continue;
    }
    // Each time it leaves the band after that is a glitch.
    bool inside = true;
    for (std::size_t j = i; j + 1 < pt.size(); ++j) {
      const bool next = in(pv[j + 1]);
      if (inside && !next) ++f.glitches;
      inside = next;
    }
    if (!change) continue;
    const double delay = crossed - kept[k].time;
    double& worst = high ? f.riseMax : f.fallMax;
    worst = std::max(worst, delay);
    if (delay > maxDelay) ++f.late;
  }
  return f;
}

// A pin line of the report, read back.
Figures parseLine(const std::string& line) {
  static const std::regex kLine(
      R"(pin \d+: (\d+) changes?, rise max (none|[-0-9.]+us)[^,]*, fall max (none|[-0-9.]+us)[^,]*, )"
      R"((\d+) missed, (\d+) glitch(?:es)?, (?:(\d+) late, )?.*)");
  std::smatch m;
  Figures f;
  if (!std::regex_match(line, m, kLine)) {
    f.changes = -1;
    return f;
  }
  f.changes = std::stoi(m[1]);
  f.riseMax = m[2] == "none" ? -INFINITY : std::stod(m[2]) * 1e-6;
  f.fallMax = m[3] == "none" ? -INFINITY : std::stod(m[3]) * 1e-6;
  f.missed = std::stoi(m[4]);
  f.glitches = std::stoi(m[5]);
  f.late = m[6].matched ? std::stoi(m[6]) : 0;
  return f;
}

constexpr int kPins = 2;
constexpr double kRise = 10e-9;

// A random trace of `kPins` pins: early changes (within the rise time of
// the start), a few at one time stamp, and steps from 100 ns to 3 us.
std::vector<std::vector<Change>> randomTrace(std::mt19937& rng) {
  std::vector<std::vector<Change>> pins(kPins);
  for (auto& pin : pins) {
    long t = 0;
    int level = static_cast<int>(rng() % 2);
    pin.push_back({0, level});
    if (rng() % 3 == 0) {
      t = static_cast<long>(1 + rng() % 9);  // within the rise time of the start
      level ^= 1;
      pin.push_back({t * 1e-9, level});
    }
    const int n = static_cast<int>(3 + rng() % 6);
    for (int i = 0; i < n; ++i) {
      t += static_cast<long>(100 + rng() % 2900);
      level ^= 1;
      pin.push_back({t * 1e-9, level});
      if (rng() % 5 == 0) {  // more at the same stamp
        pin.push_back({t * 1e-9, level ^ 1});
        pin.push_back({t * 1e-9, level});
      }
    }
  }
  return pins;
}

std::string vcdOf(const std::vector<std::vector<Change>>& pins) {
  std::vector<std::pair<long, std::string>> events;
  for (int p = 0; p < kPins; ++p) {
    for (const Change& c : pins[static_cast<std::size_t>(p)]) {
      events.push_back(
          {std::lround(c.time * 1e9), std::to_string(c.level) + static_cast<char>('a' + p)});
    }
  }
  std::stable_sort(events.begin(), events.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out = "$timescale 1 ns $end\n";
  for (int p = 0; p < kPins; ++p) {
    out += "$var wire 1 " + std::string(1, static_cast<char>('a' + p)) + " d" + std::to_string(p) +
           "id_p $end\n";
  }
  out += "$enddefinitions $end\n";
  long now = -1;
  for (const auto& [t, text] : events) {
    if (t != now) out += "#" + std::to_string(now = t) + "\n";
    out += text + "\n";
  }
  return out + "#" + std::to_string(now + 3000) + "\n";
}

// One seed: convert, simulate, check, and hold the report to the reference.
void checkSeed(unsigned seed) {
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  const auto pins = randomTrace(rng);
  const bool xspice = rng() % 2 == 0, ascii = rng() % 2 == 0, openDrain = rng() % 4 == 0;
  TempDir dir;
  writeFile(dir / "in.vcd", vcdOf(pins));
  std::vector<std::string> options = {"--pins=2", "--stop=auto"};
  if (xspice) options.push_back("--form=xspice");
  if (openDrain) options.push_back("--open-drain=1");
  std::vector<std::string> convert = {TRACEDRIVE_BIN};
  convert.insert(convert.end(), options.begin(), options.end());
  convert.insert(convert.end(), {"in.vcd", "out.cir", "tb"});
  ASSERT_EQ(runCommand(convert, dir.path()).status, 0);
  const std::string env = ascii ? "SPICE_ASCIIRAWFILE=1" : "SPICE_ASCIIRAWFILE=0";
  CommandResult sim =
      runCommand({"env", env, "ngspice", "-b", "-r", "out.raw", "out.cir"}, dir.path(), true);
  ASSERT_EQ(sim.status, 0) << sim.output;
  std::vector<std::string> check = {TRACEDRIVE_CHECK_BIN};
  check.insert(check.end(), options.begin(), options.end());
  check.insert(check.end(), {"in.vcd", "out.raw"});
  CommandResult r = runCommand(check, dir.path());
  const std::string raw = readFile(dir / "out.raw");
  EXPECT_EQ(raw.find("Binary:") != std::string::npos, !ascii);
  const Rows rows = readRaw(raw, kPins);
  const double vdd = 3.2;
  std::istringstream report(r.output);
  std::string line;
  bool anyFailed = false;
  for (int p = 0; p < kPins; ++p) {
    ASSERT_TRUE(std::getline(report, line)) << r.output;
    const Figures want =
        reference(pins[static_cast<std::size_t>(p)], rows.time,
                  rows.node[static_cast<std::size_t>(p)], 0.3 * vdd, 0.7 * vdd, kRise, INFINITY);
    const Figures got = parseLine(line);
    EXPECT_EQ(got.changes, want.changes) << line;
    EXPECT_EQ(got.missed, want.missed) << line;
    EXPECT_EQ(got.glitches, want.glitches) << line;
    EXPECT_EQ(got.late, want.late) << line;
    // The report rounds delays to 1 ns.
    for (auto [g, w] :
         {std::pair{got.riseMax, want.riseMax}, std::pair{got.fallMax, want.fallMax}}) {
      if (std::isinf(w)) {
        EXPECT_TRUE(std::isinf(g)) << line;
      } else {
        EXPECT_NEAR(g, w, 0.51e-9) << line;
      }
    }
    anyFailed = anyFailed || want.missed + want.glitches + want.late > 0;
  }
  EXPECT_EQ(r.status, anyFailed ? 1 : 0) << r.output;
}

// The suite's seeds, in shards; TRACEDRIVE_REFERENCE_SEEDS=N runs N per shard.
constexpr int kReferenceShards = 4;

class SlowToolCheckReference : public ::testing::TestWithParam<int> {};

TEST_P(SlowToolCheckReference, AgreesWithThePlainRulesOnRealRuns) {
  TRACEDRIVE_REQUIRE_TOOL("ngspice", "ngspice");
  const char* given = std::getenv("TRACEDRIVE_REFERENCE_SEEDS");
  const int perShard = given != nullptr ? std::atoi(given) : 5;
  for (int i = 0; i < perShard; ++i)
    checkSeed(static_cast<unsigned>(GetParam() + kReferenceShards * i));
}

INSTANTIATE_TEST_SUITE_P(Shards, SlowToolCheckReference, ::testing::Range(0, kReferenceShards));

}  // namespace
}  // namespace tracedrive::testing
