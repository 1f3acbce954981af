// SPDX-License-Identifier: MIT
// Split runs (--split, --split-every, --warmup): the slices' netlists, the
// manifest, the jobs and the Slurm job; the command line's refusals; a run
// that fails leaving the old set; and tracedrive-check reading the slices'
// raw files as one run, naming the slices it cannot use.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utility>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/event_files.h"
#include "tests/test_support.h"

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

std::vector<std::string> linesStarting(const std::string& text, const std::string& prefix) {
  std::vector<std::string> found;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(prefix, 0) == 0) found.push_back(line);
  }
  return found;
}

// Every file in `dir` with its bytes.
std::map<std::string, std::string> folderContents(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    files[e.path().filename().string()] = e.is_regular_file() ? readFile(e.path()) : "<folder>";
  }
  return files;
}

TEST(SplitFiles, SharesWarmUpsAndTheirLists) {
  TempDir dir;
  writeFile(dir / "trace.vcd", kSmallTrace);
  CommandResult r =
      runTracedrive({"--split=3", "--warmup=500ns", "trace.vcd", "out.cir", "tb"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(readFile(dir / "out.slices"),
            "1\t0\t2e-06\t0\tout.1.cir\tout.1.raw\n"
            "2\t2e-06\t4e-06\t1.5e-06\tout.2.cir\tout.2.raw\n"
            "3\t4e-06\t6e-06\t3.5e-06\tout.3.cir\tout.3.raw\n");
  const std::string one = readFile(dir / "out.1.cir");
  const std::string two = readFile(dir / "out.2.cir");
  const std::string three = readFile(dir / "out.3.cir");
  std::vector<std::string> comments = linesStarting(two, "* ");
  comments.resize(3);
  EXPECT_EQ(comments, (std::vector<std::string>{
                          "* schema.cir -- Simple Atmega SPICE model, driven by SystemC output",
                          "* Slice: 1.5e-06 s to 4e-06 s of the trace, shifted to start at 0",
                          "* Warm-up: 0 s to 5e-07 s settles the load; slice 2 of 3 is the trace's "
                          "2e-06 s to 4e-06 s"}));
  EXPECT_EQ(
      linesStarting(one, "* Warm-up: "),
      std::vector<std::string>{
          "* Warm-up: 0 s to 0 s settles the load; slice 1 of 3 is the trace's 0 s to 2e-06 s"});
  // Each slice starts at the levels of its warm-up's start and ends with its share.
  EXPECT_EQ(linesStarting(one, "VPin0 "),
            std::vector<std::string>{"VPin0  100  0 PWL(0.0000010000 3.200000  )"});
  EXPECT_EQ(linesStarting(two, "VPin0 "),
            std::vector<std::string>{"VPin0  100  0 PWL(0.0000000000 3.200000  0.0000014900 "
                                     "3.200000  0.0000015000 0.000000  )"});
  EXPECT_EQ(linesStarting(two, "VPin1 "),
            std::vector<std::string>{"VPin1  101  0 PWL(0.0000005000 3.200000  )"});
  EXPECT_EQ(linesStarting(three, "VPin0 "),
            std::vector<std::string>{"VPin0  100  0 PWL(0.0000000000 0.000000  0.0000014900 "
                                     "0.000000  0.0000015000 3.200000  )"});
  // Without --stop each slice's analysis ends with it, as --stop=auto does.
  EXPECT_EQ(linesStarting(two, ".TRAN "), std::vector<std::string>{".TRAN 1US 1.25e-05"});
  EXPECT_NE(
      r.output.find(
          "INFO: Processed file [trace.vcd] to table file [out.slices],\n max time = 0.000006\n"
          "Slice 1 of 3 [out.1.cir]: the trace's 0 s to 2e-06 s, its share from 0 s\n"
          "Pin 0  samples = 1\n"),
      std::string::npos)
      << r.output;
  EXPECT_NE(
      r.output.find(
          "Slice 3 of 3 [out.3.cir]: the trace's 3.5e-06 s to 6e-06 s, its share from 4e-06 s\n"
          "Pin 0  samples = 2\n"),
      std::string::npos)
      << r.output;

  const std::string folder = "'" + fs::canonical(dir.path()).string() + "'";
  EXPECT_EQ(
      readFile(dir / "out.jobs"),
      "cd " + folder +
          " && rm -f './out.1.raw' && ngspice -b -o './out.1.log' -r './out.1.raw' './out.1.cir'\n"
          "cd " +
          folder +
          " && rm -f './out.2.raw' && ngspice -b -o './out.2.log' -r './out.2.raw' './out.2.cir'\n"
          "cd " +
          folder +
          " && rm -f './out.3.raw' && ngspice -b -o './out.3.log' -r './out.3.raw' "
          "'./out.3.cir'\n");
  const std::string sbatch = readFile(dir / "out.sbatch");
  EXPECT_EQ(sbatch.rfind("#!/bin/sh\n", 0), 0u);
  EXPECT_EQ(linesStarting(sbatch, "#SBATCH --array"),
            std::vector<std::string>{"#SBATCH --array=1-3"});
  EXPECT_EQ(linesStarting(sbatch, "cd "), std::vector<std::string>{"cd " + folder + " || exit 1"});
  EXPECT_EQ(linesStarting(sbatch, "  2) "),
            std::vector<std::string>{"  2) rm -f './out.2.raw' && ngspice -b -o './out.2.log' -r "
                                     "'./out.2.raw' './out.2.cir' ;;"});
}

// The trace is read once: from a pipe, which cannot be read twice, every
// slice is the one the file gives.
TEST(SplitFiles, ThePipedTraceIsReadOnce) {
  TempDir dir;
  writeFile(dir / "trace.vcd", kSmallTrace);
  fs::create_directory(dir / "file");
  fs::create_directory(dir / "pipe");
  ASSERT_EQ(runTracedrive({"--split=3", "trace.vcd", "file/out.cir", "tb"}, dir.path()).status, 0);
  CommandResult piped =
      runCommand({"sh", "-c", "cat trace.vcd | \"$1\" --split=3 - pipe/out.cir tb", "sh",
                  binaryPath().string()},
                 dir.path());
  ASSERT_EQ(piped.status, 0) << piped.output;
  for (const char* name : {"out.1.cir", "out.2.cir", "out.3.cir", "out.slices"}) {
    EXPECT_EQ(readFile(dir / "pipe" / name), readFile(dir / "file" / name)) << name;
  }
}

// --split-every makes as many slices as the trace's span needs, the last
// one ending with the trace; too many are refused once the span is known.
TEST(SplitFiles, SplitEveryCountsTheSlicesFromTheTracesEnd) {
  TempDir dir;
  writeFile(dir / "trace.vcd", kSmallTrace);
  CommandResult r =
      runTracedrive({"--split-every=2.5us", "--warmup=0", "trace.vcd", "o.cir", "tb"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(readFile(dir / "o.slices"),
            "1\t0\t2.5e-06\t0\to.1.cir\to.1.raw\n"
            "2\t2.5e-06\t5e-06\t2.5e-06\to.2.cir\to.2.raw\n"
            "3\t5e-06\t6e-06\t5e-06\to.3.cir\to.3.raw\n");
  TempDir other;
  writeFile(other / "trace.vcd", kSmallTrace);
  CommandResult many =
      runTracedrive({"--split-every=1ns", "trace.vcd", "o.cir", "tb"}, other.path());
  EXPECT_EQ(many.status, 1);
  EXPECT_NE(
      many.output.find("Error, cannot split trace.vcd: --split-every=1e-09 would make 6000 slices "
                       "of its 6e-06 s, more than 4096\n"),
      std::string::npos)
      << many.output;
  EXPECT_EQ(folderContents(other.path()).size(), 1u);
}

// A job is one line and a manifest's fields are a tab apart: a control
// byte in the netlist's path is refused before any file is opened, and so
// is "-", standard output, which carries the console.
TEST(SplitFiles, AControlByteInThePathIsRefused) {
  TempDir dir;
  writeFile(dir / "trace.vcd", kSmallTrace);
  for (const char* out : {"two\nlines.cir", "a\tb.cir"}) {
    CommandResult r = runTracedrive({"--split=2", "trace.vcd", out, "tb"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "Error, cannot open " + std::string(out) +
                            ": the slices' jobs cannot name a path with a control character\n");
    EXPECT_EQ(folderContents(dir.path()).size(), 1u);
  }
  CommandResult r = runTracedrive({"--split=2", "trace.vcd", "-", "tb"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, "Error, cannot open -\n");
  EXPECT_EQ(folderContents(dir.path()).size(), 1u);
}

struct Fault {
  const char* name;
  std::vector<std::string> args;
  const char* message;
};

void PrintTo(const Fault& f, std::ostream* out) { *out << f.name; }

class SplitCommandLine : public ::testing::TestWithParam<Fault> {};

TEST_P(SplitCommandLine, FaultsAreStatusTwoAndTouchNothing) {
  TempDir dir;
  writeFile(dir / "trace.vcd", kSmallTrace);
  std::vector<std::string> args = GetParam().args;
  args.insert(args.begin(), {"trace.vcd", "out.cir"});
  CommandResult r = runTracedrive(args, dir.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.output.rfind(GetParam().message, 0), 0u) << r.output;
  EXPECT_TRUE(r.output.ends_with("Try 'tracedrive --help'.\n")) << r.output;
  EXPECT_EQ(folderContents(dir.path()).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitCommandLine,
    ::testing::Values(
        Fault{"OneSlice", {"tb", "--split=1"}, "Error, bad value for --split: 1\n"},
        Fault{"TooMany", {"tb", "--split=4097"}, "Error, bad value for --split: 4097\n"},
        Fault{"NoCount", {"tb", "--split=2.5"}, "Error, bad value for --split: 2.5\n"},
        Fault{"EveryZero", {"tb", "--split-every=0"}, "Error, bad value for --split-every: 0\n"},
        Fault{"NegativeWarmup",
              {"tb", "--split=4", "--warmup=-1u"},
              "Error, bad value for --warmup: -1u\n"},
        Fault{"WarmupAlone",
              {"tb", "--warmup=5u"},
              "Error, --warmup needs --split or --split-every\n"},
        Fault{"BothSplits",
              {"tb", "--split=4", "--split-every=1u"},
              "Error, --split and --split-every cannot both be given\n"},
        Fault{"WithFrom",
              {"tb", "--split=4", "--from=1u"},
              "Error, --split cannot be given with --from or --to\n"},
        Fault{"EveryWithTo",
              {"tb", "--split-every=1u", "--to=3u"},
              "Error, --split-every cannot be given with --from or --to\n"},
        Fault{"WithStrict",
              {"tb", "--split=4", "--strict"},
              "Error, --split cannot be given with --strict or --annotate\n"},
        Fault{"NoTestBench",
              {"--split=4"},
              "Error, --split needs the test bench (TESTBENCH): each slice's job runs it\n"},
        Fault{"Gnucap",
              {"tb", "--split=4", "--bench=gnucap"},
              "Error, --split needs --bench=ngspice: each slice's job runs ngspice\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each slice's netlist is the one a run with --from at its warm-up's start
// and --to at its share's end writes, with the warm-up's line: on the
// example in both forms, for a few splits.
struct Window {
  const char* name;
  std::vector<std::string> split;
  double warmup;  // seconds, as given
};

void PrintTo(const Window& w, std::ostream* out) { *out << w.name; }

class SplitWindows : public ::testing::TestWithParam<std::tuple<Window, const char*>> {};

std::string withoutWarmupLine(std::string netlist) {
  const std::size_t at = netlist.find("* Warm-up: ");
  if (at != std::string::npos) netlist.erase(at, netlist.find('\n', at) + 1 - at);
  return netlist;
}

TEST_P(SplitWindows, EachSliceIsTheRunOfItsWindow) {
  const auto& [w, form] = GetParam();
  const fs::path vcd = sourceDir() / "examples" / "blink" / "blink.vcd";
  TempDir dir;
  fs::create_directory(dir / "split");
  std::vector<std::string> args = w.split;
  args.insert(args.end(), {std::string("--form=") + form, vcd.string(), "split/out.cir", "tb"});
  CommandResult r = runTracedrive(args, dir.path());
  ASSERT_EQ(r.status, 0) << r.output.substr(r.output.size() > 2000 ? r.output.size() - 2000 : 0);
  std::istringstream manifest(readFile(dir / "split" / "out.slices"));
  int slices = 0;
  for (std::string line; std::getline(manifest, line); ++slices) {
    std::istringstream fields(line);
    int index = 0;
    std::string from, to, warmup, netlist, raw;
    fields >> index >> from >> to >> warmup >> netlist >> raw;
    SCOPED_TRACE(line);
    // The warm-up is as long as asked unless the trace's start clips it.
    EXPECT_NEAR(std::stod(from) - std::stod(warmup), std::min(w.warmup, std::stod(from)), 1e-15);
    const fs::path alone = dir / ("alone" + std::to_string(index));
    fs::create_directory(alone);
    CommandResult single = runTracedrive(
        {"--from=" + warmup, "--to=" + to, "--stop=auto", std::string("--form=") + form,
         vcd.string(), (alone / netlist).string(), "tb"},
        dir.path());
    ASSERT_EQ(single.status, 0) << single.output;
    if (std::string(form) == "pwl") {
      EXPECT_EQ(withoutWarmupLine(readFile(dir / "split" / netlist)), readFile(alone / netlist));
      continue;
    }
    EventFiles split = readEventFiles(dir / "split" / netlist);
    EventFiles own = readEventFiles(alone / netlist);
    EXPECT_EQ(split.fault, "");
    EXPECT_EQ(split.data, own.data);
    EXPECT_EQ(split.names, own.names);
  }
  EXPECT_GT(slices, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitWindows,
    ::testing::Combine(
        ::testing::Values(Window{"FiveEqual", {"--split=5"}, 20e-6},
                          Window{"EveryWithoutWarmup", {"--split-every=0.3ms", "--warmup=0"}, 0},
                          Window{"SixtyFour", {"--split=64", "--warmup=40us"}, 40e-6}),
        ::testing::Values("pwl", "xspice")),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param);
    });

// A run that fails, at the start or after the read, leaves the old set
// with its bytes and adds no file; one that succeeds replaces every file
// and removes the data files that the netlists it replaced named.
TEST(SplitFiles, AFailedRunLeavesTheOldSetAsItWas) {
  TempDir dir;
  writeFile(dir / "trace.vcd", kSmallTrace);
  ASSERT_EQ(runTracedrive({"--split=3", "--form=xspice", "trace.vcd", "out.cir", "tb"}, dir.path())
                .status,
            0);
  const std::map<std::string, std::string> before = folderContents(dir.path());
  ASSERT_EQ(before.size(), 1u + 3u * 3u + 3u);

  // After the read: a level beyond a double's range.
  writeFile(dir / "wide.vcd",
            "$timescale 1 ns $end\n$var wire 4 ! d0id_a $end\n$enddefinitions $end\n#0\nb101 "
            "!\n#1000\nb1 !\n#2000\n");
  CommandResult late = runTracedrive(
      {"--split=3", "--form=xspice", "--vdd=1e308", "wide.vcd", "out.cir", "tb"}, dir.path());
  EXPECT_EQ(late.status, 1) << late.output;
  std::map<std::string, std::string> after = folderContents(dir.path());
  after.erase("wide.vcd");
  EXPECT_EQ(after, before);

  // At the start: slice 2's netlist cannot be opened.
  fs::rename(dir / "out.2.cir", dir / "kept");
  fs::create_directory(dir / "out.2.cir");
  std::map<std::string, std::string> blocked = folderContents(dir.path());
  CommandResult early = runTracedrive({"--split=3", "wide.vcd", "out.cir", "tb"}, dir.path());
  EXPECT_EQ(early.status, 1);
  EXPECT_NE(early.output.find("Error, cannot open out.2.cir\n"), std::string::npos) << early.output;
  EXPECT_EQ(folderContents(dir.path()), blocked);

  fs::remove(dir / "out.2.cir");
  fs::rename(dir / "kept", dir / "out.2.cir");
  writeFile(dir / "other.vcd", std::string(kSmallTrace) + "#7000\n0\"\n#8000\n");
  ASSERT_EQ(runTracedrive({"--split=3", "--form=xspice", "other.vcd", "out.cir", "tb"}, dir.path())
                .status,
            0);
  // Only the new data files are left, those the new netlists name.
  std::size_t named = 0;
  for (int k = 1; k <= 3; ++k) {
    EventFiles files = readEventFiles(dir / ("out." + std::to_string(k) + ".cir"));
    EXPECT_EQ(files.fault, "") << k;
    named += files.names.size();
  }
  std::size_t data = 0;
  for (const auto& [name, bytes] : folderContents(dir.path())) data += name.ends_with(".dsrc");
  EXPECT_EQ(data, 6u);
  EXPECT_EQ(named, 6u);
  EXPECT_NE(readFile(dir / "out.slices"), before.at("out.slices"));
}


// tracedrive-check reads a split run's raw files as one run. The trace:
// pin 0 rises at 10us and falls at 30us, pins 1 to 3 stay low, the trace
// ends at 50us. Its node, on a 0.4us grid: a straight ramp from 10us that
// reaches vih (2.24 V) at 13us and 3.2 V after, a straight fall from 30us
// that reaches vil (0.96 V) at 31us and 0 V after.
const std::string kCheckTrace =
    "$timescale 1 ns $end\n"
    "$var wire 1 a d0id_a $end\n$var wire 1 b d1id_b $end\n"
    "$var wire 1 c d2id_c $end\n$var wire 1 d d3id_d $end\n$enddefinitions $end\n"
    "#0\n0a\n0b\n0c\n0d\n#10000\n1a\n#30000\n0a\n#50000\n";

double pin0(double t) {
  const double us = 1e-6;
  if (t < 10 * us) return 0.0;
  if (t < 30 * us) return std::min(3.2, 2.24 / 3.0 * (t - 10 * us) / us);
  return std::max(0.0, 3.2 - 2.24 * (t - 30 * us) / us);
}

// An ASCII raw file with the vectors `names` after time and `rows` of values.
std::string asciiRaw(const std::vector<std::string>& names,
                     const std::vector<std::vector<double>>& rows) {
  std::string out =
      "Title: hand made\nDate: today\nPlotname: Transient Analysis\nFlags: real\nNo. Variables: " +
      std::to_string(names.size() + 1) + "\nNo. Points: " + std::to_string(rows.size()) +
      "\nVariables:\n\t0\ttime\ttime\n";
  for (std::size_t i = 0; i < names.size(); ++i) {
    out += "\t" + std::to_string(i + 1) + "\t" + names[i] + "\tvoltage\n";
  }
  out += "Values:\n";
  char buf[64];
  for (std::size_t i = 0; i < rows.size(); ++i) {
    out += std::to_string(i);
    for (double v : rows[i]) {
      std::snprintf(buf, sizeof buf, "\t%.15e\n", v);
      out += buf;
    }
    out += "\n";
  }
  return out;
}

// Rows of a slice whose netlist starts at `start` (trace seconds), over
// `length` seconds of its own time; pin 0's node is `wrong` volts wherever
// the trace's time lies outside [use from, use to]: a check that read the
// rows there would see no rise at 10us or no fall at 30us.
std::vector<std::vector<double>> sliceRows(double start, double length, double useFrom,
                                           double useTo, double wrong) {
  std::vector<std::vector<double>> rows;
  for (int i = 0; i * 0.4e-6 <= length + 1e-12; ++i) {
    const double t = i * 0.4e-6;
    const double trace = t + start;
    const bool inside = trace >= useFrom - 1e-12 && trace <= useTo + 1e-12;
    rows.push_back({t, inside ? pin0(trace) : wrong, 0.0, 0.0, 0.0});
  }
  return rows;
}

const std::vector<std::string> kNodes = {"v(1)", "v(2)", "v(3)", "v(4)"};
const std::string kManifest =
    "1\t0\t2.5e-05\t0\tout.1.cir\tout.1.raw\n2\t2.5e-05\t5e-05\t2e-05\tout.2.cir\tout.2.raw\n";
const std::string kLow =
    ": 0 changes, rise max none, fall max none, 0 missed, 0 glitches, high none, low <= 0.000V\n";
const std::string kPass =
    "pin 0: 2 changes, rise max 3.000us at 0.000010s, fall max 1.000us at 0.000030s, 0 missed, 0 "
    "glitches, "
    "high >= 3.200V, low <= 0.000V\npin 1" +
    kLow + "pin 2" + kLow + "pin 3" + kLow + "PASS, 4 pins followed the trace\n";

// A folder with the trace, the manifest and both slices' raw files: slice
// 1 over 0 to 35us, slice 2 over 20us to 60us of the trace.
void writeSlices(const TempDir& dir) {
  writeFile(dir / "in.vcd", kCheckTrace);
  writeFile(dir / "out.slices", kManifest);
  writeFile(dir / "out.1.raw", asciiRaw(kNodes, sliceRows(0, 35e-6, 0, 25e-6, 3.2)));
  writeFile(dir / "out.2.raw", asciiRaw(kNodes, sliceRows(20e-6, 40e-6, 25e-6, 1, 0.0)));
}

CommandResult runCheck(const std::vector<std::string>& args, const fs::path& cwd) {
  std::vector<std::string> argv{TRACEDRIVE_CHECK_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  return runCommand(argv, cwd);
}

// Each slice's share only, its times moved back by its warm-up's start:
// the delays are those of the load, and the stitched VCD has pin 0's
// readings at the rows' trace times.
TEST(CheckSlices, ReadsEachSharesRowsAtTheTracesTimes) {
  TempDir dir;
  writeSlices(dir);
  CommandResult r = runCheck({"--vcd=stitched.vcd", "in.vcd", "out.slices"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.output, kPass);
  // Pin 0's logic reading (code "): 0, x from vil up, 1 from vih up, and back.
  std::vector<std::pair<std::string, std::string>> readings;
  std::istringstream vcd(readFile(dir / "stitched.vcd"));
  std::string stamp;
  for (std::string line; std::getline(vcd, line);) {
    if (line.starts_with("#")) stamp = line;
    if (line.size() == 2 && line[1] == '"') readings.emplace_back(stamp, line.substr(0, 1));
  }
  EXPECT_EQ(readings, (std::vector<std::pair<std::string, std::string>>{{"#0", "0"},
                                                                        {"#11600000000", "x"},
                                                                        {"#13200000000", "1"},
                                                                        {"#30800000000", "x"},
                                                                        {"#31200000000", "0"}}));
}

// --vcd or --plot naming one of the slices' raw files (by another name
// too) is refused before anything is read, and the raw file stays whole.
TEST(CheckSlices, AnOutputThatIsASlicesRawFileIsRefused) {
  for (const std::string option : {"--vcd=", "--plot="}) {
    SCOPED_TRACE(option);
    TempDir dir;
    writeSlices(dir);
    fs::create_symlink("out.2.raw", dir / "alias.raw");
    const std::string before = readFile(dir / "out.2.raw");
    CommandResult r = runCheck({option + "alias.raw", "in.vcd", "out.slices"}, dir.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.output, "Error, cannot open alias.raw: it is the input file\n");
    EXPECT_EQ(readFile(dir / "out.2.raw"), before);
  }
}

struct SliceFault {
  const char* name;
  void (*spoil)(const TempDir& dir);
  const char* message;
};

void PrintTo(const SliceFault& f, std::ostream* out) { *out << f.name; }

class CheckSliceFaults : public ::testing::TestWithParam<SliceFault> {};

// A slice that cannot stand in for its share is named, and there is no
// verdict: a check of part of the trace is no check of the run (status 2,
// trouble, not a failing pin).
TEST_P(CheckSliceFaults, AreNamedWithStatusTwo) {
  TempDir dir;
  writeSlices(dir);
  GetParam().spoil(dir);
  CommandResult r = runCheck({"in.vcd", "out.slices"}, dir.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.output, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CheckSliceFaults,
    ::testing::Values(
        SliceFault{"Missing", [](const TempDir& d) { fs::remove(d / "out.2.raw"); },
                   "Error, slice 2 of 2: out.2.raw is missing\n"},
        SliceFault{"BothMissing",
                   [](const TempDir& d) {
                     fs::remove(d / "out.1.raw");
                     fs::remove(d / "out.2.raw");
                   },
                   "Error, slice 1 of 2: out.1.raw is missing\nError, slice 2 of 2: out.2.raw is "
                   "missing\n"},
        SliceFault{"CutShort",
                   [](const TempDir& d) {
                     const std::string raw = readFile(d / "out.1.raw");
                     writeFile(d / "out.1.raw", raw.substr(0, raw.size() * 2 / 3));
                   },
                   "Error, slice 1 of 2: out.1.raw is cut short\n"},
        SliceFault{"EndsBeforeItsShare",
                   [](const TempDir& d) {
                     writeFile(d / "out.2.raw",
                               asciiRaw(kNodes, sliceRows(20e-6, 20e-6, 25e-6, 1, 0.0)));
                   },
                   "Error, slice 2 of 2: out.2.raw is cut short: it ends at 0.000040 s of the "
                   "trace, before "
                   "its share's end\n"},
        SliceFault{"LacksANode",
                   [](const TempDir& d) {
                     std::vector<std::vector<double>> rows = sliceRows(20e-6, 40e-6, 25e-6, 1, 0.0);
                     for (std::vector<double>& row : rows) row.pop_back();
                     writeFile(d / "out.2.raw", asciiRaw({"v(1)", "v(2)", "v(3)"}, rows));
                   },
                   "Error, slice 2 of 2: out.2.raw has no vector v(4)\n"},
        SliceFault{"OlderThanItsNetlist",
                   [](const TempDir& d) {
                     writeFile(d / "out.1.cir", "* a newer netlist\n");
                     fs::last_write_time(d / "out.1.raw", fs::last_write_time(d / "out.1.cir") -
                                                              std::chrono::seconds(5));
                   },
                   "Error, slice 1 of 2: out.1.raw is older than out.1.cir\n"},
        SliceFault{
            "ManifestIndexOutOfOrder",
            [](const TempDir& d) {
              writeFile(d / "out.slices",
                        "1\t0\t2.5e-05\t0\ta.cir\ta.raw\n3\t2.5e-05\t5e-05\t2e-05\tb.cir\tb.raw\n");
            },
            "Error, cannot read out.slices: line 2: its index is \"3\", not 2\n"},
        SliceFault{"ManifestWithAGap",
                   [](const TempDir& d) {
                     writeFile(
                         d / "out.slices",
                         "1\t0\t2e-05\t0\ta.cir\ta.raw\n2\t2.5e-05\t5e-05\t2e-05\tb.cir\tb.raw\n");
                   },
                   "Error, cannot read out.slices: line 2: its share does not begin where line 1's "
                   "ends\n"},
        SliceFault{
            "ManifestCutShort",
            [](const TempDir& d) { writeFile(d / "out.slices", "1\t0\t2e-05\t0\ta.cir\ta.raw"); },
            "Error, cannot read out.slices: line 1 is cut short\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tracedrive::testing
