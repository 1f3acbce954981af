// SPDX-License-Identifier: MIT
// Slices of a trace (--from, --to): where each pin starts, what is left
// out, the header line and the analysis' end, the reader stopping past the
// slice, and a slice run in ngspice against the whole trace's run.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/event_files.h"
#include "tests/level_check.h"
#include "tests/ngspice_support.h"
#include "tests/test_support.h"
#include "tests/trace_levels.h"

namespace tracedrive::testing {
namespace {

namespace fs = std::filesystem;

// Pin 0 rises at 1 us, falls at 3 us and rises at 5 us; pin 1 rises at
// 2 us; the state is 1 from 1 us and 2 from 5 us; the trace ends at 6 us.
constexpr const char* kSmallTrace =
    "$timescale 1 ns $end\n$scope module top $end\n"
    "$var wire 1 ! d0id_a $end\n$var wire 1 \" d1id_b $end\n"
    "$var wire 2 # app_stateid [1:0] $end\n$upscope $end\n$enddefinitions $end\n"
    "#1000\n1!\nb1 #\n#2000\n1\"\n#3000\n0!\n#5000\n1!\nb10 #\n#6000\n";

// The lines of `text` that begin with `prefix`.
std::vector<std::string> linesStarting(const std::string& text, const std::string& prefix) {
  // getline drops the line ends and the matches keep their order in the text, so comparing the
  // result with a vector of one line checks both the wording and that no second such line exists.
  std::vector<std::string> found;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // rfind with position 0 can match only at the start of the line, so a prefix found further in
    // does not count.
    if (line.rfind(prefix, 0) == 0) found.push_back(line);
  }
  return found;
}

// One row of the table below: the slice options and the exact text expected in the netlist and on
// the console. Whole lines are compared, so a change in number formatting or spacing shows up here
// too.
struct SliceCase {
  const char* name;
  std::vector<std::string> options;
  const char* header;  // the slice line
  const char* pin0;    // VPin0's line, or "" when it has none
  const char* pin1;
  const char* power;
  // The stop time is the slice's length plus 10 us: 3 us to 4 us gives 1 us + 10 us = 1.1e-05.
  const char* tran;    // the analysis line with --stop=auto
  const char* counts;  // the console's sample counts of pins 0 and 1
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// struct's raw bytes.
void PrintTo(const SliceCase& k, std::ostream* out) { *out << k.name; }

class SlicePositions : public ::testing::TestWithParam<SliceCase> {};

TEST_P(SlicePositions, EachPinStartsAtItsLevelAtFrom) {
  const SliceCase& k = GetParam();
  TempDir dir;
  writeFile(dir / "trace.vcd", kSmallTrace);
  std::vector<std::string> args = k.options;
  // The options come first and the positional arguments last. --stop=auto is added to every case
  // because the .TRAN line is checked against the slice's length.
  args.insert(args.end(), {"--stop=auto", "trace.vcd", "out.cir", "tb"});
  CommandResult r = runTracedrive(args, dir.path());
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string netlist = readFile(dir / "out.cir");
  EXPECT_EQ(linesStarting(netlist, "* Slice: "), std::vector<std::string>{k.header});
  // The slice line follows the first comment line.
  EXPECT_EQ(netlist.find(k.header), netlist.find('\n') + 1);
  // An empty expectation becomes an empty vector, so "" demands that the netlist has no such line
  // at all, not that the line is blank.
  auto one = [&](const char* line) {
    return *line ? std::vector<std::string>{line} : std::vector<std::string>{};
  };
  EXPECT_EQ(linesStarting(netlist, "VPin0 "), one(k.pin0));
  EXPECT_EQ(linesStarting(netlist, "VPin1 "), one(k.pin1));
  EXPECT_EQ(linesStarting(netlist, "Vpowersense_16_17 "), one(k.power));
  // The trace declares only d0id and d1id, so a third pin must get no source.
  EXPECT_EQ(linesStarting(netlist, "VPin2 "), std::vector<std::string>{});
  EXPECT_EQ(linesStarting(netlist, ".TRAN "), std::vector<std::string>{k.tran});
  // The expected text spans both console lines with their line ends, so "samples = 1" cannot match
  // a count such as 10.
  EXPECT_NE(r.output.find(k.counts), std::string::npos) << r.output;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SlicePositions,
    ::testing::Values(
        SliceCase{"OnAChange",
                  {"--from=3us", "--to=4us"},
                  "* Slice: 3e-06 s to 4e-06 s of the trace, shifted to start at 0",
                  "VPin0  100  0 PWL(0.0000000000 0.000000  )",
                  "VPin1  101  0 PWL(0.0000000000 3.200000  )",
                  "Vpowersense_16_17 998 999 PWL(0.0000000000 0.050000  )",
                  ".TRAN 1US 1.1e-05",
                  "Pin 0  samples = 1\nPin 1  samples = 1\n"},
        SliceCase{"BetweenChanges",
                  {"--from=2.5us", "--to", "6us"},
                  "* Slice: 2.5e-06 s to 6e-06 s of the trace, shifted to start at 0",
                  "VPin0  100  0 PWL(0.0000000000 3.200000  0.0000004900 3.200000  "
                  "0.0000005000 0.000000  0.0000024900 0.000000  0.0000025000 3.200000  )",
                  "VPin1  101  0 PWL(0.0000000000 3.200000  )",
                  "Vpowersense_16_17 998 999 PWL(0.0000000000 0.050000  0.0000024900 0.050000  "
                  "0.0000025000 0.220000  )",
                  ".TRAN 1US 1.35e-05",
                  "Pin 0  samples = 3\nPin 1  samples = 1\n"},
        SliceCase{"BeforeTheFirstChange",
                  {"--from=500ns", "--to=2.5us"},
                  "* Slice: 5e-07 s to 2.5e-06 s of the trace, shifted to start at 0",
                  "VPin0  100  0 PWL(0.0000005000 3.200000  )",
                  "VPin1  101  0 PWL(0.0000015000 3.200000  )",
                  "Vpowersense_16_17 998 999 PWL(0.0000005000 0.050000  )",
                  ".TRAN 1US 1.2e-05",
                  "Pin 0  samples = 1\nPin 1  samples = 1\n"},
        SliceCase{"AfterTheLastChange",
                  {"--from=7us"},
                  "* Slice: 7e-06 s to 7e-06 s of the trace, shifted to start at 0",
                  "VPin0  100  0 PWL(0.0000000000 3.200000  )",
                  "VPin1  101  0 PWL(0.0000000000 3.200000  )",
                  "Vpowersense_16_17 998 999 PWL(0.0000000000 0.220000  )",
                  ".TRAN 1US 1e-05",
                  "Pin 0  samples = 1\nPin 1  samples = 1\n"},
        SliceCase{"ToBeforeAnyChange",
                  {"--to=900ns"},
                  "* Slice: 0 s to 9e-07 s of the trace, shifted to start at 0",
                  "",
                  "",
                  "",
                  ".TRAN 1US 1.09e-05",
                  "Pin 0  samples = 0\nPin 1  samples = 0\n"},
        SliceCase{"ToOnAChangeKeepsIt",
                  {"--to=3us"},
                  "* Slice: 0 s to 3e-06 s of the trace, shifted to start at 0",
                  "VPin0  100  0 PWL(0.0000010000 3.200000  0.0000029900 3.200000  "
                  "0.0000030000 0.000000  )",
                  "VPin1  101  0 PWL(0.0000020000 3.200000  )",
                  "Vpowersense_16_17 998 999 PWL(0.0000010000 0.050000  )",
                  ".TRAN 1US 1.3e-05",
                  "Pin 0  samples = 2\nPin 1  samples = 1\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The same slice as BetweenChanges but without --to, so the event files must show the same start
// levels and the same shifted ramp starts, 0.49 us and 2.49 us.
TEST(Slices, EventFormStartsEachPinAtItsLevel) {
  TempDir dir;
  writeFile(dir / "trace.vcd", kSmallTrace);
  CommandResult r =
      runTracedrive({"--form=xspice", "--from=2.5us", "trace.vcd", "out.cir"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.output;
  EventFiles files = readEventFiles(dir / "out.cir");
  ASSERT_EQ(files.fault, "");
  // This has to be an ASSERT, since both entries are indexed below: first the pins, then the
  // power-sense levels.
  ASSERT_EQ(files.data.size(), 2u);
  EXPECT_EQ(files.data[0],
            "* time(s)     pin0 pin1   (a row starts the ramps to its states)\n"
            "0.0000000000 1s 1s\n"
            "0.0000004900 0s 1s\n"
            "0.0000024900 1s 1s\n");
  // State 1 selects the 0.05 V column and state 2 the 0.22 V one. Pin 0's fall at 0.49 us adds no
  // row here because the state does not change then.
  EXPECT_EQ(files.data[1],
            "* time(s)     0.050000V 0.220000V   (one-hot: the power-sense level that is on)\n"
            "0.0000000000 1s 0s\n"
            "0.0000024900 0s 1s\n");
}

TEST(Slices, WithoutASliceNothingChanges) {
  TempDir dir;
  writeFile(dir / "trace.vcd", kSmallTrace);
  CommandResult whole = runTracedrive({"trace.vcd", "whole.cir", "tb"}, dir.path());
  CommandResult zero = runTracedrive({"--from=0", "trace.vcd", "zero.cir", "tb"}, dir.path());
  ASSERT_EQ(whole.status, 0);
  ASSERT_EQ(zero.status, 0);
  EXPECT_EQ(readFile(dir / "whole.cir").find("Slice"), std::string::npos);
  // From 0 the slice is the whole trace: only the slice line differs.
  std::string sliced = readFile(dir / "zero.cir");
  // With no --to the slice ends at the trace's last time stamp, 6 us. The string includes the line
  // end, so erasing it leaves no blank line behind.
  const std::string line = "* Slice: 0 s to 6e-06 s of the trace, shifted to start at 0\n";
  // Stops the test here if the line is absent, as erase would throw when given npos.
  ASSERT_NE(sliced.find(line), std::string::npos) << sliced;
  sliced.erase(sliced.find(line), line.size());
  EXPECT_EQ(sliced, readFile(dir / "whole.cir"));
}

TEST(Slices, BadSlicesAreRefusedBeforeAnyFileIsTouched) {
  TempDir dir;
  writeFile(dir / "trace.vcd", kSmallTrace);
  // A reversed slice, a negative end, a negative start, and a slice whose two ends are equal.
  for (const std::vector<std::string>& bad : {std::vector<std::string>{"--from=2us", "--to=1us"},
                                              {"--to=-1us"},
                                              {"--from=-0.1"},
                                              {"--from=1us", "--to=1us"}}) {
    std::vector<std::string> args = bad;
    args.insert(args.end(), {"trace.vcd", "out.cir"});
    CommandResult r = runTracedrive(args, dir.path());
    EXPECT_EQ(r.status, 2) << bad[0];
    // The prefix stops before the option's name, so the message may blame either --from or --to.
    EXPECT_EQ(r.output.rfind("Error, bad value for --", 0), 0u) << r.output;
    EXPECT_FALSE(fs::exists(dir / "out.cir"));
  }
}

// A trace that never ends after the slice: the reader must stop at the
// first time stamp past --to instead of waiting for the end.
TEST(Slices, ReaderStopsAtTheFirstStampPastTo) {
  TempDir dir;
  // The slice ends at 4 us, so #5000 is already the first stamp past it. After #7000 the input
  // goes on with value changes and no further stamps.
  writeFile(dir / "head.vcd", std::string(kSmallTrace) + "#7000\n");
  // The argument after the script becomes $0, which passes the binary's path without quoting
  // trouble. PIPESTATUS[1] is the status of timeout, the second command of the pipe, and it needs
  // bash rather than sh. A reader that waited for the end of its input would be killed after 60 s
  // and report a status other than 0.
  CommandResult r = runCommand(
      {"bash", "-c",
       "{ cat head.vcd; yes 0!; } | timeout 60 \"$0\" --to=4us --stop=auto - out.cir tb; "
       "echo \"status ${PIPESTATUS[1]}\"",
       binaryPath().string()},
      dir.path());
  EXPECT_NE(r.output.find("status 0\n"), std::string::npos) << r.output.substr(0, 3000);
  // The fall at 3 us is kept, while the rise at 5 us lies past --to and must not appear.
  EXPECT_EQ(linesStarting(readFile(dir / "out.cir"), "VPin0 "),
            std::vector<std::string>{"VPin0  100  0 PWL(0.0000010000 3.200000  0.0000029900 "
                                     "3.200000  0.0000030000 0.000000  )"});
}

// The random multi-pin trace of tests/boards_test.cc's kind: 16 pins and
// the state over 90 steps of 20 us, one pin toggling per step.
std::string multiPinTrace() {
  std::string vcd = "$timescale 1 ns $end\n$scope module top $end\n";
  for (int p = 0; p < 16; ++p) {
    vcd += "$var wire 1 p" + std::to_string(p) + " d" + std::to_string(p) + "id_pin $end\n";
  }
  vcd += "$var wire 2 st app_stateid [1:0] $end\n$upscope $end\n$enddefinitions $end\n#0\n";
  // Each pin gets a level at time 0, so a slice that starts anywhere later has one to carry in for
  // every pin.
  for (int p = 0; p < 16; ++p) vcd += "0p" + std::to_string(p) + "\n";
  vcd += "b0 st\n";
  std::vector<int> level(16, 0);
  // A fixed seed and unsigned arithmetic, which wraps without undefined behaviour, give the same
  // trace on each run.
  unsigned x = 12345;
  for (int k = 1; k <= 90; ++k) {
    vcd += "#" + std::to_string(k * 20000) + "\n";
    // Steps 16, 32, 48, 64 and 80 change the state instead of a pin, alternating between b11 and
    // b1: 16 / 16 is odd and gives b11, 32 / 16 is even and gives b1.
    if (k % 16 == 0) {
      vcd += std::string(k / 16 % 2 ? "b11" : "b1") + " st\n";
      continue;
    }
    x = x * 1103515245u + 12345u;
    // The pin is taken from the upper bits, because the low bits of such a generator repeat after
    // short periods.
    const unsigned p = (x >> 16) % 16;
    // Keeping the current level makes every step a real edge and never a repeated value.
    level[p] ^= 1;
    vcd += std::to_string(level[p]) + "p" + std::to_string(p) + "\n";
  }
  return vcd;
}

// The bounds are in seconds of trace time; the slice's own run counts from 0, so its time t stands
// for t + from.
struct SliceRun {
  const char* name;
  bool example;  // the example's trace, else multiPinTrace()
  const char* form;
  double from, to;
};

void PrintTo(const SliceRun& k, std::ostream* out) { *out << k.name; }

class ToolSliceInNgspice : public ::testing::TestWithParam<SliceRun> {};

// The order matters: it fixes the columns of the simulated values, with pin p's node p + 1 in
// column p and node 99 last.
std::vector<std::string> benchNodes() {
  std::vector<std::string> nodes;
  for (int n = 1; n <= 16; ++n) nodes.push_back(std::to_string(n));
  nodes.push_back("99");
  return nodes;
}

// The slice [from, to] runs as the whole trace does from 5 us into the
// slice on, shifted by `from`, and every settled level is the trace's.
TEST_P(ToolSliceInNgspice, MatchesTheWholeRun) {
  TRACEDRIVE_REQUIRE_TOOL("ngspice", "ngspice");
  const SliceRun& k = GetParam();
  TempDir dir;
  const std::string vcd =
      k.example ? readFile(sourceDir() / "examples" / "blink" / "blink.vcd") : multiPinTrace();
  writeFile(dir / "trace.vcd", vcd);
  // 17 significant digits bring a double back unchanged, so the tool slices at the same instants
  // that the comparisons below use. The stream's default of 6 digits could round them.
  auto seconds = [](double t) {
    std::ostringstream text;
    text.precision(17);
    text << t;
    return text.str();
  };
  // Both runs share one step limit. Left alone, ngspice derives its step from the analysis'
  // length, which differs between the two.
  const std::vector<std::string> common = {std::string("--form=") + k.form, "--tmax=20n",
                                           "--stop=auto"};
  std::vector<std::string> whole = common, slice = common;
  whole.insert(whole.end(), {"trace.vcd", "whole.cir", "tb"});
  slice.insert(slice.end(), {"--from=" + seconds(k.from), "--to=" + seconds(k.to), "trace.vcd",
                             "slice.cir", "tb"});
  ASSERT_EQ(runTracedrive(whole, dir.path()).status, 0);
  CommandResult sliced = runTracedrive(slice, dir.path());
  ASSERT_EQ(sliced.status, 0) << sliced.output.substr(0, 2000);

  // A folder for each run keeps the files of one simulation apart from the other's.
  fs::create_directories(dir / "run-whole");
  fs::create_directories(dir / "run-slice");
  Waveforms full =
      simulateWaveforms(readFile(dir / "whole.cir"), benchNodes(), (dir / "run-whole").string());
  Waveforms part =
      simulateWaveforms(readFile(dir / "slice.cir"), benchNodes(), (dir / "run-slice").string());
  ASSERT_TRUE(full.ok) << full.log.substr(0, 3000);
  ASSERT_TRUE(part.ok) << part.log.substr(0, 3000);
  // The slice's analysis ends 10 us after its end.
  EXPECT_NEAR(part.times.back(), k.to - k.from + 10e-6, 1e-9);

  // The limit of 20 is tested once per time point, so a bad row is still reported for all its
  // nodes and the total can end somewhat above 20.
  int compared = 0, failures = 0;
  double worst = 0.0;
  for (std::size_t i = 0; i < part.times.size() && failures < 20; ++i) {
    const double t = part.times[i];
    // The slice starts with settled loads, while in the whole run a node may still be moving.
    // After 5 us, about 6.7 time constants of 750 ns, even a 3.2 V difference has shrunk to about
    // 4 mV, well inside the 50 mV allowed. Past the slice's end the whole run goes on with changes
    // the slice lacks.
    if (t < 5e-6 || t > k.to - k.from) continue;
    const std::vector<double> want = valuesAt(full, t + k.from);
    for (std::size_t n = 0; n < want.size(); ++n) {
      const double d = std::fabs(part.values[i][n] - want[n]);
      worst = std::max(worst, d);
      if (d > 0.05) {
        ADD_FAILURE() << "node " << benchNodes()[n] << " at " << t
                      << " s of the slice: " << part.values[i][n] << " V, the whole run " << want[n]
                      << " V";
        ++failures;
      }
    }
    ++compared;
  }
  // Guards against a pass in which hardly any rows were compared.
  EXPECT_GT(compared, 500);
  // The exact answer: the slice's own settled levels are the trace's.
  std::vector<double> times;
  std::vector<std::vector<double>> values;
  for (std::size_t i = 0; i < part.times.size(); ++i) {
    // Time only grows, so the first row past the slice's end finishes the copy; the 10 us tail is
    // left out.
    if (part.times[i] > k.to - k.from) break;
    times.push_back(part.times[i]);
    values.push_back(part.values[i]);
  }
  // The expected levels come from the trace text and not from the whole run, so an error that both
  // runs share is still caught.
  LevelCount levels = expectSettledLevels(
      times, values, sliceOf(traceChanges(vcd, 16), k.from, k.to), 16, 0.01, "slice");
  EXPECT_GT(levels.high, 200);
}

// Both traces run in both output forms. The multi-pin slice starts at 507 us, 7 us after the step
// at 500 us, and ends exactly on a step, 65 * 20 us = 1.3 ms.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToolSliceInNgspice,
    ::testing::Values(SliceRun{"ExamplePwl", true, "pwl", 0.3e-3, 1.1e-3},
                      SliceRun{"ExampleEvents", true, "xspice", 0.3e-3, 1.1e-3},
                      SliceRun{"MultiPinPwl", false, "pwl", 0.507e-3, 1.3e-3},
                      SliceRun{"MultiPinEvents", false, "xspice", 0.507e-3, 1.3e-3}),
    [](const auto& info) { return std::string(info.param.name); });

// tracedrive-check reads the trace's slice as tracedrive wrote it: the
// slice's run passes with the same --from and --to, and fails without them.
TEST(ToolCheckSlice, PassesOnTheSlicesRun) {
  TRACEDRIVE_REQUIRE_TOOL("ngspice", "ngspice");
  TempDir dir;
  const fs::path vcd = sourceDir() / "examples" / "blink" / "blink.vcd";
  CommandResult r = runTracedrive(
      {"--from=0.3ms", "--to=1.1ms", "--stop=auto", vcd.string(), "slice.cir", "tb"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.output.substr(0, 2000);
  // -b runs ngspice in batch mode and -r names the raw file. The test goes by the raw file's
  // existence rather than by the exit status.
  CommandResult sim =
      runCommand({"ngspice", "-b", "-r", "slice.raw", "slice.cir"}, dir.path(), true);
  ASSERT_TRUE(fs::exists(dir / "slice.raw")) << sim.output.substr(0, 3000);

  // The bounds are given once as --from=value and once as --to value, so both spellings are
  // exercised.
  CommandResult sliced = runCommand(
      {TRACEDRIVE_CHECK_BIN, "--vih=2", "--from=0.3ms", "--to", "1.1ms", vcd.string(), "slice.raw"},
      dir.path());
  EXPECT_EQ(sliced.status, 0) << sliced.output;
  EXPECT_NE(sliced.output.find("PASS, "), std::string::npos) << sliced.output;
  // Without the bounds the raw file's time 0 is taken as the trace's time 0 although it stands for
  // 0.3 ms, so the levels disagree. Status 1 means a failed check, unlike the 2 for bad arguments
  // below.
  CommandResult whole =
      runCommand({TRACEDRIVE_CHECK_BIN, "--vih=2", vcd.string(), "slice.raw"}, dir.path());
  EXPECT_EQ(whole.status, 1) << whole.output;
  CommandResult bad = runCommand(
      {TRACEDRIVE_CHECK_BIN, "--from=2ms", "--to=1ms", vcd.string(), "slice.raw"}, dir.path());
  EXPECT_EQ(bad.status, 2);
  // The message must start the output and repeat the value as it was typed.
  EXPECT_EQ(bad.output.rfind("Error, bad value for --to: 1ms\n", 0), 0u) << bad.output;
}

}  // namespace
}  // namespace tracedrive::testing
