// SPDX-License-Identifier: MIT
// The command line through the binary: every option error ends with status 2,
// the message and the usage, and touches no file; --help and --version win
// wherever they stand; a level too large to write ends the run with status 1
// before any file changes.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace tracedrive::testing {
namespace {

const std::string kTrace = "$var wire 1 ! d0id_q $end\n#100\n1!\n";
const std::string kOldNetlist = "* last week's netlist\n";

struct ErrorCase {
  std::vector<std::string> args;
  std::string message;
};

class CommandLineErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(CommandLineErrors, PrintMessageAndUsageAndTouchNoFile) {
  TempDir dir;
  writeFile(dir / "in.vcd", kTrace);
  writeFile(dir / "out.cir", kOldNetlist);
  // The paths first, so that an option at the end has no value to take.
  std::vector<std::string> args{"in.vcd", "out.cir"};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  CommandResult r = runTracedrive(args, dir.path());
  EXPECT_EQ(r.status, 2);
  const std::string usage = "usage: tracedrive [OPTION...] INPUT.vcd OUTPUT.cir [TESTBENCH]\n";
  EXPECT_TRUE(r.output.starts_with(GetParam().message + usage)) << r.output;
  EXPECT_EQ(readFile(dir / "out.cir"), kOldNetlist);
  EXPECT_EQ(readFile(dir / "in.vcd"), kTrace);
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"in.vcd", "out.cir"}));
}

INSTANTIATE_TEST_SUITE_P(
    Options, CommandLineErrors,
    ::testing::Values(ErrorCase{{"--frobnicate"}, "Error, unknown option --frobnicate\n"},
                      ErrorCase{{"--Vdd=5"}, "Error, unknown option --Vdd=5\n"},
                      ErrorCase{{"--form=xspice", "--vdd"}, "Error, option --vdd needs a value\n"},
                      ErrorCase{{"--pin", "--state=x"}, "Error, option --pin needs a value\n"},
                      ErrorCase{{"--form=hspice"}, "Error, bad value for --form: hspice\n"},
                      ErrorCase{{"--stop=-1ms"}, "Error, bad value for --stop: -1ms\n"},
                      ErrorCase{{"--wrap", "20"}, "Error, bad value for --wrap: 20\n"},
                      ErrorCase{{"--vdd=0V"}, "Error, bad value for --vdd: 0V\n"},
                      ErrorCase{{"--rise=10x"}, "Error, bad value for --rise: 10x\n"},
                      ErrorCase{{"--rise=40p"}, "Error, bad value for --rise: 40p\n"},
                      ErrorCase{{"--power=0.01,-0.05"},
                                "Error, bad value for --power: 0.01,-0.05\n"},
                      ErrorCase{{"--rout=inf"}, "Error, bad value for --rout: inf\n"},
                      ErrorCase{{"--power=0.1,nan"}, "Error, bad value for --power: 0.1,nan\n"},
                      ErrorCase{{"--pin", "16=led"}, "Error, bad value for --pin: 16=led\n"},
                      ErrorCase{{"--state=a..b"}, "Error, bad value for --state: a..b\n"},
                      ErrorCase{{"--enable", "16=x"}, "Error, bad value for --enable: 16=x\n"},
                      ErrorCase{{"--enable", "3="}, "Error, bad value for --enable: 3=\n"},
                      ErrorCase{{"--open-drain=3,x"}, "Error, bad value for --open-drain: 3,x\n"},
                      ErrorCase{{"--z=maybe"}, "Error, bad value for --z: maybe\n"},
                      ErrorCase{{"--roff=-1"}, "Error, bad value for --roff: -1\n"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// --help and --version: the one place where the usage text and the version
// are checked. Either wins wherever it stands, over paths, unknown options
// and bad values (--help over --version), until a lone "--"; a command line
// too short prints the usage with status 2. None of them opens a file.

enum class Prints { kUsage, kVersion, kText };

struct HelpCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  Prints prints;
  const char* text = "";  // with Prints::kText, the whole output
};

void PrintTo(const HelpCase& c, std::ostream* os) { *os << c.name; }

class CommandLineHelpAndVersion : public ::testing::TestWithParam<HelpCase> {};

// The usage text: its first and last lines, and every option it must list.
void expectUsageText(const std::string& text) {
  EXPECT_TRUE(text.starts_with("usage: tracedrive [OPTION...] INPUT.vcd OUTPUT.cir [TESTBENCH]\n"))
      << text;
  EXPECT_TRUE(
      text.ends_with("\nExit status: 0 done, 1 a file could not be opened, read or written,\n"
                     "2 wrong command line.\n"))
      << text;
  for (const char* option :
       {"\n  --form=pwl|xspice ", "\n  --stop=auto|TIME ", "\n  --wrap=N ", "\n  --vdd=V ",
        "\n  --rise=T ", "\n  --rout=R ", "\n  --power=L0,L1,... ", "\n  --pin N=NAME ",
        "\n  --state=NAME ", "\n  -h, --help ", "\n  --version ", "\n  -- "}) {
    EXPECT_NE(text.find(option), std::string::npos) << option;
  }
}

TEST_P(CommandLineHelpAndVersion, PrintAndOpenNothing) {
  const HelpCase& c = GetParam();
  TempDir dir;
  writeFile(dir / "out.cir", kOldNetlist);
  CommandResult r = runTracedrive(c.args, dir.path());
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.errors, "");
  switch (c.prints) {
    case Prints::kUsage: {
      expectUsageText(r.output);
      // Every way of asking prints the same text.
      EXPECT_EQ(r.output, runTracedrive({"--help"}, dir.path()).output);
      break;
    }
    case Prints::kVersion:
      EXPECT_EQ(r.output, "tracedrive " TRACEDRIVE_PROJECT_VERSION "\n");
      break;
    case Prints::kText:
      EXPECT_EQ(r.output, c.text);
      break;
  }
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    names.push_back(e.path().filename().string());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"out.cir"}));
  EXPECT_EQ(readFile(dir / "out.cir"), kOldNetlist);
}

INSTANTIATE_TEST_SUITE_P(
    , CommandLineHelpAndVersion,
    ::testing::Values(
        HelpCase{"no_argument", {}, 2, Prints::kUsage},
        HelpCase{"one_argument", {"trace.vcd"}, 2, Prints::kUsage},
        HelpCase{"help", {"--help"}, 0, Prints::kUsage},
        HelpCase{"short_help", {"-h"}, 0, Prints::kUsage},
        HelpCase{"help_after_the_paths", {"missing.vcd", "out.cir", "--help"}, 0, Prints::kUsage},
        HelpCase{"help_over_a_bad_value", {"--vdd=nonsense", "-h", "out.cir"}, 0, Prints::kUsage},
        HelpCase{"help_over_a_negative_value", {"--vdd=-1", "--help", "x"}, 0, Prints::kUsage},
        HelpCase{"help_over_version", {"--version", "--help"}, 0, Prints::kUsage},
        HelpCase{"version", {"--version"}, 0, Prints::kVersion},
        HelpCase{"version_between_the_paths", {"in.vcd", "--version", "out.cir"}, 0,
                 Prints::kVersion},
        HelpCase{"version_over_an_unknown_option", {"--bogus", "--version"}, 0, Prints::kVersion},
        // After "--" it is a file name.
        HelpCase{"help_after_double_dash", {"--", "--help", "b.cir"}, 1, Prints::kText,
                 "Error, cannot open --help\n"}),
    [](const ::testing::TestParamInfo<HelpCase>& info) { return std::string(info.param.name); });

TEST(CommandLineWords, OptionsStandAnywhereAndDoubleDashEndsThem) {
  TempDir dir;
  writeFile(dir / "in.vcd", kTrace);
  // Options before, between and after the paths give one netlist.
  CommandResult a = runTracedrive({"--vdd=5", "in.vcd", "--rise", "1n", "a.cir"}, dir.path());
  CommandResult b = runTracedrive({"in.vcd", "b.cir", "--rise=1ns", "--vdd", "5V"}, dir.path());
  ASSERT_EQ(a.status, 0) << a.output;
  ASSERT_EQ(b.status, 0) << b.output;
  EXPECT_EQ(readFile(dir / "a.cir"), readFile(dir / "b.cir"));
  EXPECT_NE(readFile(dir / "a.cir").find("VPin0  100  0 PWL(0.0000000001 5.000000  )"),
            std::string::npos)
      << readFile(dir / "a.cir");
  // After "--" a word that looks like an option is a file name.
  writeFile(dir / "--odd.vcd", kTrace);
  CommandResult c = runTracedrive({"--", "--odd.vcd", "c.cir"}, dir.path());
  EXPECT_EQ(c.status, 0) << c.output;
  EXPECT_NE(readFile(dir / "c.cir").find("VPin0  100  0 PWL(0.0000000001 3.200000  )"),
            std::string::npos)
      << readFile(dir / "c.cir");
}

// Pin 3 is a vector that takes 5: 5 times 1e308 is beyond a double, and the
// netlist would hold "inf".
TEST(CommandLineWords, LevelsThatOverflowAreRefusedBeforeAnythingIsWritten) {
  const std::string trace =
      "$var wire 1 ! d0id_q $end\n$var wire 4 \" d3id_bus $end\n"
      "#0\n0!\nb0 \"\n#100\n1!\nb101 \"\n";
  for (const char* form : {"--form=pwl", "--form=xspice"}) {
    SCOPED_TRACE(form);
    TempDir dir;
    writeFile(dir / "in.vcd", trace);
    writeFile(dir / "out.cir", kOldNetlist);
    CommandResult r = runTracedrive({"in.vcd", "out.cir", "--vdd=1e308", form}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.output.ends_with(
        "Error, the level of pin 3 overflows: value 5 times the output high level 1e+308\n"))
        << r.output;
    EXPECT_EQ(r.output.find("INFO"), std::string::npos) << r.output;
    EXPECT_EQ(readFile(dir / "out.cir"), kOldNetlist);
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"in.vcd", "out.cir"}));
  }
  // A pin that takes only 0 and 1 plays 1e308 V.
  TempDir dir;
  writeFile(dir / "in.vcd", kTrace);
  CommandResult r = runTracedrive({"in.vcd", "out.cir", "--vdd=1e308"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.output;
  const std::string netlist = readFile(dir / "out.cir");
  EXPECT_NE(netlist.find("PWL(0.0000000001 1000000000000000010979063629440455417404923096773118"),
            std::string::npos)
      << netlist;
  EXPECT_EQ(netlist.find("inf"), std::string::npos) << netlist;
}

// The files a run left in `dir`, sorted.
std::vector<std::string> filesIn(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A trace whose signals bind no pin and no state converts as before, with
// its console as before, and says so on standard error; under --strict that
// warning, like any other, fails the run and leaves every file as it was.
TEST(CommandLineWarnings, NothingBoundIsSaidAndStrictFailsOnAnyWarning) {
  const std::string unbound = "$var wire 1 ! clk $end\n#5 1!\n";
  const std::string unboundConsole =
      "VAR compare [clk] to [d0id_], key=[!]\n"
      "VAR compare [clk] to [app_stateid], key=[!]\n"
      "INFO: Processed file [in.vcd] to table file [out.cir],\n"
      " max time = 0.000000\n"
      "Pin 0  samples = 0\n";
  const std::string nothing = "WARNING, no signal of in.vcd drives a pin or the state\n";
  const std::string strictError = "Error, a WARNING with --strict: every file is left as it was\n";
  // The enabled pin never changes: a warning on standard output.
  const std::string quietEnable = "$var wire 1 ! d0id_q $end\n$var wire 1 \" en $end\n#0 1\"\n";
  struct Case {
    const char* label;
    std::string trace;
    std::vector<std::string> options;
    int status;
    std::string errors;
    std::string consoleEnd;  // how standard output ends
    bool written;            // out.cir is the new netlist
  };
  const std::vector<Case> cases = {
      {"nothing bound", unbound, {"--pins=1"}, 0, nothing, unboundConsole, true},
      {"nothing bound, strict", unbound, {"--pins=1", "--strict"}, 1, nothing,
       unboundConsole + strictError, false},
      {"nothing bound, strict, event form", unbound, {"--pins=1", "--strict", "--form=xspice"},
       1, nothing, unboundConsole + strictError, false},
      {"a warning on the console", quietEnable, {"--pins=1", "--enable", "0=en"}, 0, "",
       "Pin 0  samples = 0\n", true},
      {"a warning on the console, strict", quietEnable,
       {"--pins=1", "--enable", "0=en", "--strict"}, 1, "",
       "Pin 0  samples = 0\n" + strictError, false},
      {"no warning, strict", kTrace, {"--strict"}, 0, "", "Pin 15  samples = 0\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    writeFile(dir / "in.vcd", c.trace);
    writeFile(dir / "out.cir", kOldNetlist);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"in.vcd", "out.cir", "tb"});
    CommandResult r = runTracedrive(args, dir.path());
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.errors, c.errors);
    EXPECT_TRUE(r.output.ends_with(c.consoleEnd)) << r.output;
    const std::string netlist = readFile(dir / "out.cir");
    if (c.written) {
      EXPECT_TRUE(netlist.ends_with(".END\n")) << netlist;
    } else {
      EXPECT_EQ(netlist, kOldNetlist);
      EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"in.vcd", "out.cir"}));
    }
  }
}

// --strict changes nothing in a run without warnings: the same console and
// the same netlist, byte for byte.
TEST(CommandLineWarnings, StrictWithoutWarningsWritesTheSameRun) {
  TempDir plain, strict;
  for (const TempDir* dir : {&plain, &strict}) writeFile(*dir / "in.vcd", kTrace);
  CommandResult a = runTracedrive({"in.vcd", "out.cir", "tb"}, plain.path());
  CommandResult b = runTracedrive({"--strict", "in.vcd", "out.cir", "tb"}, strict.path());
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(b.status, 0);
  EXPECT_EQ(a.output, b.output);
  EXPECT_EQ(readFile(plain / "out.cir"), readFile(strict / "out.cir"));
  EXPECT_EQ(b.errors, "");
}

}  // namespace
}  // namespace tracedrive::testing
