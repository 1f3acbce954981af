// SPDX-License-Identifier: MIT
// The --ibis options on the command line: what they refuse, with which
// status, touching no file, and the netlist lines they write.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace tracedrive::testing {
namespace {

// Pin 0 rises at 10 ns, falls at 20 ns and rises again half way through
// that fall; pin 1 is high throughout.
constexpr const char* kTrace =
    "$timescale 100ps $end\n$scope module top $end\n"
    "$var wire 1 ! d0id_ $end\n$var wire 1 \" d1id_ $end\n"
    "$upscope $end\n$enddefinitions $end\n"
    "#0\n0!\n1\"\n#100\n1!\n#200\n0!\n#205\n1!\n#400\n";

// Stands in for a netlist from an earlier run, so a refused command that truncates or rewrites
// out.cir shows up as changed text.
constexpr const char* kOldNetlist = "* last week's netlist\n";

// Tests also hand this path to a tool running in a temporary folder, where a relative path would
// be looked up in the wrong place.
std::filesystem::path linearIbis() { return sourceDir() / "tests" / "ibis_files" / "linear.ibs"; }

// One refused command line. The args are added to a valid base command, so each row holds just the
// options that cause the refusal.
struct IbisError {
  std::vector<std::string> args;
  // In the rows below, 1 means the IBIS file could not be read and 2 means an option's value or
  // combination was refused.
  int status;
  std::string message;  // the whole console, or its start where the usage follows
  bool usage;           // a fault of the command line: the pointer to --help follows
};

// GoogleTest finds this by argument-dependent lookup and names a failing row by its message;
// without it the struct would be printed as raw bytes.
void PrintTo(const IbisError& e, std::ostream* os) { *os << e.message; }

class IbisErrors : public ::testing::TestWithParam<IbisError> {};

// Builds a folder with known contents, runs one refused command in it, then compares the status,
// the exact console text, the old netlist and the list of files.
TEST_P(IbisErrors, SayWhatTheFileHasAndTouchNoFile) {
  TempDir dir;
  writeFile(dir / "in.vcd", kTrace);
  writeFile(dir / "out.cir", kOldNetlist);
  // A copy under a short name lets the rows give a relative path, and keeps the checkout's
  // location out of the expected messages.
  writeFile(dir / "part.ibs", readFile(linearIbis()));
  writeFile(dir / "empty_table.ibs",
            "[Component] c\n[Model] m\nModel_type Output\n[Voltage Range] 3.3\n[Pulldown]\n"
            "[Pullup]\n0 0\n1 -1\n[Ramp]\ndV/dt_r 1/1n\ndV/dt_f 1/1n\n");
  std::vector<std::string> args{"--pins=2", "in.vcd", "out.cir"};
  // The row's arguments go last, so a further positional such as the tb of the --bench row comes
  // after in.vcd and out.cir.
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  const CommandResult r = runTracedrive(args, dir.path());
  EXPECT_EQ(r.status, GetParam().status);
  if (GetParam().usage) {
    // Equality, not a search: extra output before, between or after these lines fails the row too.
    EXPECT_EQ(r.output, GetParam().message + "Try 'tracedrive --help'.\n");
  } else {
    EXPECT_EQ(r.output, GetParam().message);
  }
  EXPECT_EQ(readFile(dir / "out.cir"), kOldNetlist);
  std::vector<std::string> names;
  // Listing the folder catches a temporary or partial file left behind, which the check of out.cir
  // alone would miss.
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    names.push_back(e.path().filename().string());
  }
  // directory_iterator gives entries in an unspecified order, so the names are sorted before the
  // comparison.
  std::ranges::sort(names);
  // Must list, in sorted order, every file the test writes above; a new input file has to be added
  // here as well.
  EXPECT_EQ(names, (std::vector<std::string>{"empty_table.ibs", "in.vcd", "out.cir", "part.ibs"}));
}

// Messages that quote the IBIS file's contents come without the --help pointer. The names offered
// depend on the value: lin_ gets the three models that begin with it, io6 gets all four. LIN_IN is
// reported as lin_in, so case does not matter in finding a model.
INSTANTIATE_TEST_SUITE_P(
    Options, IbisErrors,
    ::testing::Values(
        IbisError{{"--ibis=missing.ibs", "--ibis-model=lin"},
                  1,
                  "Error, cannot read IBIS file missing.ibs\n",
                  false},
        IbisError{{"--ibis=.", "--ibis-model=lin"}, 1, "Error, cannot read IBIS file .\n", false},
        IbisError{
            {"--ibis=part.ibs", "--ibis-model=lin_"},
            2,
            "Error, bad value for --ibis-model: lin_ (the file has lin_sel, lin_ramp, lin_in)\n",
            false},
        IbisError{{"--ibis=part.ibs", "--ibis-model=io6"},
                  2,
                  "Error, bad value for --ibis-model: io6 (the file has lin_sel, lin, lin_ramp, "
                  "lin_in)\n",
                  false},
        IbisError{{"--ibis=part.ibs", "--ibis-model=LIN_IN"},
                  2,
                  "Error, bad value for --ibis-model: LIN_IN (model lin_in is an Input model, "
                  "which does not drive)\n",
                  false},
        IbisError{{"--ibis=part.ibs", "--ibis-pin", "0=9"},
                  2,
                  "Error, bad value for --ibis-pin: 0=9 (the file has pins 1, 2, 3, 4)\n",
                  false},
        IbisError{{"--ibis=part.ibs", "--ibis-pin", "0=GND"},
                  2,
                  "Error, bad value for --ibis-pin: 0=GND (pin 3 is GND, which does not drive)\n",
                  false},
        IbisError{{"--ibis=part.ibs", "--ibis-pin", "1=1:lin_in"},
                  2,
                  "Error, bad value for --ibis-pin: 1=1:lin_in (pin 1 can use lin, lin_ramp)\n",
                  false},
        IbisError{{"--ibis=empty_table.ibs", "--ibis-model=m"},
                  2,
                  "Error, bad value for --ibis-model: m (line 5: [Pulldown] of model m has no "
                  "rows)\n",
                  false},
        IbisError{{"--ibis-model=lin"}, 2, "Error, option --ibis-model needs --ibis\n", true},
        IbisError{{"--ibis-pin", "0=1"}, 2, "Error, option --ibis-pin needs --ibis\n", true},
        IbisError{{"--ibis-corner=max"}, 2, "Error, option --ibis-corner needs --ibis\n", true},
        IbisError{{"--ibis=part.ibs"},
                  2,
                  "Error, option --ibis needs --ibis-model or --ibis-pin\n",
                  true},
        IbisError{{"--ibis=part.ibs", "--ibis-corner=fast"},
                  2,
                  "Error, bad value for --ibis-corner: fast\n--ibis-corner takes typ, min or max\n",
                  true},
        IbisError{{"--ibis=part.ibs", "--ibis-pin", "2=1"},
                  2,
                  "Error, bad value for --ibis-pin: 2=1\n--ibis-pin takes N=PIN or N=PIN:MODEL, N "
                  "from 0 to 1 (--pins=2), PIN a [Pin] of the IBIS file\n",
                  true},
        IbisError{{"--ibis=part.ibs", "--ibis-pin", "0=1:"},
                  2,
                  "Error, bad value for --ibis-pin: 0=1:\n--ibis-pin takes N=PIN or N=PIN:MODEL, N "
                  "from 0 to 1 (--pins=2), PIN a [Pin] of the IBIS file\n",
                  true},
        IbisError{{"--ibis=part.ibs", "--ibis-model=lin", "--bench=gnucap", "tb"},
                  2,
                  "Error, bad value for --bench: gnucap (it cannot drive IBIS pins; use ngspice)\n",
                  true}));

// The PWL form of the linear buffer (25 ohm up, 20 ohm down, a linear edge
// of 1 ns each way), pin 0 at the die and pin 1 as the component's pin 2
// with its package (0.5 ohm, 3 nH, 2 pF).
TEST(IbisNetlist, WritesTheTablesOnceAndEachPinsBuffer) {
  TempDir dir;
  writeFile(dir / "in.vcd", kTrace);
  const CommandResult r =
      runTracedrive({"--pins=2", "--ibis=" + linearIbis().string(), "--ibis-model=lin",
                     "--ibis-pin", "1=OUT2", "in.vcd", "out.cir"},
                    dir.path());
  // Stops here on failure, since the checks below need the netlist and the tool's output explains
  // the fault better than a list of missing lines.
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string net = readFile(dir / "out.cir");
  // The added newline ties the match to the end of a line, so a longer number or trailing text
  // does not pass. A miss is not fatal, and the remaining lines are still checked.
  const auto has = [&](const std::string& line) {
    EXPECT_NE(net.find(line + "\n"), std::string::npos) << line << "\nnot in:\n" << net;
  };
  has("* Pins driven by IBIS models of file " + linearIbis().string() +
      ", component LINBUF, corner typ");
  has("* ibis1: model lin (I/O), edges from two waveforms, C_comp 0");
  has("Vibis1_vpu ibis1_vpu 0 DC 3.3");
  // 20 ohm gives 3.3 / 20 = 0.165 A and 6.6 / 20 = 0.33 A. The outer points lie 1000 V beyond the
  // table with the end currents repeated, which holds the current flat outside it.
  has(".func ibis1_pd(x) {pwl(x, -1003.3,-0.165, -3.3,-0.165, 0,0, 6.6,0.33, 1006.6,0.33)}");
  // x is the supply minus the pin voltage, so the sign is reversed: with the pin at 0 V, x is 3.3
  // and the current is -3.3 / 25 = -0.132 A, which flows into the pin.
  has(".func ibis1_pu(x) {pwl(x, -1003.3,0.132, -3.3,0.132, 0,0, 6.6,-0.264, 1006.6,-0.264)}");
  // Both pins use model lin, yet its function may be defined once only: the first and last
  // occurrence must be the same.
  EXPECT_EQ(net.find(".func ibis1_pd"), net.rfind(".func ibis1_pd"));
  // Ku: up over 1 ns at 10 ns, down from 20 ns, and up again at 20.5 ns
  // from the 0.5 reached.
  has("Vku0 ku0 0 PWL(0.0000000000000 0.000000  0.0000000100000 0.000000  "
      "0.0000000110000 1.000000  0.0000000200000 1.000000  0.0000000205000 0.500000  "
      "0.0000000215000 1.000000  )");
  // The coefficient ku0, from 0 to 1, scales the table's current, so an edge fades the pull-up in
  // or out while its V-I curve keeps its shape.
  has("Bpu0 1 ibis1_vpu I=v(ku0)*ibis1_pu(v(ibis1_vpu,1))");
  has("Bpd0 1 0 I=v(kd0)*ibis1_pd(v(1))");
  // The clamp currents carry no coefficient: they flow whatever state the pin drives.
  has("Bgc0 1 0 I=ibis1_gc(v(1))");
  has("Bpc0 1 ibis1_vpc I=ibis1_pc(v(ibis1_vpc,1))");
  has("* pin 1: IBIS model lin, [Pin] 2 (OUT2) with its package");
  // Pin 1 never changes, so its coefficient is a single point at 1.
  has("Vku1 ku1 0 PWL(0.0000000000000 1.000000  )");
  // With a package the buffer sits on the inner node die1; port 2 is reached through Rpkg1 and
  // Lpkg1 in series.
  has("Bpd1 die1 0 I=v(kd1)*ibis1_pd(v(die1))");
  has("Cpkg1 2 0 2e-12");
  has("Rpkg1 die1 pk1 0.5");
  has("Lpkg1 pk1 2 3e-09");
  // The power sense and the end stay as they are.
  has("Rpowerload 998 999 125.000000");
  EXPECT_EQ(r.output.find("WARNING"), std::string::npos) << r.output;
}

// An open-drain pin never turns its pull-up on and lets go (Kd = 0) on a
// 1; the pull-down's course starts at each change, from the value reached.
TEST(IbisNetlist, APinThatLetsGoTurnsBothCoefficientsOff) {
  TempDir dir;
  writeFile(dir / "in.vcd", kTrace);
  const CommandResult r =
      runTracedrive({"--pins=2", "--ibis=" + linearIbis().string(), "--ibis-model=lin",
                     "--open-drain=0", "--ibis-pin", "1=OUT2", "--annotate", "in.vcd", "out.cir"},
                    dir.path());
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string net = readFile(dir / "out.cir");
  // The 1 at 10 ns takes Kd from 1 to 0 by 11 ns. The 0 at 20 ns starts it back up, and it has
  // reached 0.5 when the 1 at 20.5 ns turns it round, to end at 0 a full 1 ns later, at 21.5 ns.
  for (const std::string line :
       {"Vku0 ku0 0 PWL(0.0000000000000 0.000000  )",
        "Vkd0 kd0 0 PWL(0.0000000000000 1.000000  0.0000000100000 1.000000  "
        "0.0000000110000 0.000000  0.0000000200000 0.000000  0.0000000205000 0.500000  "
        "0.0000000215000 0.000000  )",
        // The clamps stay, and no switch is added.
        "Bgc0 1 0 I=ibis1_gc(v(1))",
        // The annotation names each pin's buffer.
        "* Port 1: pin 0, signal top.d0id_: IBIS model lin at the die, open drain: 1 = let go",
        "* Port 2: pin 1, signal top.d1id_: IBIS model lin, [Pin] 2 with its package"}) {
    EXPECT_NE(net.find(line + "\n"), std::string::npos) << line << "\nnot in:\n" << net;
  }
  // pinswitch is the model of the series switch that lets go a pin without an IBIS model; here Kd
  // = 0 already releases the pin.
  EXPECT_EQ(net.find("pinswitch"), std::string::npos) << net;
}

TEST(IbisNetlist, NamesTheKeywordsItLeavesOutInOneWarning) {
  TempDir dir;
  writeFile(dir / "in.vcd", kTrace);
  writeFile(dir / "part.ibs",
            readFile(linearIbis()) + "[Driver Schedule]\nx\n[Submodel] s\n[Driver Schedule]\n");
  const std::string ibs = readFile(dir / "part.ibs");
  // The file's [End] stops the reading: the keywords go before it.
  std::string moved = ibs.substr(0, ibs.find("[End]")) + "[Driver Schedule]\nx\n[Submodel] s\n" +
                      "[Driver Schedule]\n[End]\n";
  // Replaces the first version before the tool runs, so the keywords it reads stand ahead of
  // [End].
  writeFile(dir / "part.ibs", moved);
  const CommandResult r = runTracedrive(
      {"--pins=2", "--ibis=part.ibs", "--ibis-model=lin", "in.vcd", "out.cir"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.output;
  // [Driver Schedule] occurs twice in the file but is named once, in order of first appearance.
  // The warning leaves the status at 0, and other output may follow it.
  EXPECT_TRUE(
      r.output.starts_with("WARNING, IBIS file part.ibs has keywords that tracedrive "
                           "leaves out: [Driver Schedule], [Submodel]\n"))
      << r.output;
}

}  // namespace
}  // namespace tracedrive::testing
