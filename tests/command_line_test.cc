// SPDX-License-Identifier: MIT
// The command line through the binary: every option error ends with status 2,
// the message, what a good value looks like and a pointer to --help, and
// touches no file; --help and --version win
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

// One single-bit signal with the key "!" and one change, to 1 at #100. The tests that use it read
// the level back from pin 0's source: 3.200000 without --vdd, 5.000000 with --vdd=5.
const std::string kTrace = "$var wire 1 ! d0id_q $end\n#100\n1!\n";
// Stands in out.cir before a run, so that a changed file gives the run away. It has no .END line,
// which the warning tests look for in a new netlist, so the two cannot be mistaken for each other.
const std::string kOldNetlist = "* last week's netlist\n";

// One faulty command line. The words in args follow the two paths, and name becomes part of the
// test's name, so it must be unique and hold just letters, digits and underscores.
struct ErrorCase {
  const char* name;
  std::vector<std::string> args;
  std::string output;  // all of it but the last line, which points at --help
};

// GoogleTest finds this overload through the argument's namespace, so it has to stay in the same
// namespace as ErrorCase. Without it a failure would print the parameter as raw bytes.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

// Holds no state: each case builds its own directory in the test body, so the cases can run in any
// order.
class CommandLineErrors : public ::testing::TestWithParam<ErrorCase> {};

// Each fault: its line, what a good value looks like, one line that points
// at --help, status 2, and no file touched.
TEST_P(CommandLineErrors, SayWhatIsAllowedAndTouchNoFile) {
  TempDir dir;
  writeFile(dir / "in.vcd", kTrace);
  // The output file exists beforehand, so a run that opened it for writing and only then found the
  // bad option would be caught by the lost text.
  writeFile(dir / "out.cir", kOldNetlist);
  // The paths first, so that an option at the end has no value to take.
  std::vector<std::string> args{"in.vcd", "out.cir"};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  CommandResult r = runTracedrive(args, dir.path());
  EXPECT_EQ(r.status, 2);
  // The whole output is compared, so an extra line fails as well as a missing one. For
  // --form=hspice that makes three lines: the error, the allowed values and the pointer to --help.
  // For an unknown option there are two, as no good value can be shown.
  EXPECT_EQ(r.output, GetParam().output + "Try 'tracedrive --help'.\n");
  EXPECT_EQ(readFile(dir / "out.cir"), kOldNetlist);
  EXPECT_EQ(readFile(dir / "in.vcd"), kTrace);
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    names.push_back(e.path().filename().string());
  }
  // The order in which directory_iterator yields entries is unspecified, so the names are sorted
  // before they are compared with a fixed list.
  std::sort(names.begin(), names.end());
  // Comparing the full list catches a leftover temporary file or a netlist under another name,
  // which the two content checks above would miss.
  EXPECT_EQ(names, (std::vector<std::string>{"in.vcd", "out.cir"}));
}

// The empty first argument leaves the suite without a prefix, and the lambda at the end ends each
// test's name with the case's name. Some cases fix when a check is made: 9=x would fit the default
// range of 0 to 15, but --pins=8 after it lowers the top to 7, so the range is judged once all
// words are known. With --from=2 --to=1 --pin 20=x two things are wrong, and just the first, --to,
// is reported.
INSTANTIATE_TEST_SUITE_P(
    , CommandLineErrors,
    ::testing::Values(
        ErrorCase{"unknown_option", {"--frobnicate"}, "Error, unknown option --frobnicate\n"},
        ErrorCase{"options_are_case_sensitive", {"--Vdd=5"}, "Error, unknown option --Vdd=5\n"},
        ErrorCase{"a_checker_option", {"--vih=2"}, "Error, unknown option --vih=2\n"},
        ErrorCase{"value_missing_at_the_end",
                  {"--form=xspice", "--vdd"},
                  "Error, option --vdd needs a value\n--vdd takes a voltage above 0: --vdd=3.3, "
                  "--vdd=1.8V\n"},
        ErrorCase{"value_missing_before_an_option",
                  {"--pin", "--state=x"},
                  "Error, option --pin needs a value\n--pin takes N=NAME, N from 0 to 15 (to P - 1 "
                  "with --pins=P): 3=led, 3=portb[3]\n"},
        ErrorCase{"form",
                  {"--form=hspice"},
                  "Error, bad value for --form: hspice\n--form takes pwl or xspice\n"},
        ErrorCase{"stop",
                  {"--stop=-1ms"},
                  "Error, bad value for --stop: -1ms\n--stop takes auto, or a time above 0: "
                  "--stop=5ms\n"},
        ErrorCase{
            "tmax",
            {"--tmax=0"},
            "Error, bad value for --tmax: 0\n--tmax takes auto, or a time above 0: --tmax=10n\n"},
        ErrorCase{"load",
                  {"--load=10k,-1p"},
                  "Error, bad value for --load: 10k,-1p\n--load takes a resistance above 0, then a "
                  "capacitance of 0 or more: --load=10k,15p\n"},
        ErrorCase{"print_step",
                  {"--print-step=0"},
                  "Error, bad value for --print-step: 0\n--print-step takes a time above 0: "
                  "--print-step=10n\n"},
        ErrorCase{"annotate_with_a_value",
                  {"--annotate=yes"},
                  "Error, bad value for --annotate: yes\n--annotate takes no value\n"},
        ErrorCase{"wrap",
                  {"--wrap", "20"},
                  "Error, bad value for --wrap: 20\n--wrap takes a line length of 40 or more\n"},
        ErrorCase{"subckt",
                  {"--subckt=1mcu"},
                  "Error, bad value for --subckt: 1mcu\n--subckt takes a name of letters, digits "
                  "and _ that begins with a letter\n"},
        ErrorCase{"bench",
                  {"--bench=spice"},
                  "Error, bad value for --bench: spice\n--bench takes ngspice or gnucap\n"},
        ErrorCase{
            "from",
            {"--from=-1ms"},
            "Error, bad value for --from: -1ms\n--from takes a time of 0 or more: --from=1.2ms\n"},
        ErrorCase{"to",
                  {"--to=later"},
                  "Error, bad value for --to: later\n--to takes a time of 0 or more, after --from: "
                  "--to=1.3ms\n"},
        ErrorCase{"vdd",
                  {"--vdd=0V"},
                  "Error, bad value for --vdd: 0V\n--vdd takes a voltage above 0: --vdd=3.3, "
                  "--vdd=1.8V\n"},
        ErrorCase{"rise_not_a_time",
                  {"--rise=10x"},
                  "Error, bad value for --rise: 10x\n--rise takes a time of at least 100p (the "
                  "netlist writes times to 1e-10 s)\n"},
        ErrorCase{"rise_below_100p",
                  {"--rise=1ps"},
                  "Error, bad value for --rise: 1ps\n--rise takes a time of at least 100p (the "
                  "netlist writes times to 1e-10 s)\n"},
        ErrorCase{"rout",
                  {"--rout=inf"},
                  "Error, bad value for --rout: inf\n--rout takes a resistance above 0: "
                  "--rout=100, --rout=1k\n"},
        ErrorCase{"power_negative",
                  {"--power=0.01,-0.05"},
                  "Error, bad value for --power: 0.01,-0.05\n--power takes 1 to 16 levels of 0 or "
                  "more, split by commas: 0.01,0.05,0.22,1.0\n"},
        ErrorCase{"power_not_a_number",
                  {"--power=0.1,nan"},
                  "Error, bad value for --power: 0.1,nan\n--power takes 1 to 16 levels of 0 or "
                  "more, split by commas: 0.01,0.05,0.22,1.0\n"},
        ErrorCase{"pins",
                  {"--pins=65"},
                  "Error, bad value for --pins: 65\n--pins takes a count from 1 to 64\n"},
        ErrorCase{"pin_beyond_16",
                  {"--pin", "16=uart_tx"},
                  "Error, bad value for --pin: 16=uart_tx\n--pin takes N=NAME, N from 0 to 15 (to "
                  "P - 1 with --pins=P): 3=led, 3=portb[3]\n"},
        ErrorCase{"pin_without_name",
                  {"--pin", "0"},
                  "Error, bad value for --pin: 0\n--pin takes N=NAME, N from 0 to 15 (to P - 1 "
                  "with --pins=P): 3=led, 3=portb[3]\n"},
        ErrorCase{"pin_beyond_the_pins_given_later",
                  {"--pin", "9=x", "--pins=8"},
                  "Error, bad value for --pin: 9=x\n--pin takes N=NAME, N from 0 to 7 (--pins=8): "
                  "3=led, 3=portb[3]\n"},
        ErrorCase{"state",
                  {"--state=a..b"},
                  "Error, bad value for --state: a..b\n--state takes a signal: mode, cpu.mode, "
                  "cpu.mode[0]\n"},
        ErrorCase{"z", {"--z=maybe"}, "Error, bad value for --z: maybe\n--z takes hold or float\n"},
        ErrorCase{"enable",
                  {"--enable", "16=x"},
                  "Error, bad value for --enable: 16=x\n--enable takes N=NAME or N=!NAME, N from 0 "
                  "to 15 (to P - 1 with --pins=P): 3=oe\n"},
        ErrorCase{"enable_without_signal",
                  {"--enable", "3="},
                  "Error, bad value for --enable: 3=\n--enable takes N=NAME or N=!NAME, N from 0 "
                  "to 15 (to P - 1 with --pins=P): 3=oe\n"},
        ErrorCase{"open_drain",
                  {"--open-drain=3,x"},
                  "Error, bad value for --open-drain: 3,x\n--open-drain takes pins from 0 to 15 "
                  "(to P - 1 with --pins=P), listed and in ranges: 4,5 or 4-7\n"},
        ErrorCase{
            "roff",
            {"--roff=-1"},
            "Error, bad value for --roff: -1\n--roff takes a resistance above 0: --roff=1G\n"},
        ErrorCase{"strict_with_a_value",
                  {"--strict=1"},
                  "Error, bad value for --strict: 1\n--strict takes no value\n"},
        ErrorCase{"version_with_a_value",
                  {"--version=2"},
                  "Error, bad value for --version: 2\n--version takes no value\n"},
        ErrorCase{"help_with_a_value",
                  {"--help=all"},
                  "Error, bad value for --help: all\n--help takes no value\n"},
        ErrorCase{"slice_first_of_the_checks_across_options",
                  {"--from=2", "--to=1", "--pin", "20=x"},
                  "Error, bad value for --to: 1\n--to takes a time of 0 or more, after --from: "
                  "--to=1.3ms\n"},
        ErrorCase{
            "gnucap_and_the_event_form",
            {"--bench=gnucap", "--form=xspice"},
            "Error, bad value for --bench: gnucap (it has no XSPICE devices; use --form=pwl)\n"},
        ErrorCase{"options_file_missing",
                  {"@missing.opts"},
                  "Error, cannot read missing.opts: No such file or directory\n"}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

// --help and --version: the one place where the usage text and the version
// are checked. Either wins wherever it stands, over paths, unknown options
// and bad values (--help over --version), until a lone "--"; a command line
// too short prints the usage's first line with status 2. None of them opens a file.

enum class Prints { kUsage, kVersion, kText };

// Here args is the whole command line: unlike with ErrorCase, the test adds no paths to it, which
// lets a case have too few of them.
struct HelpCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  Prints prints;
  // Usage and version cases can leave this out, because the test has the expected text for those
  // itself.
  const char* text = "";  // with Prints::kText, the whole output
};

void PrintTo(const HelpCase& c, std::ostream* os) { *os << c.name; }

// A second fixture is needed because a fixture fixes the type of its parameter, here HelpCase in
// place of ErrorCase.
class CommandLineHelpAndVersion : public ::testing::TestWithParam<HelpCase> {};

// The usage text: its first and last lines, and every option it must list.
void expectUsageText(const std::string& text) {
  // Only the two ends and the option lines are pinned down, so the descriptions between them can
  // be reworded without touching this test. On failure the full text is printed.
  EXPECT_TRUE(text.starts_with("usage: tracedrive [OPTION...] INPUT.vcd OUTPUT.cir [TESTBENCH]\n"))
      << text;
  EXPECT_TRUE(
      text.ends_with("\nExit status: 0 done, 1 a file could not be opened, read or written,\n"
                     "2 wrong command line.\n"))
      << text;
  // The newline and two spaces in front, and the space behind, tie each entry to the start of its
  // own line in the option list. A mention of --vdd in the middle of a sentence would not count.
  for (const char* option :
       {"\n  --form=pwl|xspice ", "\n  --stop=auto|TIME ", "\n  --wrap=N ", "\n  --vdd=V ",
        "\n  --rise=T ", "\n  --rout=R ", "\n  --power=L0,L1,... ", "\n  --pin N=NAME ",
        "\n  --state=NAME ", "\n  -h, --help ", "\n  --version ", "\n  -- ", "\n  @FILE "}) {
    // EXPECT rather than ASSERT lets the loop go on, so one run names each listed option that is
    // missing.
    EXPECT_NE(text.find(option), std::string::npos) << option;
  }
}

TEST_P(CommandLineHelpAndVersion, PrintAndOpenNothing) {
  const HelpCase& c = GetParam();
  TempDir dir;
  // This is the sole file in the directory. The inputs that the cases name, such as in.vcd, do not
  // exist, so status 0 shows that the answer came without reading a trace.
  writeFile(dir / "out.cir", kOldNetlist);
  CommandResult r = runTracedrive(c.args, dir.path());
  EXPECT_EQ(r.status, c.status);
  // Holds for the failing cases too: their messages are expected in output, with nothing in
  // errors.
  EXPECT_EQ(r.errors, "");
  switch (c.prints) {
    case Prints::kUsage: {
      expectUsageText(r.output);
      // Every way of asking prints the same text.
      EXPECT_EQ(r.output, runTracedrive({"--help"}, dir.path()).output);
      break;
    }
    case Prints::kVersion:
      // The macro is joined to its neighbours when the compiler merges adjacent string literals,
      // so it must expand to a quoted string.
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
  // No sort is needed, since one name is expected and any further file makes the list longer.
  EXPECT_EQ(names, (std::vector<std::string>{"out.cir"}));
  EXPECT_EQ(readFile(dir / "out.cir"), kOldNetlist);
}

// The status tells the outcomes apart: 0 for an answer, 2 for fewer than two paths, 1 for a file
// that cannot be opened. The last case has two file names after "--", so its command line is
// complete, and it fails because no file called --help exists. The cases with bad or unknown
// options show that such a fault is not reported when --help or --version stands anywhere before a
// "--".
INSTANTIATE_TEST_SUITE_P(
    , CommandLineHelpAndVersion,
    ::testing::Values(
        HelpCase{"no_argument",
                 {},
                 2,
                 Prints::kText,
                 "usage: tracedrive [OPTION...] INPUT.vcd OUTPUT.cir [TESTBENCH]\n"
                 "Try 'tracedrive --help'.\n"},
        HelpCase{"one_argument",
                 {"trace.vcd"},
                 2,
                 Prints::kText,
                 "usage: tracedrive [OPTION...] INPUT.vcd OUTPUT.cir [TESTBENCH]\n"
                 "Try 'tracedrive --help'.\n"},
        // --help answers without reading an option file.
        HelpCase{"help_over_an_options_file", {"@missing.opts", "--help"}, 0, Prints::kUsage},
        HelpCase{"help", {"--help"}, 0, Prints::kUsage},
        HelpCase{"short_help", {"-h"}, 0, Prints::kUsage},
        HelpCase{"help_after_the_paths", {"missing.vcd", "out.cir", "--help"}, 0, Prints::kUsage},
        HelpCase{"help_over_a_bad_value", {"--vdd=nonsense", "-h", "out.cir"}, 0, Prints::kUsage},
        HelpCase{"help_over_a_negative_value", {"--vdd=-1", "--help", "x"}, 0, Prints::kUsage},
        HelpCase{"help_over_version", {"--version", "--help"}, 0, Prints::kUsage},
        HelpCase{"version", {"--version"}, 0, Prints::kVersion},
        HelpCase{
            "version_between_the_paths", {"in.vcd", "--version", "out.cir"}, 0, Prints::kVersion},
        HelpCase{"version_over_an_unknown_option", {"--bogus", "--version"}, 0, Prints::kVersion},
        // After "--" it is a file name.
        HelpCase{"help_after_double_dash",
                 {"--", "--help", "b.cir"},
                 1,
                 Prints::kText,
                 "Error, cannot open --help\n"}),
    [](const ::testing::TestParamInfo<HelpCase>& info) { return std::string(info.param.name); });

TEST(CommandLineWords, OptionsStandAnywhereAndDoubleDashEndsThem) {
  TempDir dir;
  writeFile(dir / "in.vcd", kTrace);
  // Options before, between and after the paths give one netlist.
  CommandResult a = runTracedrive({"--vdd=5", "in.vcd", "--rise", "1n", "a.cir"}, dir.path());
  // Besides the places of the options this changes their spelling: "=" against a separate word, 5
  // against 5V, 1n against 1ns. All of these must mean the same.
  CommandResult b = runTracedrive({"in.vcd", "b.cir", "--rise=1ns", "--vdd", "5V"}, dir.path());
  // ASSERT stops here on failure, since comparing the netlists means nothing unless both runs
  // wrote one.
  ASSERT_EQ(a.status, 0) << a.output;
  ASSERT_EQ(b.status, 0) << b.output;
  // This can hold only while the netlist does not contain the name of its own output file, because
  // the two runs write to different names.
  EXPECT_EQ(readFile(dir / "a.cir"), readFile(dir / "b.cir"));
  // Equal files alone would also pass if both runs ignored --vdd, so the 5 V level is looked up as
  // well.
  EXPECT_NE(readFile(dir / "a.cir").find("VPin0  100  0 PWL(0.0000000001 5.000000  )"),
            std::string::npos)
      << readFile(dir / "a.cir");
  // After "--" a word that looks like an option is a file name.
  writeFile(dir / "--odd.vcd", kTrace);
  // Without the leading "--" the first path would be taken for an unknown option and the run would
  // end with status 2.
  CommandResult c = runTracedrive({"--", "--odd.vcd", "c.cir"}, dir.path());
  EXPECT_EQ(c.status, 0) << c.output;
  // No --vdd is given in this run, so pin 0 plays the default high level of 3.2 V.
  EXPECT_NE(readFile(dir / "c.cir").find("VPin0  100  0 PWL(0.0000000001 3.200000  )"),
            std::string::npos)
      << readFile(dir / "c.cir");
}

// An options file stands for its words wherever it is named, nested files
// too; after "--" an @ word is a file name like any other.
TEST(CommandLineWords, OptionFilesStandForTheirWords) {
  TempDir dir;
  writeFile(dir / "in.vcd", kTrace);
  // Puts several rules of the format into one file: a comment on its own line and one after
  // options, two options on a line, a value split off by a space, and a nested file whose name
  // needs quotes because of its space.
  writeFile(dir / "board.opts",
            "# the board's options\n--vdd=5 --rise 1n   # both on one line\n@'more opts'\n");
  writeFile(dir / "more opts", "--subckt \"mcu_a\"\n");
  // Spells out by hand the words the two files stand for, in the same order, as the reference for
  // the run that reads them.
  CommandResult direct = runTracedrive(
      {"--vdd=5", "--rise", "1n", "--subckt", "mcu_a", "in.vcd", "a.cir"}, dir.path());
  CommandResult file = runTracedrive({"in.vcd", "@board.opts", "b.cir"}, dir.path());
  ASSERT_EQ(direct.status, 0) << direct.output;
  ASSERT_EQ(file.status, 0) << file.output;
  // The name comes from the nested file, so finding it shows that this file was read and that the
  // double quotes around the value were dropped.
  EXPECT_NE(readFile(dir / "b.cir").find(".subckt mcu_a "), std::string::npos)
      << readFile(dir / "b.cir");
  EXPECT_EQ(readFile(dir / "a.cir"), readFile(dir / "b.cir"));

  // The file's name includes the @. Without "--" the same word would ask for an options file
  // called odd.vcd, which does not exist.
  writeFile(dir / "@odd.vcd", kTrace);
  CommandResult literal = runTracedrive({"--", "@odd.vcd", "c.cir"}, dir.path());
  EXPECT_EQ(literal.status, 0) << literal.output;

  // The quote before 0=a is still open when the file ends, which must be an error and not a pin
  // named by whatever was read so far.
  writeFile(dir / "open.opts", "--pin '0=a\n");
  // Names itself, so reading it would go on without end if nesting had no limit. The limit of 16
  // turns the loop into an ordinary error.
  writeFile(dir / "loop.opts", "@loop.opts\n");
  struct Case {
    const char* file;
    const char* output;
  } cases[] = {
      {"@open.opts",
       "Error, cannot read open.opts: a single quote is left open\nTry 'tracedrive --help'.\n"},
      {"@loop.opts",
       "Error, cannot read loop.opts: option files nest more than 16 deep\n"
       "Try 'tracedrive --help'.\n"},
  };
  for (const Case& c : cases) {
    // The trace is there and the rest of the command line is good, so the options file is the one
    // cause of the failure. It counts as a wrong command line, hence status 2.
    CommandResult r = runTracedrive({c.file, "in.vcd", "d.cir"}, dir.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.output, c.output);
    // d.cir did not exist before, so its absence shows that the output was not even opened.
    EXPECT_FALSE(std::filesystem::exists(dir / "d.cir"));
  }
}

// Pin 3 is a vector that takes 5: 5 times 1e308 is beyond a double, and the
// netlist would hold "inf".
TEST(CommandLineWords, LevelsThatOverflowAreRefusedBeforeAnythingIsWritten) {
  // Both signals start at 0 at #0. At #100 pin 0 goes to 1 and pin 3 to binary 101, which is 5.
  // The largest double is about 1.8e308, so pin 0's level of 1 times 1e308 fits while pin 3's
  // 5e308 does not.
  const std::string trace =
      "$var wire 1 ! d0id_q $end\n$var wire 4 \" d3id_bus $end\n"
      "#0\n0!\nb0 \"\n#100\n1!\nb101 \"\n";
  for (const char* form : {"--form=pwl", "--form=xspice"}) {
    SCOPED_TRACE(form);
    // A new directory for each form keeps what one run leaves behind from hiding a fault in the
    // next.
    TempDir dir;
    writeFile(dir / "in.vcd", trace);
    writeFile(dir / "out.cir", kOldNetlist);
    CommandResult r = runTracedrive({"in.vcd", "out.cir", "--vdd=1e308", form}, dir.path());
    // Status 1 and not 2, because --vdd=1e308 is a valid value by itself. The overflow shows only
    // once the trace's values are known.
    EXPECT_EQ(r.status, 1);
    // Just the end is compared, as the console may already hold lines about the signals when the
    // error comes.
    EXPECT_TRUE(r.output.ends_with(
        "Error, the level of pin 3 overflows: value 5 times the output high level 1e+308\n"))
        << r.output;
    // A finished conversion prints an INFO line, so its absence shows that the run stopped before
    // claiming one.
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
  // The level is written out in full, without an exponent. The double nearest to 1e308 is not an
  // exact power of ten, which is why other digits follow the zeros. The start of the number is
  // enough to recognize it.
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
  // The name clk matches neither d0id_ nor app_stateid, the two names that the console below shows
  // it being compared with.
  const std::string unbound = "$var wire 1 ! clk $end\n#5 1!\n";
  // This text depends on --pins=1, which the cases that use it all pass: there is one comparison
  // for the pin, one for the state, and a single line of samples. More pins would add lines.
  const std::string unboundConsole =
      "VAR compare [clk] to [d0id_], key=[!]\n"
      "VAR compare [clk] to [app_stateid], key=[!]\n"
      "INFO: Processed file [in.vcd] to table file [out.cir],\n"
      " max time = 0.000000\n"
      "Pin 0  samples = 0\n";
  // Expected in errors, while the strict error is expected at the end of output. The two streams
  // are kept apart so that a message on the wrong one fails.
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
  // Each kind of warning is run without and with --strict, and the option turns status 0 into 1
  // and written into false while the warning itself stays the same. The last case has --strict and
  // nothing to warn about, so it must succeed. Its console ends with pin 15 because no --pins is
  // given and there are 16 pins by default.
  const std::vector<Case> cases = {
      {"nothing bound", unbound, {"--pins=1"}, 0, nothing, unboundConsole, true},
      {"nothing bound, strict",
       unbound,
       {"--pins=1", "--strict"},
       1,
       nothing,
       unboundConsole + strictError,
       false},
      {"nothing bound, strict, event form",
       unbound,
       {"--pins=1", "--strict", "--form=xspice"},
       1,
       nothing,
       unboundConsole + strictError,
       false},
      {"a warning on the console",
       quietEnable,
       {"--pins=1", "--enable", "0=en"},
       0,
       "",
       "Pin 0  samples = 0\n",
       true},
      {"a warning on the console, strict",
       quietEnable,
       {"--pins=1", "--enable", "0=en", "--strict"},
       1,
       "",
       "Pin 0  samples = 0\n" + strictError,
       false},
      {"no warning, strict", kTrace, {"--strict"}, 0, "", "Pin 15  samples = 0\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    writeFile(dir / "in.vcd", c.trace);
    writeFile(dir / "out.cir", kOldNetlist);
    std::vector<std::string> args = c.options;
    // The third path asks for a testbench as well, so a strict failure has to hold back that file
    // too, not just the netlist.
    args.insert(args.end(), {"in.vcd", "out.cir", "tb"});
    CommandResult r = runTracedrive(args, dir.path());
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.errors, c.errors);
    EXPECT_TRUE(r.output.ends_with(c.consoleEnd)) << r.output;
    const std::string netlist = readFile(dir / "out.cir");
    if (c.written) {
      // The closing .END shows that the new netlist was written through to its last line.
      EXPECT_TRUE(netlist.ends_with(".END\n")) << netlist;
    } else {
      EXPECT_EQ(netlist, kOldNetlist);
      // A missing tb and the absence of any temporary file are both covered by this list.
      EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"in.vcd", "out.cir"}));
    }
  }
}

// --strict changes nothing in a run without warnings: the same console and
// the same netlist, byte for byte.
TEST(CommandLineWarnings, StrictWithoutWarningsWritesTheSameRun) {
  // Two directories let both runs use the same file names. The console quotes those names, so
  // a.cir and b.cir in one directory would make the outputs differ for a reason that has nothing
  // to do with --strict.
  TempDir plain, strict;
  // The loop goes over pointers because a braced list of TempDir objects would hold copies, not
  // the two directories themselves.
  for (const TempDir* dir : {&plain, &strict}) writeFile(*dir / "in.vcd", kTrace);
  CommandResult a = runTracedrive({"in.vcd", "out.cir", "tb"}, plain.path());
  CommandResult b = runTracedrive({"--strict", "in.vcd", "out.cir", "tb"}, strict.path());
  // Both runs must succeed, or the comparisons below could pass on two equal failures.
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(b.status, 0);
  EXPECT_EQ(a.output, b.output);
  EXPECT_EQ(readFile(plain / "out.cir"), readFile(strict / "out.cir"));
  EXPECT_EQ(b.errors, "");
}

}  // namespace
}  // namespace tracedrive::testing
