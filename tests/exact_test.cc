// SPDX-License-Identifier: MIT
// Both netlist forms of seeded random traces, simulated in ngspice with the
// test bench, against the exact response of the bench's load: each pin's
// source drives 100 ohm into 300 ohm || 10 nF, so its load node obeys
// v' = (0.75 vs - v) / 750 ns, solved in closed form on every linear piece of
// the PWL corners the trace defines; the power-sense node 99 carries its
// source's level itself. Every load node is compared at every time point
// ngspice accepted. Traces whose pins let go add released stretches, where
// a pin's source drives the load through its open switch.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/exact_solution.h"
#include "tests/ngspice_support.h"
#include "tests/random_trace.h"
#include "tests/test_support.h"

namespace tracedrive::testing {
namespace {

namespace fs = std::filesystem;

constexpr double kTolerance = 0.1;  // volts
// Two times closer than this are one time: far below the trace's 100 ps
// grid, far above the rounding of a time written with ten decimals.
constexpr double kSameTime = 1e-15;

// How one form's run compares with the exact solution.
struct Comparison {
  double worst = 0;        ///< largest |simulated - exact| over nodes and time points
  double worstTime = 0;    ///< where it was
  std::string worstNode;   ///< and on which node
  std::size_t missed = 0;  ///< PWL corners that are not among the accepted times
  double firstMissed = 0;  ///< the earliest of them
};

bool accepted(const std::vector<double>& times, double t) {
  auto it = std::lower_bound(times.begin(), times.end(), t - kSameTime);
  return it != times.end() && *it <= t + kSameTime;
}

class Exact {
 public:
  /// The exact answer for `trace`, its pins driving through `series` ohms.
  explicit Exact(const RandomTrace& trace, double series = 100.0) : trace_(trace) {
    for (std::size_t i = 0; i < trace.pins.size(); ++i) {
      nodes_.push_back(std::to_string(trace.pins[i] + 1));
      RcLoad load;
      load.series = series;
      if (i < trace.pinReleased.size() && !trace.pinReleased[i].empty()) {
        // A pin that lets go drives through its switch: 1 mOhm closed, 1 Gohm open.
        load.series += 1e-3;
        load.released = trace.pinReleased[i];
        load.releasedSeries = series + 1e9;
      }
      responses_.emplace_back(trace.pinCorners[i], load);
    }
    nodes_.push_back("99");
  }
  const std::vector<std::string>& nodes() const { return nodes_; }
  double at(std::size_t node, double t) const {
    return node < responses_.size() ? responses_[node].at(t) : levelAt(trace_.powerCorners, t);
  }

  Comparison compare(const Waveforms& run) const {
    Comparison c;
    for (std::size_t i = 0; i < run.times.size(); ++i) {
      for (std::size_t n = 0; n < nodes_.size(); ++n) {
        const double d = std::fabs(run.values[i][n] - at(n, run.times[i]));
        if (d > c.worst) {
          c.worst = d;
          c.worstTime = run.times[i];
          c.worstNode = nodes_[n];
        }
      }
    }
    auto look = [&](const std::vector<Corner>& corners) {
      for (const Corner& k : corners) {
        if (accepted(run.times, k.time)) continue;
        if (c.missed++ == 0 || k.time < c.firstMissed) c.firstMissed = k.time;
      }
    };
    for (const std::vector<Corner>& corners : trace_.pinCorners) look(corners);
    for (const std::vector<Corner>& corners : trace_.enableCorners) look(corners);
    look(trace_.powerCorners);
    return c;
  }

 private:
  const RandomTrace& trace_;
  std::vector<std::string> nodes_;
  std::vector<RcResponse> responses_;
};

// The largest difference between two runs at the time points both accepted.
double largestDifference(const Waveforms& a, const Waveforms& b, std::size_t& shared) {
  double worst = 0;
  shared = 0;
  for (std::size_t i = 0, j = 0; i < a.times.size(); ++i) {
    while (j < b.times.size() && b.times[j] < a.times[i] - kSameTime) ++j;
    if (j == b.times.size() || b.times[j] > a.times[i] + kSameTime) continue;
    ++shared;
    for (std::size_t n = 0; n < a.values[i].size(); ++n) {
      worst = std::max(worst, std::fabs(a.values[i][n] - b.values[j][n]));
    }
  }
  return worst;
}

// Converts the trace in one form into `dir`/`form`/bench.cir and runs it.
Waveforms convertAndRun(const fs::path& dir, const std::string& form,
                        const std::vector<std::string>& nodes, bool letGo = false) {
  fs::create_directories(dir / form);
  std::vector<std::string> args = {"trace.vcd", form + "/bench.cir", "tb", "--stop=auto",
                                   "--form=" + form};
  if (letGo) args.emplace_back("--z=float");
  CommandResult r = runTracedrive(args, dir);
  if (r.status != 0) {
    Waveforms failed;
    failed.log = "tracedrive: " + r.output;
    return failed;
  }
  return simulateRaw(dir / form / "bench.cir", nodes);
}

// 100 traces (seeds 1 to 100) in 10 shards, so that ctest -j runs them side
// by side; a shard takes about 2 s of ngspice.
constexpr int kShards = 10;
constexpr int kTracesPerShard = 10;

class SlowToolExactSolution : public ::testing::TestWithParam<int> {};

// The event form must follow the exact solution within 0.1 V on every trace.
// ngspice-39 can step over a PWL source's points (it then crosses the rest
// of that source's points in long steps), so the PWL form is held to 0.1 V
// only on the traces where the accepted times include every PWL corner; on
// those, the two forms must also agree within 0.1 V at every time both runs
// accepted.
TEST_P(SlowToolExactSolution, BothFormsFollowTheLoad) {
  TRACEDRIVE_REQUIRE_TOOL("ngspice", "ngspice");
  int skipping = 0;
  for (int k = 0; k < kTracesPerShard; ++k) {
    const auto seed = static_cast<std::uint64_t>(GetParam()) * kTracesPerShard + k + 1;
    SCOPED_TRACE("seed " + std::to_string(seed));
    const RandomTrace trace = makeRandomTrace(seed);
    const Exact exact(trace);
    TempDir dir;
    writeFile(dir / "trace.vcd", trace.vcd);
    const Waveforms pwl = convertAndRun(dir.path(), "pwl", exact.nodes());
    ASSERT_TRUE(pwl.ok) << pwl.log;
    const Waveforms event = convertAndRun(dir.path(), "xspice", exact.nodes());
    ASSERT_TRUE(event.ok) << event.log;
    const Comparison p = exact.compare(pwl);
    const Comparison e = exact.compare(event);
    std::size_t shared = 0;
    const double apart = largestDifference(pwl, event, shared);
    std::printf(
        "[ exact ] seed %3llu: %zu pins, %3zu changes | event %.4f V | PWL %.4f V, "
        "%zu corners missed | apart %.4f V at %zu shared times\n",
        static_cast<unsigned long long>(seed), trace.pins.size(), trace.changes, e.worst, p.worst,
        p.missed, apart, shared);
    EXPECT_LE(e.worst, kTolerance) << "event form, v(" << e.worstNode << ") at " << e.worstTime;
    if (p.missed > 0) {
      ++skipping;
      continue;
    }
    EXPECT_LE(p.worst, kTolerance) << "PWL form, v(" << p.worstNode << ") at " << p.worstTime;
    EXPECT_LE(apart, kTolerance) << "the forms apart";
  }
  std::printf("[ exact ] shard %d: ngspice stepped over PWL corners in %d of %d traces\n",
              GetParam(), skipping, kTracesPerShard);
}

INSTANTIATE_TEST_SUITE_P(Shards, SlowToolExactSolution, ::testing::Range(0, kShards));

// Traces whose pins let go (seeds 1001 to 1020, about one change in six to
// z, converted with --z=float): a released pin's source drives the load
// through its open switch's 1 Gohm, so its node decays towards 0 V with the
// load's 3 us; both forms hold to the exact solution within 0.1 V as above.
constexpr int kLetGoShards = 2;

class SlowToolExactSolutionLetGo : public ::testing::TestWithParam<int> {};

TEST_P(SlowToolExactSolutionLetGo, ReleasedPinsFollowTheLoad) {
  TRACEDRIVE_REQUIRE_TOOL("ngspice", "ngspice");
  std::size_t releases = 0;
  for (int k = 0; k < kTracesPerShard; ++k) {
    const auto seed = 1001 + static_cast<std::uint64_t>(GetParam()) * kTracesPerShard + k;
    SCOPED_TRACE("seed " + std::to_string(seed));
    const RandomTrace trace = makeRandomTrace(seed, true);
    releases += trace.releases;
    const Exact exact(trace);
    TempDir dir;
    writeFile(dir / "trace.vcd", trace.vcd);
    const Waveforms pwl = convertAndRun(dir.path(), "pwl", exact.nodes(), true);
    ASSERT_TRUE(pwl.ok) << pwl.log;
    const Waveforms event = convertAndRun(dir.path(), "xspice", exact.nodes(), true);
    ASSERT_TRUE(event.ok) << event.log;
    const Comparison p = exact.compare(pwl);
    const Comparison e = exact.compare(event);
    std::printf(
        "[ exact ] seed %4llu: %zu pins, %3zu changes, %2zu to z | event %.4f V | PWL %.4f V, "
        "%zu corners missed\n",
        static_cast<unsigned long long>(seed), trace.pins.size(), trace.changes, trace.releases,
        e.worst, p.worst, p.missed);
    EXPECT_LE(e.worst, kTolerance) << "event form, v(" << e.worstNode << ") at " << e.worstTime;
    if (p.missed == 0) {
      EXPECT_LE(p.worst, kTolerance) << "PWL form, v(" << p.worstNode << ") at " << p.worstTime;
    }
  }
  EXPECT_GT(releases, 0u) << "no trace let a pin go";
}

INSTANTIATE_TEST_SUITE_P(Shards, SlowToolExactSolutionLetGo, ::testing::Range(0, kLetGoShards));

// --- Long traces over many pins ------------------------------------------

// Runs `args` (the conversion of dir/trace.vcd into dir/NAME/bench.cir with
// its test bench) in tracedrive; the netlist's path, or "" when it failed
// (the console then in `log`).
std::string convertInto(const fs::path& dir, const std::string& name, std::vector<std::string> args,
                        std::string& log) {
  fs::create_directories(dir / name);
  args.insert(args.end(), {"trace.vcd", name + "/bench.cir", "tb"});
  CommandResult r = runTracedrive(args, dir);
  if (r.status != 0) {
    log = "tracedrive: " + r.output + r.errors;
    return "";
  }
  return (dir / name / "bench.cir").string();
}

// The gnucap bench at `netlist` as gnucap -b runs it: every printed row,
// with the columns of `nodes` ("5", "99").
Waveforms runGnucap(const std::string& netlist, const std::vector<std::string>& nodes) {
  Waveforms run;
  run.log = runCommand({"gnucap", "-b", netlist}, fs::path(netlist).parent_path(), true).output;
  const GnucapTable table = gnucapTable(run.log);
  std::vector<std::size_t> columns;
  for (const std::string& node : nodes) {
    const auto at = std::find(table.heads.begin(), table.heads.end(), "v(" + node + ")");
    if (at == table.heads.end()) return run;
    columns.push_back(static_cast<std::size_t>(at - table.heads.begin()));
  }
  for (std::size_t r = 0; r < table.times.size(); ++r) {
    if (table.values[r].size() != table.heads.size()) return run;
    std::vector<double> row;
    for (std::size_t c : columns) row.push_back(table.values[r][c]);
    run.times.push_back(table.times[r]);
    run.values.push_back(std::move(row));
  }
  run.ok = !run.times.empty() && run.log.find("rror") == std::string::npos;
  return run;
}

// The most steps the PWL form's --tmax=auto may cost a wide trace.
constexpr double kMostBoundedSteps = 4e5;

// What one wide trace gave in each simulator and form.
struct WideResult {
  bool ok = false;
  bool bounded = false;  // the PWL form ran with --tmax=auto
  std::string fault;
  Comparison event, pwl, gnucap;
};

WideResult runWide(const WideTrace& wide) {
  WideResult result;
  const Exact exact(wide.trace, wide.rout);
  TempDir dir;
  writeFile(dir / "trace.vcd", wide.trace.vcd);
  char rise[32], rout[32];
  std::snprintf(rise, sizeof rise, "--rise=%.17g", wide.riseTime);
  std::snprintf(rout, sizeof rout, "--rout=%.17g", wide.rout);
  const std::vector<std::string> common = {"--pins=" + std::to_string(wide.netlistPins), rise, rout,
                                           "--stop=auto"};
  std::vector<std::string> args = common;
  args.insert(args.end(), {"--form=xspice"});
  std::string event = convertInto(dir.path(), "event", args, result.fault);
  // The PWL form with the step bound that keeps every ramp's corners,
  // where that stays within a few hundred thousand steps; without it
  // elsewhere, where ngspice-39 may step over its corners.
  result.bounded = wide.end / (wide.riseTime / 2) <= kMostBoundedSteps;
  args = common;
  args.insert(args.end(), {"--form=pwl"});
  if (result.bounded) args.emplace_back("--tmax=auto");
  std::string pwl = convertInto(dir.path(), "pwl", args, result.fault);
  args = common;
  // gnucap's table at every step of a 50 ms trace would take gigabytes.
  args.insert(args.end(), {"--bench=gnucap", "--print-step=500n"});
  std::string gnucap = convertInto(dir.path(), "gnucap", args, result.fault);
  if (event.empty() || pwl.empty() || gnucap.empty()) return result;
  const Waveforms e = simulateRaw(event, exact.nodes());
  const Waveforms p = simulateRaw(pwl, exact.nodes());
  const Waveforms g = runGnucap(gnucap, exact.nodes());
  for (const Waveforms* w : {&e, &p, &g}) {
    if (!w->ok) {
      result.fault = w->log.substr(0, 4000);
      return result;
    }
  }
  result.event = exact.compare(e);
  result.pwl = exact.compare(p);
  result.gnucap = exact.compare(g);
  result.ok = true;
  return result;
}

// The seeds of the wide traces: one in the suite (seed 19, 36 pins over
// 22 ms with a short final pulse, takes about 50 s of ngspice and gnucap);
// TRACEDRIVE_WIDE_SEEDS=FROM-TO runs those instead, for a measurement of many.
std::vector<std::uint64_t> wideSeeds() {
  std::vector<std::uint64_t> seeds = {19};
  if (const char* range = std::getenv("TRACEDRIVE_WIDE_SEEDS")) {
    unsigned long long from = 0, to = 0;
    if (std::sscanf(range, "%llu-%llu", &from, &to) == 2 && from <= to) {
      seeds.clear();
      for (unsigned long long s = from; s <= to; ++s) seeds.push_back(s);
    }
  }
  return seeds;
}

class SlowToolExactWide : public ::testing::TestWithParam<std::uint64_t> {};

// Both forms in ngspice (the PWL form with --tmax=auto) and the gnucap
// bench follow the exact solution within 0.1 V at every point each
// accepted or printed, on long traces over many pins with fast loads and
// short rise times.
TEST_P(SlowToolExactWide, EveryFormFollowsTheLoad) {
  TRACEDRIVE_REQUIRE_TOOL("ngspice", "ngspice");
  TRACEDRIVE_REQUIRE_TOOL("gnucap", "gnucap");
  const std::uint64_t seed = GetParam();
  const WideTrace wide = makeWideTrace(seed);
  const WideResult r = runWide(wide);
  ASSERT_TRUE(r.ok) << r.fault;
  std::printf(
      "[ wide ] seed %4llu: %2zu of %d pins, %5zu changes, %2zu bursts, %.1f ms, rise %g, rout %g%s"
      " | event %.4f V | PWL%s %.4f V, %zu corners missed | gnucap %.4f V\n",
      static_cast<unsigned long long>(seed), wide.trace.pins.size(), wide.netlistPins,
      wide.trace.changes, wide.spiBursts, wide.end * 1e3, wide.riseTime, wide.rout,
      wide.finalShortPulse ? ", short final pulse" : "", r.event.worst,
      r.bounded ? " (--tmax=auto)" : "", r.pwl.worst, r.pwl.missed, r.gnucap.worst);
  EXPECT_LE(r.event.worst, kTolerance)
      << "event form, v(" << r.event.worstNode << ") at " << r.event.worstTime;
  // Unbounded, the PWL form is held to it where ngspice kept every corner.
  if (r.bounded || r.pwl.missed == 0) {
    EXPECT_LE(r.pwl.worst, kTolerance)
        << "PWL form, v(" << r.pwl.worstNode << ") at " << r.pwl.worstTime;
  }
  EXPECT_LE(r.gnucap.worst, kTolerance)
      << "gnucap, v(" << r.gnucap.worstNode << ") at " << r.gnucap.worstTime;
}

INSTANTIATE_TEST_SUITE_P(Seeds, SlowToolExactWide, ::testing::ValuesIn(wideSeeds()));

}  // namespace
}  // namespace tracedrive::testing
