// SPDX-License-Identifier: MIT
// tracedrive-check through its binary: hand-made raw files whose delays are
// known exactly, files it must refuse, its command line, its VCD, and the
// example's test bench simulated by ngspice in both forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/check_run.h"
#include "capture/sample_store.h"
#include "io/text_sink.h"
#include "tests/test_support.h"

namespace tracedrive::testing {
namespace {

namespace fs = std::filesystem;

CommandResult runCheck(const std::vector<std::string>& args, const fs::path& cwd) {
  std::vector<std::string> argv{TRACEDRIVE_CHECK_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  return runCommand(argv, cwd);
}

// Pin 0 rises at 10us and falls at 30us; pins 1 to 3 stay low.
const std::string kTrace =
    "$timescale 1 ns $end\n"
    "$var wire 1 a d0id_a $end\n$var wire 1 b d1id_b $end\n"
    "$var wire 1 c d2id_c $end\n$var wire 1 d d3id_d $end\n$enddefinitions $end\n"
    "#0\n0a\n0b\n0c\n0d\n#10000\n1a\n#30000\n0a\n#50000\n";

// The node of pin 0 on a 0.4us grid: a straight ramp from 0 V at 10us that
// reaches vih (0.7 x 3.2 V) at 13us exactly, and 3.2 V after; a straight
// fall from 30us that reaches vil (0.3 x 3.2 V) at 31us exactly, and 0 V
// after. No row falls on either crossing.
double pin0(double t) {
  const double us = 1e-6;
  if (t < 10 * us) return 0.0;
  if (t < 30 * us) return std::min(3.2, 2.24 / 3.0 * (t - 10 * us) / us);
  return std::max(0.0, 3.2 - 2.24 * (t - 30 * us) / us);
}

struct RawLayout {
  std::vector<std::string> names = {"time", "v(1)", "v(2)", "v(3)", "v(4)"};
  std::string plot = "Transient Analysis";
  std::string flags = "real";
};

std::string rawHeader(const RawLayout& layout, std::size_t points, bool binary) {
  std::string out = "Title: hand made\nDate: today\nPlotname: " + layout.plot +
                    "\nFlags: " + layout.flags +
                    "\nNo. Variables: " + std::to_string(layout.names.size()) +
                    "\nNo. Points: " + std::to_string(points) + "       \nVariables:\n";
  for (std::size_t i = 0; i < layout.names.size(); ++i)
    out += "\t" + std::to_string(i) + "\t" + layout.names[i] + "\t" +
           (i == 0 ? "time" : "voltage") + "\n";
  return out + (binary ? "Binary:\n" : "Values:\n");
}

// A raw file of `rows` (each: time, then one value per node) as ngspice writes it.
std::string rawFile(const RawLayout& layout, const std::vector<std::vector<double>>& rows,
                    bool binary) {
  std::string out = rawHeader(layout, rows.size(), binary);
  char buf[64];
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!binary) out += std::to_string(i) + "\t";
    for (double v : rows[i]) {
      if (binary) {
        out.append(reinterpret_cast<const char*>(&v), sizeof v);
      } else {
        std::snprintf(buf, sizeof buf, "\t%.15e\n", v);
        out += buf;
      }
    }
    if (!binary) out += "\n";
  }
  return out;
}

std::vector<std::vector<double>> kRows() {
  std::vector<std::vector<double>> rows;
  for (int i = 0; i <= 125; ++i) {
    double t = i * 0.4e-6;
    rows.push_back({t, pin0(t), 0.0, 0.0, 0.0});
  }
  return rows;
}

const std::string kLow =
    ": 0 changes, rise max none, fall max none, 0 missed, 0 glitches, high none, low <= 0.000V\n";
const std::string kPin0 =
    "pin 0: 2 changes, rise max 3.000us at 0.000010s, fall max 1.000us at 0.000030s, 0 missed, 0 "
    "glitches, ";
const std::string kLevels = "high >= 3.200V, low <= 0.000V\n";
const std::string kOthers = "pin 1" + kLow + "pin 2" + kLow + "pin 3" + kLow;

class CheckDelays : public ::testing::TestWithParam<bool> {};

TEST_P(CheckDelays, AreExactAndTheLimitHolds) {
  TempDir dir;
  writeFile(dir / "in.vcd", kTrace);
  writeFile(dir / "out.raw", rawFile(RawLayout{}, kRows(), GetParam()));
  struct Case {
    std::vector<std::string> options;
    int status;
    std::string report;
  } cases[] = {
      {{}, 0, kPin0 + kLevels + kOthers + "PASS, 4 pins followed the trace\n"},
      {{"--max-delay=4u"}, 0, kPin0 + kLevels + kOthers + "PASS, 4 pins followed the trace\n"},
      {{"--max-delay=2u"},
       1,
       kPin0 + "1 late, " + kLevels + kOthers + "FAIL, 1 of 4 pins did not follow the trace\n" +
           "pin 0: rise at 0.000010s took 3.000us, over 2.000us\n"},
      {{"--max-delay", "0.5us"},
       1,
       kPin0 + "2 late, " + kLevels + kOthers + "FAIL, 1 of 4 pins did not follow the trace\n" +
           "pin 0: rise at 0.000010s took 3.000us, over 0.500us\n" +
           "pin 0: fall at 0.000030s took 1.000us, over 0.500us\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.empty() ? "no options" : c.options[0]);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"in.vcd", "out.raw"});
    CommandResult r = runCheck(args, dir.path());
    EXPECT_EQ(r.status, c.status) << r.errors;
    EXPECT_EQ(r.output, c.report);
    EXPECT_EQ(r.errors, "");
  }
}

// The trace as vcd2fst writes it in FST: read as the converter reads it,
// it gives the VCD trace's report; cut short, it is named as unreadable.
TEST(ToolCheckFst, ReadsItsTraceFromAnFstFile) {
  TRACEDRIVE_REQUIRE_TOOL("vcd2fst", "gtkwave");
  TempDir dir;
  writeFile(dir / "in.vcd", kTrace);
  writeFile(dir / "out.raw", rawFile(RawLayout{}, kRows(), true));
  ASSERT_EQ(runCommand({"vcd2fst", "in.vcd", "in.fst"}, dir.path()).status, 0);
  CommandResult r = runCheck({"--max-delay=2u", "in.fst", "out.raw"}, dir.path());
  EXPECT_EQ(r.status, 1) << r.errors;
  EXPECT_EQ(r.output, kPin0 + "1 late, " + kLevels + kOthers +
                          "FAIL, 1 of 4 pins did not follow the trace\n" +
                          "pin 0: rise at 0.000010s took 3.000us, over 2.000us\n");
  EXPECT_EQ(r.errors, "");
  const std::string whole = readFile(dir / "in.fst");
  writeFile(dir / "cut.fst", whole.substr(0, whole.size() / 2));
  CommandResult cut = runCheck({"cut.fst", "out.raw"}, dir.path());
  EXPECT_EQ(cut.status, 2);
  EXPECT_EQ(cut.output.rfind("Error, cannot read cut.fst: it is cut short: the block at byte ", 0),
            0u)
      << cut.output;
}

// Pin 0 lets go at 10us and drives low again at 30us: open drain (it is 1
// between), or under --z=float (it is z between). Its node, on a 0.4us
// grid, floats at 1.6 V between the thresholds from 10.4us, or is pulled up
// as pin0() rises; from 30us it falls 0.8 V per row, crossing vil (0.96 V)
// at 30.32us. Where the board says what it makes of the line (a pull-up for
// an open-drain pin, --pull), the node must get there; where nothing does,
// the stretch is not checked and the report says so.
TEST(CheckLetGo, AReleasedLineGetsTheExpectationTheBoardGivesIt) {
  const std::string zTrace =
      "$timescale 1 ns $end\n"
      "$var wire 1 a d0id_a $end\n$var wire 1 b d1id_b $end\n"
      "$var wire 1 c d2id_c $end\n$var wire 1 d d3id_d $end\n$enddefinitions $end\n"
      "#0\n0a\n0b\n0c\n0d\n#10000\nza\n#30000\n0a\n#50000\n";
  std::vector<std::vector<double>> floating, pulledUp;
  for (int i = 0; i <= 125; ++i) {
    const double t = i * 0.4e-6;
    double v = 0.0;
    if (i >= 26 && i <= 75) v = 1.6;
    if (i == 76) v = 0.8;
    floating.push_back({t, v, 0.0, 0.0, 0.0});
    pulledUp.push_back({t, pin0(t), 0.0, 0.0, 0.0});
  }
  const std::string floats =
      "pin 0: 2 changes, rise max none, fall max 0.320us at 0.000030s, 1 missed, 0 glitches, "
      "high >= 1.600V, low <= 0.000V\n" +
      kOthers + "FAIL, 1 of 4 pins did not follow the trace\npin 0: rise at 0.000010s missed\n";
  struct Case {
    const char* what;
    bool zTrace;
    bool pulled;  // the node rises as pin0() does
    std::vector<std::string> options;
    int status;
    std::string report;
  } cases[] = {
      {"open drain without a pull-up", false, false, {"--open-drain=0"}, 1, floats},
      {"open drain pulled up",
       false,
       true,
       {"--open-drain=0"},
       0,
       kPin0 + kLevels + kOthers + "PASS, 4 pins followed the trace\n"},
      {"a driven 1", false, false, {}, 1, floats},
      {"z, nothing known",
       true,
       false,
       {"--z=float"},
       0,
       "pin 0: 1 change, rise max none, fall max 0.320us at 0.000030s, 0 missed, 0 glitches, "
       "high none, low <= 0.000V\n" +
           kOthers + "PASS, 4 pins followed the trace\n" +
           "pin 0: 1 released stretch not checked\n"},
      {"z, --pull up", true, false, {"--z=float", "--pull", "0-1=up"}, 1, floats},
      {"z, --pull up, pulled up",
       true,
       true,
       {"--z=float", "--pull", "0=up"},
       0,
       kPin0 + kLevels + kOthers + "PASS, 4 pins followed the trace\n"},
      // Pulled down, the line stays low: no change, and 1.6 V is a glitch.
      {"z, --pull down",
       true,
       false,
       {"--z=float", "--pull", "0=down"},
       1,
       "pin 0: 0 changes, rise max none, fall max none, 0 missed, 1 glitch, high none, low <= "
       "0.000V\n" +
           kOthers +
           "FAIL, 1 of 4 pins did not follow the trace\npin 0: fall at 0.000000s glitched at "
           "0.00001024s\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    writeFile(dir / "in.vcd", c.zTrace ? zTrace : kTrace);
    writeFile(dir / "out.raw", rawFile(RawLayout{}, c.pulled ? pulledUp : floating, true));
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"in.vcd", "out.raw"});
    CommandResult r = runCheck(args, dir.path());
    EXPECT_EQ(r.status, c.status) << r.errors;
    EXPECT_EQ(r.output, c.report);
  }
}

INSTANTIATE_TEST_SUITE_P(, CheckDelays, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Binary" : "Ascii";
                         });

TEST(CheckForms, BinaryAndAsciiGiveTheSameReport) {
  TempDir dir;
  writeFile(dir / "in.vcd", kTrace);
  // Rows off the grid too, so that the ASCII file's 16 digits are put to the test.
  std::vector<std::vector<double>> rows;
  for (int i = 0; i <= 900; ++i) {
    double t = i * 0.0551e-6 + (i % 7) * 1e-9;
    rows.push_back({t, pin0(t), std::sin(i * 0.1), 1e-3 * i, 0.0});
  }
  writeFile(dir / "b.raw", rawFile(RawLayout{}, rows, true));
  writeFile(dir / "a.raw", rawFile(RawLayout{}, rows, false));
  CommandResult b = runCheck({"--max-delay=2.99999u", "in.vcd", "b.raw"}, dir.path());
  CommandResult a = runCheck({"--max-delay=2.99999u", "in.vcd", "a.raw"}, dir.path());
  EXPECT_EQ(b.status, 1);
  EXPECT_NE(b.output.find("pin 0: rise at 0.000010s took 3.000us"), std::string::npos) << b.output;
  EXPECT_EQ(a.status, b.status);
  EXPECT_EQ(a.output, b.output);
}

struct BadFile {
  const char* name;
  std::string file;
  std::vector<std::string> options;
  std::string message;
};

class CheckBadFiles : public ::testing::TestWithParam<BadFile> {};

// A bad file is trouble (status 2), never a failing board (1).
TEST_P(CheckBadFiles, AreNamedWithStatusTwo) {
  TempDir dir;
  writeFile(dir / "in.vcd", kTrace);
  writeFile(dir / "my.raw", GetParam().file);
  std::vector<std::string> args = GetParam().options;
  if (args.empty() || args.back() != "swapped") {
    args.insert(args.end(), {"in.vcd", "my.raw"});
  } else {
    args = {"my.raw", "in.vcd"};
  }
  CommandResult r = runCheck(args, dir.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.output, GetParam().message);
}

std::string binaryFile() { return rawFile(RawLayout{}, kRows(), true); }
std::string acFile() {
  RawLayout ac;
  ac.plot = "AC Analysis";
  ac.flags = "complex";
  ac.names = {"frequency", "v(1)"};
  return rawHeader(ac, 0, true);
}
std::string withoutV1() {
  RawLayout layout;
  layout.names = {"time", "v(2)", "v(3)", "v(4)", "v(5)"};
  return rawFile(layout, kRows(), true);
}

// Row 100 comes 1 ns before row 99.
std::string timeGoesBack() {
  std::vector<std::vector<double>> rows = kRows();
  rows[100][0] = rows[99][0] - 1e-9;
  return rawFile(RawLayout{}, rows, true);
}

std::string noTime() {
  RawLayout layout;
  layout.names = {"v(9)", "v(1)", "v(2)", "v(3)", "v(4)"};
  std::string file = rawFile(layout, kRows(), true);
  // The first vector is a voltage here.
  const std::string first = "\tv(9)\ttime\n";
  return file.replace(file.find(first), first.size(), "\tv(9)\tvoltage\n");
}

INSTANTIATE_TEST_SUITE_P(
    , CheckBadFiles,
    ::testing::Values(
        BadFile{"HeaderCutShort",
                binaryFile().substr(0, 120),
                {},
                "Error, cannot read my.raw: the header is cut short\n"},
        BadFile{"DataCutShort",
                binaryFile().substr(0, rawHeader(RawLayout{}, 126, true).size() + 40 * 40 + 3),
                {},
                "Error, cannot read my.raw: the data is cut short after 40 of 126 points\n"},
        BadFile{"AsciiDataCutShort",
                rawFile(RawLayout{}, kRows(), false).substr(0, 3000),
                {},
                "Error, cannot read my.raw: the data is cut short after 23 of 126 points\n"},
        BadFile{"AcAnalysis",
                acFile(),
                {},
                "Error, cannot read my.raw: it holds no transient analysis, only AC Analysis\n"},
        BadFile{"NoV1",
                withoutV1(),
                {},
                "Error, my.raw has no vector v(1): it holds time, v(2), v(3), v(4), v(5); "
                "--node 0=NAME follows another node\n"},
        BadFile{"NoSuchNode",
                binaryFile(),
                {"--node", "3=NoSuch"},
                "Error, my.raw has no vector v(nosuch): it holds time, v(1), v(2), v(3), v(4); "
                "--node 3=NAME follows another node\n"},
        BadFile{"AsciiCutInsideItsLastNumber",
                rawFile(RawLayout{}, kRows(), false)
                    .substr(0, rawFile(RawLayout{}, kRows(), false).size() - 6),
                {},
                "Error, cannot read my.raw: the data is cut short after 125 of 126 points\n"},
        BadFile{"TimeGoesBack",
                timeGoesBack(),
                {},
                "Error, cannot read my.raw: time goes back at point 100\n"},
        BadFile{"OnlyNulBytes",
                std::string(1 << 16, '\0'),
                {},
                "Error, cannot read my.raw: it holds only NUL bytes\n"},
        BadFile{"ArgumentsSwapped",
                binaryFile(),
                {"swapped"},
                "Error, cannot read my.raw: it is a simulation's raw file, not a VCD trace (the "
                "trace comes first: "
                "tracedrive-check INPUT.vcd RESULT.raw)\n"},
        BadFile{"ATraceAsResult",
                kTrace,
                {},
                "Error, cannot read my.raw: it is a VCD trace, not a simulation's result (the "
                "trace comes first: "
                "tracedrive-check INPUT.vcd RESULT.raw)\n"},
        BadFile{"TextFile",
                "* a netlist, not its result\nV1 1 0 1\n.end\n",
                {},
                "Error, cannot read my.raw: it is not a raw file (it does not begin with "
                "\"Title:\")\n"},
        BadFile{"NoPoints",
                rawHeader(RawLayout{}, 0, true),
                {},
                "Error, cannot read my.raw: its transient analysis holds no points\n"},
        BadFile{"NoTimeScale",
                noTime(),
                {},
                "Error, cannot read my.raw: its transient analysis does not begin with time\n"}),
    [](const ::testing::TestParamInfo<BadFile>& info) { return info.param.name; });

TEST(CheckFiles, AMissingResultIsNamed) {
  TempDir dir;
  writeFile(dir / "in.vcd", kTrace);
  CommandResult r = runCheck({"in.vcd", "none.raw"}, dir.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.output, "Error, cannot read none.raw: No such file or directory\n");
}

TEST(CheckFiles, NodeNamesTheVectorToFollow) {
  TempDir dir;
  writeFile(dir / "in.vcd", kTrace);
  RawLayout layout;
  layout.names = {"time", "v(out)", "v(2)", "v(3)", "v(4)"};
  writeFile(dir / "my.raw", rawFile(layout, kRows(), true));
  CommandResult r = runCheck({"--node=0=OUT", "in.vcd", "my.raw"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, kPin0 + kLevels + kOthers + "PASS, 4 pins followed the trace\n");
}

// Pins 16 and up under --pins: pin 20 is named by its wire or by --pin, on
// either side of --pins, and followed at v(21) or the node --node names. A
// --state given before --pins takes the channel after all 24 pins, not
// pin 16: its signal would be checked as pin 16 otherwise.
TEST(CheckPins, PinsBeyondSixteenAreCheckedAtTheirNodes) {
  TempDir dir;
  writeFile(dir / "wire.vcd",
            "$timescale 1 ns $end\n$var wire 1 a d20id_a $end\n$var wire 2 s mode $end\n"
            "$enddefinitions $end\n#0\n0a\nb01 s\n#10000\n1a\nb10 s\n#30000\n0a\n#50000\n");
  writeFile(dir / "named.vcd",
            "$timescale 1 ns $end\n$var wire 1 a led $end\n$enddefinitions $end\n"
            "#0\n0a\n#10000\n1a\n#30000\n0a\n#50000\n");
  std::vector<std::vector<double>> rows;
  for (const std::vector<double>& row : kRows()) rows.push_back({row[0], 0.0, row[1]});
  RawLayout atTwentyOne;
  atTwentyOne.names = {"time", "v(1)", "v(21)"};
  RawLayout atOut;
  atOut.names = {"time", "v(21)", "v(out)"};
  writeFile(dir / "v21.raw", rawFile(atTwentyOne, rows, true));
  writeFile(dir / "out.raw", rawFile(atOut, rows, true));
  const std::string pin20 =
      "pin 20: 2 changes, rise max 3.000us at 0.000010s, fall max 1.000us at 0.000030s, 0 missed, "
      "0 glitches, " +
      kLevels + "PASS, 1 pin followed the trace\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string report;
  } cases[] = {
      {{"--pins=24", "wire.vcd", "v21.raw"}, 0, pin20},
      {{"--state", "mode", "--pins=24", "wire.vcd", "v21.raw"}, 0, pin20},
      {{"--pin", "20=led", "--pins", "24", "named.vcd", "v21.raw"}, 0, pin20},
      {{"--pins=48", "--pin=20=led", "named.vcd", "v21.raw"}, 0, pin20},
      {{"--node=20=Out", "--pins=24", "wire.vcd", "out.raw"}, 0, pin20},
      {{"--pins=24", "--node=20=out", "--max-delay=2u", "wire.vcd", "out.raw"},
       1,
       "pin 20: 2 changes, rise max 3.000us at 0.000010s, fall max 1.000us at 0.000030s, 0 missed, "
       "0 glitches, "
       "1 late, " +
           kLevels +
           "FAIL, 1 of 1 pin did not follow the trace\npin 20: rise at 0.000010s took 3.000us, "
           "over 2.000us\n"},
      {{"--pins=24", "--node=20=nothing", "wire.vcd", "out.raw"},
       2,
       "Error, out.raw has no vector v(nothing): it holds time, v(21), v(out); --node 20=NAME "
       "follows another node\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    CommandResult r = runCheck(c.args, dir.path());
    EXPECT_EQ(r.status, c.status) << r.errors;
    EXPECT_EQ(r.output, c.report);
    EXPECT_EQ(r.errors, "");
  }
  // Without --node pin 20 follows v(21), which stays low there.
  CommandResult r = runCheck({"--pins=24", "wire.vcd", "out.raw"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.output.starts_with("pin 20: 2 changes, rise max none, ")) << r.output;
  EXPECT_TRUE(r.output.ends_with(
      "\nFAIL, 1 of 1 pin did not follow the trace\npin 20: rise at 0.000010s missed\n"))
      << r.output;
}

TEST(CheckFiles, APinNamedButNotFoundIsLeftOutWithAWarning) {
  TempDir dir;
  writeFile(dir / "in.vcd", kTrace);
  writeFile(dir / "my.raw", binaryFile());
  CommandResult r = runCheck({"--pin", "2=nothing", "in.vcd", "my.raw"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, kPin0 + kLevels + "pin 1" + kLow + "pin 3" + kLow +
                          "PASS, 3 pins followed the trace\n");
  EXPECT_EQ(r.errors, "WARNING, pin 2 = nothing matched no variable\n");
}

TEST(CheckFiles, ATraceWithoutPinsIsNoPass) {
  TempDir dir;
  writeFile(dir / "in.vcd", "$var wire 1 ! other $end\n#0\n1!\n");
  writeFile(dir / "my.raw", binaryFile());
  CommandResult r = runCheck({"in.vcd", "my.raw"}, dir.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.output, "Error, in.vcd gives no pin a value: there is nothing to check\n");
}

TEST(CheckFiles, BothFromStandardInputIsRefused) {
  TempDir dir;
  CommandResult r = runCheck({"-", "-"}, dir.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.output,
            "Error, INPUT.vcd and RESULT.raw cannot both be standard input\n"
            "Try 'tracedrive-check --help'.\n");
}

// Pin 0 toggles every 10us, 20 000 times; its node moves to each new level
// on a straight line over 1us, so each change crosses its threshold 0.7us
// after it.
struct ManyChanges {
  std::string trace;
  std::string raw;
};

ManyChanges manyChanges() {
  constexpr int kChanges = 20000;
  ManyChanges out;
  out.trace = "$timescale 1 ns $end\n$var wire 1 a d0id_a $end\n$enddefinitions $end\n#0\n0a\n";
  std::vector<std::vector<double>> rows = {{0.0, 0.0}};
  for (int k = 1; k <= kChanges; ++k) {
    out.trace += "#" + std::to_string(k * 10000) + "\n" + (k % 2 ? "1a\n" : "0a\n");
    double old = k % 2 ? 0.0 : 3.2;
    rows.push_back({k * 10e-6, old});
    rows.push_back({k * 10e-6 + 1e-6, 3.2 - old});
  }
  RawLayout layout;
  layout.names = {"time", "v(1)"};
  out.raw = rawFile(layout, rows, true);
  return out;
}

// Changes beyond the recording's memory budget go to its spill files; the
// check reads them back as the rows reach them, and finds what it finds
// with them all in memory.
TEST(CheckSpill, ReadsChangesBackFromTheSpillFiles) {
  TempDir dir;
  ManyChanges files = manyChanges();
  writeFile(dir / "in.vcd", files.trace);
  writeFile(dir / "my.raw", files.raw);
  const std::string in = (dir / "in.vcd").string(), raw = (dir / "my.raw").string();
  const std::vector<std::string_view> args = {in, raw};
  StringSink whole;
  EXPECT_EQ(tracedrive::runCheck(args, whole), 0) << whole.text();
  StringSink spilled;
  std::size_t before = setDefaultSampleBudget(64 * 1024);  // one block of 4096 samples
  int status = tracedrive::runCheck(args, spilled);
  setDefaultSampleBudget(before);
  EXPECT_EQ(status, 0) << spilled.text();
  EXPECT_TRUE(spilled.text().starts_with("pin 0: 20000 changes, rise max 0.700us at "))
      << spilled.text();
  EXPECT_TRUE(
      spilled.text().ends_with(", 0 missed, 0 glitches, high >= 3.200V, low <= 0.000V\n"
                               "PASS, 1 pin followed the trace\n"))
      << spilled.text();
  EXPECT_EQ(spilled.text(), whole.text());
}

struct UsageCase {
  const char* name;
  std::vector<std::string> args;
  std::string output;  // all of it but the last line, which points at --help
};

void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

class CheckCommandLine : public ::testing::TestWithParam<UsageCase> {};

TEST_P(CheckCommandLine, FaultsSayWhatIsAllowedWithStatusTwo) {
  TempDir dir;
  writeFile(dir / "in.vcd", kTrace);
  writeFile(dir / "out.raw", binaryFile());
  std::vector<std::string> args{"in.vcd", "out.raw"};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  CommandResult r = runCheck(args, dir.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.output, GetParam().output + "Try 'tracedrive-check --help'.\n");
  EXPECT_EQ(r.errors, "");
}

INSTANTIATE_TEST_SUITE_P(
    , CheckCommandLine,
    ::testing::Values(
        UsageCase{"unknown_option", {"--frobnicate"}, "Error, unknown option --frobnicate\n"},
        UsageCase{
            "vil",
            {"--vil=x"},
            "Error, bad value for --vil: x\n--vil takes a voltage of 0 or more, below --vih\n"},
        UsageCase{
            "vih_without_value",
            {"--vih"},
            "Error, option --vih needs a value\n--vih takes a voltage of 0 or more, above --vil\n"},
        UsageCase{"max_delay",
                  {"--max-delay=0"},
                  "Error, bad value for --max-delay: 0\n--max-delay takes a time above 0: "
                  "--max-delay=2u\n"},
        UsageCase{"node_beyond_16",
                  {"--node=16=a"},
                  "Error, bad value for --node: 16=a\n--node takes N=NAME, N from 0 to 15 (to P - "
                  "1 with --pins=P), NAME without blanks or ( ): 3=out\n"},
        UsageCase{"node_with_a_blank",
                  {"--node=3=a b"},
                  "Error, bad value for --node: 3=a b\n--node takes N=NAME, N from 0 to 15 (to P - "
                  "1 with --pins=P), NAME without blanks or ( ): 3=out\n"},
        UsageCase{"node_without_name",
                  {"--pins=24", "--node=20="},
                  "Error, bad value for --node: 20=\n--node takes N=NAME, N from 0 to 23 "
                  "(--pins=24), NAME without blanks or ( ): 3=out\n"},
        UsageCase{"node_beyond_the_pins",
                  {"--node=24=a", "--pins=24"},
                  "Error, bad value for --node: 24=a\n--node takes N=NAME, N from 0 to 23 "
                  "(--pins=24), NAME without blanks or ( ): 3=out\n"},
        UsageCase{"vcd_without_file",
                  {"--vcd="},
                  "Error, bad value for --vcd: \n--vcd takes a file name\n"},
        UsageCase{"pin",
                  {"--pin=16=a"},
                  "Error, bad value for --pin: 16=a\n--pin takes N=NAME, N from 0 to 15 (to P - 1 "
                  "with --pins=P): 3=led, 3=portb[3]\n"},
        UsageCase{"pin_beyond_the_pins",
                  {"--pins=24", "--pin=24=a"},
                  "Error, bad value for --pin: 24=a\n--pin takes N=NAME, N from 0 to 23 "
                  "(--pins=24): 3=led, 3=portb[3]\n"},
        UsageCase{"enable_beyond_the_pins",
                  {"--enable=8=a", "--pins=8"},
                  "Error, bad value for --enable: 8=a\n--enable takes N=NAME or N=!NAME, N from 0 "
                  "to 7 (--pins=8): 3=oe\n"},
        UsageCase{"open_drain_beyond_the_pins",
                  {"--pins=48", "--open-drain=40-48"},
                  "Error, bad value for --open-drain: 40-48\n--open-drain takes pins from 0 to 47 "
                  "(--pins=48), listed and in ranges: 4,5 or 4-7\n"},
        UsageCase{"z", {"--z=maybe"}, "Error, bad value for --z: maybe\n--z takes hold or float\n"},
        UsageCase{"pins",
                  {"--pins=2x"},
                  "Error, bad value for --pins: 2x\n--pins takes a count from 1 to 64\n"},
        UsageCase{"pins_without_value",
                  {"--pins"},
                  "Error, option --pins needs a value\n--pins takes a count from 1 to 64\n"},
        UsageCase{"ignored_option_with_a_bad_value",
                  {"--form=hspice"},
                  "Error, bad value for --form: hspice\n--form takes pwl or xspice\n"},
        UsageCase{
            "thresholds_crossed", {"--vil=2", "--vih=1"}, "Error, --vil must be below --vih\n"},
        UsageCase{"vih_below_the_default_vil",
                  {"--vdd=1", "--vih=0.2"},
                  "Error, --vil must be below --vih\n"},
        UsageCase{"third_argument", {"third"}, "Error, unexpected argument third\n"},
        UsageCase{"slice_first_of_the_checks_across_options",
                  {"--from=2", "--to=1", "--pin", "20=x"},
                  "Error, bad value for --to: 1\n--to takes a time of 0 or more, after --from: "
                  "--to=1.3ms\n"},
        UsageCase{
            "gnucap_and_the_event_form",
            {"--bench=gnucap", "--form=xspice"},
            "Error, bad value for --bench: gnucap (it has no XSPICE devices; use --form=pwl)\n"},
        // A vih the pins' high level cannot reach would check no rise; at
        // the level itself it is still met.
        UsageCase{
            "vih_above_vdd",
            {"--vih=3.5"},
            "Error, --vih=3.5 is above the pins' high level 3.2 V: no rise could be checked\n"},
        UsageCase{"vih_just_above_vdd",
                  {"--vih=3.2000001"},
                  "Error, --vih=3.2000001 is above the pins' high level 3.2 V: no rise could be "
                  "checked\n"},
        UsageCase{"vih_above_a_given_vdd",
                  {"--vdd=5", "--vih=5.5"},
                  "Error, --vih=5.5 is above the pins' high level 5 V: no rise could be checked\n"},
        UsageCase{"thresholds_equal", {"--vil=1", "--vih=1"}, "Error, --vil must be below --vih\n"},
        UsageCase{"pull_without_a_way",
                  {"--pull=3"},
                  "Error, bad value for --pull: 3\n--pull takes LIST=up or LIST=down, pins from 0 "
                  "to 15 (to P - 1 "
                  "with --pins=P): 4,5=up, 4-7=down\n"},
        UsageCase{"pull_sideways",
                  {"--pull=3=sideways"},
                  "Error, bad value for --pull: 3=sideways\n--pull takes LIST=up or LIST=down, "
                  "pins from 0 to 15 "
                  "(to P - 1 with --pins=P): 4,5=up, 4-7=down\n"},
        UsageCase{"pull_beyond_the_pins",
                  {"--pull", "16=up"},
                  "Error, bad value for --pull: 16=up\n--pull takes LIST=up or LIST=down, pins "
                  "from 0 to 15 (to P - "
                  "1 with --pins=P): 4,5=up, 4-7=down\n"},
        UsageCase{
            "analysis_zero",
            {"--analysis=0"},
            "Error, bad value for --analysis: 0\n--analysis takes a count from 1: --analysis=2\n"},
        UsageCase{"analysis_not_a_count",
                  {"--analysis=one"},
                  "Error, bad value for --analysis: one\n--analysis takes a count from 1: "
                  "--analysis=2\n"}),
    [](const ::testing::TestParamInfo<UsageCase>& info) { return std::string(info.param.name); });

// One option list drives both programs: tracedrive's netlist options are
// accepted and change nothing of the check.
TEST(CheckSharedOptions, AcceptsAndIgnoresTheNetlistOptions) {
  TempDir dir;
  writeFile(dir / "in.vcd", kTrace);
  writeFile(dir / "out.raw", binaryFile());
  CommandResult r =
      runCheck({"--form=xspice", "--stop=auto", "--tmax=1n", "--wrap=80", "--subckt=mcu",
                "--rout=50", "--power=1,2", "--roff=1k", "in.vcd", "out.raw"},
               dir.path());
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, kPin0 + kLevels + kOthers + "PASS, 4 pins followed the trace\n");
}

// One options file for the board drives both programs.
TEST(CheckSharedOptions, TakesTheConvertersOptionFile) {
  TempDir dir;
  writeFile(dir / "in.vcd", kTrace);
  writeFile(dir / "out.raw", binaryFile());
  writeFile(dir / "board.opts", "--form=xspice --stop=auto  # the netlist's\n--vdd=3.2 --pins=4\n");
  CommandResult converted =
      runCommand({TRACEDRIVE_BIN, "@board.opts", "in.vcd", "out.cir", "tb"}, dir.path());
  EXPECT_EQ(converted.status, 0) << converted.output;
  CommandResult r = runCheck({"@board.opts", "in.vcd", "out.raw"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, kPin0 + kLevels + kOthers + "PASS, 4 pins followed the trace\n");
}

TEST(CheckUsage, ShortCommandLineGivesTheUsage) {
  TempDir dir;
  CommandResult r = runCheck({"in.vcd"}, dir.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.output,
            "usage: tracedrive-check [OPTION...] INPUT.vcd RESULT.raw\n"
            "Try 'tracedrive-check --help'.\n");
  CommandResult help = runCheck({"--bogus", "-h"}, dir.path());
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.output.starts_with("usage: tracedrive-check")) << help.output;
  CommandResult version = runCheck({"--version"}, dir.path());
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.output, std::string("tracedrive-check ") + TRACEDRIVE_PROJECT_VERSION + "\n");
}

TEST(CheckVcd, WritesEachNodeAsVoltageAndLogicLevel) {
  TempDir dir;
  writeFile(dir / "in.vcd", "$timescale 1 ns $end\n$var wire 1 a d0id_a $end\n#0\n0a\n#1000\n1a\n");
  RawLayout layout;
  layout.names = {"time", "v(1)"};
  writeFile(
      dir / "my.raw",
      rawFile(layout, {{0, 0}, {0.5e-6, 0}, {0.99e-6, 0}, {1e-6, 1.5}, {1.5e-6, 3.2}, {2e-6, 3.2}},
              true));
  CommandResult r = runCheck({"--vcd=nodes.vcd", "in.vcd", "my.raw"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(readFile(dir / "nodes.vcd"),
            "$version tracedrive-check $end\n$timescale 1fs $end\n$scope module result $end\n"
            "$var real 64 ! pin0_volts $end\n$var wire 1 \" pin0 $end\n"
            "$upscope $end\n$enddefinitions $end\n"
            "#0\nr0 !\n0\"\n#1000000000\nr1.5 !\nx\"\n#1500000000\nr3.2 !\n1\"\n");
}

TEST(CheckVcd, IsLeftAsItWasWhenTheResultCannotBeRead) {
  TempDir dir;
  writeFile(dir / "in.vcd", kTrace);
  writeFile(dir / "my.raw", binaryFile().substr(0, binaryFile().size() - 100));
  writeFile(dir / "nodes.vcd", "old\n");
  CommandResult r = runCheck({"--vcd", "nodes.vcd", "in.vcd", "my.raw"}, dir.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(readFile(dir / "nodes.vcd"), "old\n");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path()))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"in.vcd", "my.raw", "nodes.vcd"}));
}

// ---------------------------------------------------------------------------
// The example's test bench in ngspice

struct Simulated {
  bool ok = false;
  std::string log;
};

// Converts the example into a test bench in `dir` (with `extra` options),
// lets `edit` change the netlist, and simulates it into out.raw.
Simulated simulateExample(const TempDir& dir, const std::vector<std::string>& extra,
                          const std::function<std::string(const std::string&)>& edit = {}) {
  Simulated s;
  std::vector<std::string> args = extra;
  args.insert(args.end(),
              {"--stop=auto", (sourceDir() / "examples" / "blink" / "blink.vcd").string(),
               "blink.cir", "bench"});
  CommandResult conv = runTracedrive(args, dir.path());
  if (conv.status != 0) {
    s.log = conv.output + conv.errors;
    return s;
  }
  if (edit) writeFile(dir / "blink.cir", edit(readFile(dir / "blink.cir")));
  CommandResult sim = runCommand({"ngspice", "-b", "-r", "out.raw", "blink.cir"}, dir.path(), true);
  s.log = sim.output;
  s.ok = fs::exists(dir / "out.raw") && sim.output.find("rror") == std::string::npos;
  return s;
}

// The lines of `text`.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The delay of `field` ("rise" or "fall") in pin `pin`'s line, in us; -1 when absent.
double delayOf(const std::string& report, int pin, const std::string& field) {
  for (const std::string& line : linesOf(report)) {
    if (!line.starts_with("pin " + std::to_string(pin) + ": ")) continue;
    std::size_t at = line.find(field + " max ");
    if (at == std::string::npos) return -1;
    return std::stod(line.substr(at + field.size() + 5));
  }
  return -1;
}

// The failure lines of pin `pin` that say a change was missed.
std::size_t missedLines(const std::string& report, int pin) {
  std::size_t n = 0;
  for (const std::string& line : linesOf(report)) {
    const std::string head = "pin " + std::to_string(pin) + ": ";
    if (line.starts_with(head + "rise at ") || line.starts_with(head + "fall at "))
      n += line.ends_with("s missed");
  }
  return n;
}

class ToolCheckExample : public ::testing::TestWithParam<std::string> {};

TEST_P(ToolCheckExample, Passes) {
  TRACEDRIVE_REQUIRE_TOOL("ngspice", "ngspice");
  TempDir dir;
  Simulated sim = simulateExample(dir, {"--form=" + GetParam()});
  ASSERT_TRUE(sim.ok) << sim.log;
  fs::path vcd = sourceDir() / "examples" / "blink" / "blink.vcd";
  // The load (100 ohm out, 300 ohm and 10 nF to ground) holds a pin's high
  // at 2.4 V: 2 V takes 1.34us to reach.
  CommandResult r = runCheck({"--vih=2", vcd.string(), "out.raw"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(r.output.ends_with("PASS, 16 pins followed the trace\n")) << r.output;
  EXPECT_NE(r.output.find("pin 5: 6 changes, "), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("pin 13: 32 changes, "), std::string::npos) << r.output;

  // At the default vih (2.24 V) the SPI clock's rises, from the 0.15 V its
  // falls reach, take about 1.97us, within a few ns of the 2us half period;
  // at 2.3 V they take 2.34us, and are missed.
  CommandResult strict = runCheck({"--vih=2.3", vcd.string(), "out.raw"}, dir.path());
  EXPECT_EQ(strict.status, 1);
  EXPECT_NE(strict.output.find(
                "FAIL, 1 of 16 pins did not follow the trace\npin 13: rise at 0.000604s missed\n"),
            std::string::npos)
      << strict.output;
}

TEST_P(ToolCheckExample, DelaysAreTheLoadsClosedForm) {
  TRACEDRIVE_REQUIRE_TOOL("ngspice", "ngspice");
  TempDir dir;
  // Time steps of at most 10 ns, so that the straight line between rows
  // stays within a few ns of the exponential.
  Simulated sim = simulateExample(dir, {"--form=" + GetParam(), "--tmax=10n"});
  ASSERT_TRUE(sim.ok) << sim.log;
  CommandResult r =
      runCheck({"--vih=2", (sourceDir() / "examples" / "blink" / "blink.vcd").string(), "out.raw"},
               dir.path());
  EXPECT_EQ(r.status, 0) << r.output;
  // The LED (pin 5) settles between its changes, so its delays are the RC
  // load's: tau = 75 ohm x 10 nF toward 2.4 V, less half the 10 ns ramp:
  // rise to 2 V: tau ln 6 - 5ns; fall to 0.96 V: tau ln 2.5 - 5ns.
  const double tau = 0.75;
  EXPECT_NEAR(delayOf(r.output, 5, "rise"), tau * std::log(6.0) - 0.005, 0.01) << r.output;
  EXPECT_NEAR(delayOf(r.output, 5, "fall"), tau * std::log(2.5) - 0.005, 0.01) << r.output;
  EXPECT_NE(r.output.find("pin 5: 6 changes, "), std::string::npos) << r.output;
}

INSTANTIATE_TEST_SUITE_P(, ToolCheckExample, ::testing::Values("pwl", "xspice"));

TEST(ToolCheckSlowLoad, FailsNamingTheBusyPins) {
  TRACEDRIVE_REQUIRE_TOOL("ngspice", "ngspice");
  TempDir dir;
  // Every "CcldN N 0 VALUE" line gets 1u as its value.
  Simulated sim = simulateExample(dir, {}, [](const std::string& netlist) {
    std::string out;
    for (const std::string& line : linesOf(netlist)) {
      out += line.starts_with("Ccld") ? line.substr(0, line.rfind(' ')) + " 1u" : line;
      out += "\n";
    }
    return out;
  });
  ASSERT_TRUE(sim.ok) << sim.log;
  ASSERT_NE(readFile(dir / "blink.cir").find("Ccld16 16 0 1u\n"), std::string::npos);
  CommandResult r = runCheck(
      {(sourceDir() / "examples" / "blink" / "blink.vcd").string(), "out.raw"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("\nFAIL, "), std::string::npos) << r.output;
  // The UART, the PWM and the SPI pins change faster than tau = 75us lets them.
  for (int pin : {1, 3, 10, 11, 12, 13})
    EXPECT_GT(missedLines(r.output, pin), 0U) << pin << "\n" << r.output;
  // Pins that never change cannot fail.
  for (int pin : {0, 2, 4, 6, 7, 8, 9, 14, 15}) {
    EXPECT_EQ(r.output.find("\npin " + std::to_string(pin) + ": rise at"), std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("\npin " + std::to_string(pin) + ": fall at"), std::string::npos)
        << r.output;
  }
}

// ---------------------------------------------------------------------------
// A board of more than 16 pins in ngspice

// Pin 0 rises at 10us; pin 17 rises at 20us and falls at 40us; pin 20, the
// signal led, rises at 10us and falls at 30us; pin 23 rises at 50us and
// falls at 70us; pin 40 (beyond 24 pins, within 48) rises at 60us and falls
// at 80us. Each change settles long before the next.
const std::string kWideTrace =
    "$timescale 1 ns $end\n"
    "$var wire 1 a d0id_a $end\n$var wire 1 b d17id_b $end\n$var wire 1 l led $end\n"
    "$var wire 1 c d23id_c $end\n$var wire 1 e d40id_e $end\n$enddefinitions $end\n"
    "#0\n0a\n0b\n0l\n0c\n0e\n#10000\n1a\n1l\n#20000\n1b\n#30000\n0l\n#40000\n0b\n"
    "#50000\n1c\n#60000\n1e\n#70000\n0c\n#80000\n0e\n#100000\n";

struct WideBoard {
  const char* name;
  const char* form;
  int pins;
  int checked;  ///< the pins the trace gives a value under that count
};

class ToolCheckWideBoard : public ::testing::TestWithParam<WideBoard> {
 protected:
  // Converts the trace with --pins and --pin 20=led into a test bench,
  // lets `edit` change the netlist and simulates it into out.raw; then
  // checks the result with the same options and `extra`.
  CommandResult simulateAndCheck(const TempDir& dir, const std::vector<std::string>& extra,
                                 const std::function<std::string(const std::string&)>& edit = {}) {
    writeFile(dir / "wide.vcd", kWideTrace);
    const std::string pins = "--pins=" + std::to_string(GetParam().pins);
    CommandResult conv =
        runTracedrive({"--form=" + std::string(GetParam().form), "--stop=auto", "--tmax=10n",
                       "--pin", "20=led", pins, "wide.vcd", "wide.cir", "bench"},
                      dir.path());
    EXPECT_EQ(conv.status, 0) << conv.output << conv.errors;
    if (edit) writeFile(dir / "wide.cir", edit(readFile(dir / "wide.cir")));
    CommandResult sim =
        runCommand({"ngspice", "-b", "-r", "out.raw", "wide.cir"}, dir.path(), true);
    EXPECT_TRUE(fs::exists(dir / "out.raw") && sim.output.find("rror") == std::string::npos)
        << sim.output;
    // --pin before --pins here, after it for tracedrive.
    std::vector<std::string> args = {"--pin", "20=led", pins};
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {"wide.vcd", "out.raw"});
    return runCheck(args, dir.path());
  }
};

TEST_P(ToolCheckWideBoard, PinsBeyondSixteenPassAtTheLoadsDelays) {
  TRACEDRIVE_REQUIRE_TOOL("ngspice", "ngspice");
  TempDir dir;
  CommandResult r = simulateAndCheck(dir, {"--vih=2"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(r.output.ends_with("PASS, " + std::to_string(GetParam().checked) +
                                 " pins followed the trace\n"))
      << r.output;
  EXPECT_NE(r.output.find("pin 0: 1 change, "), std::string::npos) << r.output;
  // Each load is the example's (tau = 75 ohm x 10 nF toward 2.4 V), on
  // node p + 1: rise to 2 V in tau ln 6 - 5ns, fall to 0.96 V in tau ln 2.5
  // - 5ns, less half the 10 ns ramp.
  const double tau = 0.75;
  std::vector<int> wide = {17, 20, 23};
  if (GetParam().pins > 40) wide.push_back(40);
  for (int pin : wide) {
    SCOPED_TRACE(pin);
    EXPECT_NE(r.output.find("pin " + std::to_string(pin) + ": 2 changes, "), std::string::npos)
        << r.output;
    EXPECT_NEAR(delayOf(r.output, pin, "rise"), tau * std::log(6.0) - 0.005, 0.01) << r.output;
    EXPECT_NEAR(delayOf(r.output, pin, "fall"), tau * std::log(2.5) - 0.005, 0.01) << r.output;
  }
  // Pin 40's wire fits no pin of 24.
  if (GetParam().pins <= 40) {
    EXPECT_EQ(r.output.find("pin 40: "), std::string::npos) << r.output;
  }
}

TEST_P(ToolCheckWideBoard, ASlowLoadBeyondSixteenFailsAndIsNamed) {
  TRACEDRIVE_REQUIRE_TOOL("ngspice", "ngspice");
  TempDir dir;
  // Pin 20's node, 21, gets 1 uF: tau = 75us, so by the fall at 30us its
  // node has reached 2.4 V x (1 - e^(-20/75)) = 0.56 V, short of 2 V: the
  // rise is missed, and the node is low already when the fall comes.
  CommandResult r = simulateAndCheck(dir, {"--vih=2"}, [](const std::string& netlist) {
    std::string out;
    for (const std::string& line : linesOf(netlist))
      out += (line.starts_with("Ccld21 ") ? "Ccld21 21 0 1u" : line) + "\n";
    return out;
  });
  ASSERT_NE(readFile(dir / "wide.cir").find("\nCcld21 21 0 1u\n"), std::string::npos);
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_TRUE(
      r.output.ends_with("\nFAIL, 1 of " + std::to_string(GetParam().checked) +
                         " pins did not follow the trace\npin 20: rise at 0.000010s missed\n"))
      << r.output;
  EXPECT_EQ(missedLines(r.output, 20), 1U) << r.output;
  // The high stretch ended where the fall's window opened, 10 ns before it.
  const std::size_t line = r.output.find("pin 20: 2 changes, ");
  const std::size_t high = r.output.find("high >= ", line);
  ASSERT_NE(high, std::string::npos) << r.output;
  EXPECT_NEAR(std::stod(r.output.substr(high + 8)), 2.4 * (1 - std::exp(-19.99 / 75)), 0.002)
      << r.output;
}

INSTANTIATE_TEST_SUITE_P(, ToolCheckWideBoard,
                         ::testing::Values(WideBoard{"Pwl24", "pwl", 24, 4},
                                           WideBoard{"Xspice48", "xspice", 48, 5}),
                         [](const ::testing::TestParamInfo<WideBoard>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace tracedrive::testing
