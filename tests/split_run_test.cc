// SPDX-License-Identifier: MIT
// Split runs simulated for real: the slices' jobs run by GNU parallel (and
// by a single-node Slurm), their raw files stitched, against one run of the
// whole trace and against the closed form of the test bench's load (100 ohm
// into 300 ohm || 10 nF: tau = 750 ns). Past each warm-up every slice holds
// to the whole run; with no warm-up the first microseconds of a share are
// off. tracedrive-check gives the slices the whole run's report.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "check/raw_reader.h"
#include "io/byte_source.h"
#include "tests/exact_solution.h"
#include "tests/ngspice_support.h"
#include "tests/random_trace.h"
#include "tests/test_support.h"

namespace tracedrive::testing {
namespace {

namespace fs = std::filesystem;

constexpr double kSameRun = 5e-3;    // volts: a slice past its warm-up against the whole run
constexpr double kExact = 0.1;       // volts: against the closed form, as for one run
constexpr double kSameDelay = 1e-8;  // seconds: the reports' delays

// One line of a manifest.
struct Share {
  double from, to, warmup;
  std::string raw;
};

std::vector<Share> readManifest(const fs::path& path) {
  std::vector<Share> shares;
  std::istringstream lines(readFile(path));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    int index = 0;
    Share s{};
    std::string netlist;
    fields >> index >> s.from >> s.to >> s.warmup >> netlist >> s.raw;
    shares.push_back(s);
  }
  return shares;
}

// The rows of a raw file: time, then v(node) of each of `nodes`; empty
// when it cannot be read whole.
Waveforms readRaw(const fs::path& path, const std::vector<std::string>& nodes) {
  Waveforms run;
  InputFile file;
  if (!file.open(path.string())) return run;
  FdSource source(file.fd());
  RawReader reader(source);
  ResultRequest request;
  for (const std::string& node : nodes) request.vectors.push_back("v(" + node + ")");
  if (!reader.open(request)) return run;
  while (reader.next() == ReadStatus::kRow) {
    run.times.push_back(reader.row()[0]);
    run.values.emplace_back(reader.row().begin() + 1, reader.row().end());
  }
  run.ok = reader.error().empty() && !run.times.empty();
  return run;
}

// How the slices' rows compare: over each share, or with `firstOnly` over
// the first `firstOnly` seconds of every share but the first.
struct Apart {
  double worst = 0;  ///< against the whole run
  double worstTime = 0;
  double worstExact = 0;  ///< against the closed form (where one is given)
  std::size_t rows = 0;
};

// Each slice's rows that fall in its share (in trace time), against the
// whole run (linear between its time points) and against `exact` (pin
// nodes, in `nodes` order; empty for none).
Apart compareSlices(const fs::path& folder, const std::vector<Share>& shares,
                    const Waveforms& whole, const std::vector<std::string>& nodes,
                    const std::vector<RcResponse>& exact, double firstOnly = 0.0) {
  Apart a;
  for (std::size_t k = 0; k < shares.size(); ++k) {
    const Share& s = shares[k];
    const Waveforms part = readRaw(folder / s.raw, nodes);
    EXPECT_TRUE(part.ok) << s.raw;
    for (std::size_t i = 0; i < part.times.size(); ++i) {
      const double t = part.times[i] + s.warmup;
      if (t > s.to || (k > 0 && t <= s.from)) continue;
      if (firstOnly > 0 && (k == 0 || t > s.from + firstOnly)) continue;
      const std::vector<double> want = valuesAt(whole, t);
      for (std::size_t n = 0; n < nodes.size(); ++n) {
        const double d = std::fabs(part.values[i][n] - want[n]);
        if (d > a.worst) {
          a.worst = d;
          a.worstTime = t;
        }
        if (n < exact.size())
          a.worstExact = std::max(a.worstExact, std::fabs(part.values[i][n] - exact[n].at(t)));
      }
      ++a.rows;
    }
  }
  return a;
}

// A report's lines with each "max <delay>us at <time>s" taken out, and the
// delays taken out, in order: which change took the longest may differ
// between runs whose delays tie.
struct Report {
  std::vector<std::string> lines;
  std::vector<double> delays;
};

Report readReport(const std::string& text) {
  static const std::regex kMax("max ([0-9.]+)us at [0-9.e+-]+s");
  Report r;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    for (std::sregex_iterator m(line.begin(), line.end(), kMax), end; m != end; ++m) {
      r.delays.push_back(std::stod((*m)[1]) * 1e-6);
    }
    r.lines.push_back(std::regex_replace(line, kMax, "max"));
  }
  return r;
}

void expectSameReport(const std::string& whole, const std::string& slices) {
  const Report a = readReport(whole);
  const Report b = readReport(slices);
  EXPECT_EQ(a.lines, b.lines) << whole << "\n" << slices;
  ASSERT_EQ(a.delays.size(), b.delays.size());
  for (std::size_t i = 0; i < a.delays.size(); ++i)
    EXPECT_NEAR(a.delays[i], b.delays[i], kSameDelay) << i;
}

CommandResult runShell(const std::string& command, const fs::path& cwd) {
  return runCommand({"sh", "-c", command}, cwd, true);
}

// Pin 0 rises at 10 us and falls at 30 us, pin 1 rises at 20 us; the
// trace ends at 60 us. Every change settles long before the next.
constexpr const char* kQuietTrace =
    "$timescale 1 ns $end\n$var wire 1 a d0id_a $end\n$var wire 1 b d1id_b $end\n$enddefinitions "
    "$end\n"
    "#0\n0a\n0b\n#10000\n1a\n#20000\n1b\n#30000\n0a\n#60000\n";

struct Equivalence {
  const char* name;
  bool example;  // the example, or a random trace
  const char* form;
};

void PrintTo(const Equivalence& e, std::ostream* out) { *out << e.name; }

class SlowToolSplitEquivalence : public ::testing::TestWithParam<Equivalence> {};

// 2, 8 and 64 slices, run by GNU parallel, against one run of the whole
// trace: within 5 mV at every row of every share, the closed form within
// 0.1 V, and tracedrive-check's report the whole run's.
TEST_P(SlowToolSplitEquivalence, StitchedSlicesAreTheWholeRun) {
  TRACEDRIVE_REQUIRE_TOOL("ngspice", "ngspice");
  TRACEDRIVE_REQUIRE_TOOL("parallel", "parallel");
  const Equivalence& e = GetParam();
  TempDir dir;
  std::vector<std::string> nodes;
  std::vector<RcResponse> exact;
  std::vector<std::string> check = {TRACEDRIVE_CHECK_BIN};
  if (e.example) {
    fs::copy_file(sourceDir() / "examples" / "blink" / "blink.vcd", dir / "trace.vcd");
    for (int p = 1; p <= 16; ++p) nodes.push_back(std::to_string(p));
    // The example's SPI clock rises in about its own half period at the
    // default vih; at 2 V every pin passes.
    check.emplace_back("--vih=2");
  } else {
    const RandomTrace trace = makeRandomTrace(7);
    writeFile(dir / "trace.vcd", trace.vcd);
    for (std::size_t i = 0; i < trace.pins.size(); ++i) {
      nodes.push_back(std::to_string(trace.pins[i] + 1));
      exact.emplace_back(trace.pinCorners[i], RcLoad{});
    }
  }
  const std::string form = std::string("--form=") + e.form;
  // Both runs at one time step: ngspice picks its own from each analysis' length.
  const std::string step = "--tmax=50n";
  fs::create_directory(dir / "whole");
  CommandResult one =
      runTracedrive({form, step, "--stop=auto", "trace.vcd", "whole/run.cir", "tb"}, dir.path());
  ASSERT_EQ(one.status, 0) << one.output;
  const Waveforms whole = simulateRaw(dir / "whole" / "run.cir", nodes);
  ASSERT_TRUE(whole.ok) << whole.log;
  std::vector<std::string> checkWhole = check;
  checkWhole.insert(checkWhole.end(), {"trace.vcd", "whole/out.raw"});
  const CommandResult wholeReport = runCommand(checkWhole, dir.path());

  for (int k : {2, 8, 64}) {
    SCOPED_TRACE(std::to_string(k) + " slices");
    const fs::path folder = dir / ("split" + std::to_string(k));
    fs::create_directory(folder);
    CommandResult split = runTracedrive({form, step, "--split=" + std::to_string(k), "trace.vcd",
                                         (folder / "run.cir").string(), "tb"},
                                        dir.path());
    ASSERT_EQ(split.status, 0) << split.output;
    CommandResult jobs = runShell("parallel -j 4 < run.jobs", folder);
    ASSERT_EQ(jobs.status, 0) << jobs.output;
    const std::vector<Share> shares = readManifest(folder / "run.slices");
    ASSERT_EQ(shares.size(), static_cast<std::size_t>(k));
    const Apart a = compareSlices(folder, shares, whole, nodes, exact);
    std::printf(
        "[ split ] %s, %d slices: %zu rows, %.5f V from the whole run (at %.7f s), %.4f V from the "
        "closed form\n",
        e.name, k, a.rows, a.worst, a.worstTime, a.worstExact);
    EXPECT_GT(a.rows, 1000u);
    EXPECT_LE(a.worst, kSameRun) << "at " << a.worstTime;
    EXPECT_LE(a.worstExact, kExact);
    std::vector<std::string> checkSlices = check;
    checkSlices.insert(checkSlices.end(), {"trace.vcd", (folder / "run.slices").string()});
    const CommandResult report = runCommand(checkSlices, dir.path());
    EXPECT_EQ(report.status, wholeReport.status) << report.output;
    expectSameReport(wholeReport.output, report.output);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SlowToolSplitEquivalence,
                         ::testing::Values(Equivalence{"ExamplePwl", true, "pwl"},
                                           Equivalence{"ExampleEvents", true, "xspice"},
                                           Equivalence{"RandomPwl", false, "pwl"},
                                           Equivalence{"RandomEvents", false, "xspice"}),
                         [](const auto& info) { return std::string(info.param.name); });


// Four pins toggling every microsecond, 50 ns apart, over 200 us: eight
// shares of 25 us each begin 0.15 to 0.3 us after a change of every pin,
// while its node is still on its way (tau = 750 ns).
std::string busyTrace() {
  std::string vcd =
      "$timescale 1 ns $end\n$var wire 1 a d0id_a $end\n$var wire 1 b d1id_b $end\n"
      "$var wire 1 c d2id_c $end\n$var wire 1 d d3id_d $end\n$enddefinitions "
      "$end\n#0\n0a\n0b\n0c\n0d\n";
  for (int n = 0; n < 200; ++n) {
    for (int p = 0; p < 4; ++p) {
      vcd += "#" + std::to_string(n * 1000 + 700 + 50 * p) + "\n" + ((n % 2 == 0) ? "1" : "0") +
             static_cast<char>('a' + p) + "\n";
    }
  }
  return vcd + "#200000\n";
}

// Without a warm-up a slice starts with its loads settled at the levels
// its share begins with: a node still on its way in the whole run is off
// by volts in the first microseconds. The default warm-up of 20 us (about
// 27 tau) leaves nothing to see.
TEST(ToolSplitWarmup, WithoutOneTheSharesBeginOff) {
  TRACEDRIVE_REQUIRE_TOOL("ngspice", "ngspice");
  TRACEDRIVE_REQUIRE_TOOL("parallel", "parallel");
  TempDir dir;
  writeFile(dir / "trace.vcd", busyTrace());
  const std::vector<std::string> nodes = {"1", "2", "3", "4"};
  fs::create_directory(dir / "whole");
  ASSERT_EQ(runTracedrive(
                {"--form=xspice", "--tmax=20n", "--stop=auto", "trace.vcd", "whole/run.cir", "tb"},
                dir.path())
                .status,
            0);
  const Waveforms whole = simulateRaw(dir / "whole" / "run.cir", nodes);
  ASSERT_TRUE(whole.ok) << whole.log;
  double apart[2] = {0, 0};
  const char* warmups[2] = {"--warmup=0", "--split=8"};
  for (int w = 0; w < 2; ++w) {
    const fs::path folder = dir / ("w" + std::to_string(w));
    fs::create_directory(folder);
    CommandResult split = runTracedrive({"--form=xspice", "--tmax=20n", "--split=8", warmups[w],
                                         "trace.vcd", (folder / "run.cir").string(), "tb"},
                                        dir.path());
    ASSERT_EQ(split.status, 0) << split.output;
    ASSERT_EQ(runShell("parallel -j 4 < run.jobs", folder).status, 0);
    const Apart a =
        compareSlices(folder, readManifest(folder / "run.slices"), whole, nodes, {}, 2e-6);
    EXPECT_GT(a.rows, 500u);
    apart[w] = a.worst;
  }
  std::printf(
      "[ warm-up ] first 2 us of each share against the whole run: %.4f V without a warm-up, "
      "%.5f V with 20 us\n",
      apart[0], apart[1]);
  EXPECT_GT(apart[0], 1.0);
  EXPECT_LE(apart[1], kSameRun);
}

// The jobs name every file so that the shell takes it as it is: a folder
// and a netlist whose names hold spaces, quotes, $(...), `...`, ; and {}
// run as any other under GNU parallel and under xargs -P, and nothing in
// the names is run.
TEST(ToolSplitJobs, RunUnderParallelAndXargsWhateverTheNames) {
  TRACEDRIVE_REQUIRE_TOOL("ngspice", "ngspice");
  TRACEDRIVE_REQUIRE_TOOL("parallel", "parallel");
  TempDir dir;
  const std::string odd = "a b'c\"d$(touch ../pwned)`touch ../pwned2`;{} %";
  const fs::path folder = dir / odd;
  fs::create_directories(folder);
  writeFile(dir / "trace.vcd", kQuietTrace);
  const std::string stem = "-run ${HOME}'s";
  CommandResult split = runTracedrive(
      {"--split=3", "trace.vcd", (folder / (stem + ".cir")).string(), "tb"}, dir.path());
  ASSERT_EQ(split.status, 0) << split.output;
  const fs::path jobs = folder / (stem + ".jobs");
  const fs::path manifest = folder / (stem + ".slices");
  for (const char* runner : {"parallel -j 3 < \"$1\"", "xargs -d '\\n' -n 1 -P 3 sh -c < \"$1\""}) {
    SCOPED_TRACE(runner);
    for (int k = 1; k <= 3; ++k) fs::remove(folder / (stem + "." + std::to_string(k) + ".raw"));
    CommandResult ran = runCommand({"sh", "-c", runner, "sh", jobs.string()}, dir.path(), true);
    EXPECT_EQ(ran.status, 0) << ran.output;
    for (int k = 1; k <= 3; ++k)
      EXPECT_TRUE(fs::exists(folder / (stem + "." + std::to_string(k) + ".raw"))) << k;
    CommandResult check =
        runCommand({TRACEDRIVE_CHECK_BIN, "trace.vcd", manifest.string()}, dir.path());
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_NE(check.output.find("PASS, 2 pins followed the trace\n"), std::string::npos)
        << check.output;
  }
  EXPECT_FALSE(fs::exists(dir / "pwned"));
  EXPECT_FALSE(fs::exists(dir / "pwned2"));
}

// A single-node Slurm started for the test (scripts/slurm-cluster: munged,
// slurmctld and slurmd with their files in a folder of their own), which
// runs the slices' array job; the check then passes on its raw files.
// Slurm runs the jobs as root here, so the test needs root.
TEST(ToolSplitSlurm, RunsTheArrayJob) {
  for (const char* tool : {"slurmctld", "slurmd", "sbatch", "sinfo"})
    TRACEDRIVE_REQUIRE_TOOL(tool, "slurm-wlm");
  TRACEDRIVE_REQUIRE_TOOL("munged", "munge");
  TRACEDRIVE_REQUIRE_TOOL("ngspice", "ngspice");
  TRACEDRIVE_REQUIRE(::geteuid() == 0, "root",
                     "run the tests as root: the cluster runs its jobs as root");
  // Slurm's configuration takes no white space in a path.
  std::string cluster = "/tmp/tracedrive-slurm-XXXXXX";
  ASSERT_NE(::mkdtemp(cluster.data()), nullptr);
  const std::string script = (sourceDir() / "scripts" / "slurm-cluster").string();
  CommandResult started = runCommand({script, "start", cluster}, fs::current_path(), true);
  struct Stop {
    std::string script, cluster;
    ~Stop() {
      runCommand({script, "stop", cluster});
      std::error_code ignored;
      fs::remove_all(cluster, ignored);
    }
  } stop{script, cluster};
  TRACEDRIVE_REQUIRE(started.status == 0, "a single-node Slurm",
                     "it could not be started: " + started.output);
  const std::string conf = cluster + "/slurm.conf";

  TempDir dir;
  const fs::path folder = dir / "on the cluster";
  fs::create_directory(folder);
  writeFile(dir / "trace.vcd", kQuietTrace);
  CommandResult split =
      runTracedrive({"--split=6", "trace.vcd", (folder / "run.cir").string(), "tb"}, dir.path());
  ASSERT_EQ(split.status, 0) << split.output;
  // sbatch --wait polls at growing intervals; squeue every 0.2 s is quicker.
  CommandResult ran =
      runCommand({"sh", "-c",
                  "export SLURM_CONF=\"$1\"; job=$(sbatch --parsable \"$2\") || exit 1; "
                  "for i in $(seq 1500); do [ -z \"$(squeue -h -j \"$job\" 2>/dev/null)\" ] && "
                  "exit 0; sleep 0.2; done; "
                  "scancel \"$job\"; exit 1",
                  "sh", conf, (folder / "run.sbatch").string()},
                 folder, true);
  EXPECT_EQ(ran.status, 0) << ran.output;
  for (int k = 1; k <= 6; ++k)
    EXPECT_TRUE(fs::exists(folder / ("run." + std::to_string(k) + ".raw"))) << k;
  CommandResult check =
      runCommand({TRACEDRIVE_CHECK_BIN, "trace.vcd", (folder / "run.slices").string()}, dir.path());
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_NE(check.output.find("PASS, 2 pins followed the trace\n"), std::string::npos)
      << check.output;
}
}  // namespace
}  // namespace tracedrive::testing
