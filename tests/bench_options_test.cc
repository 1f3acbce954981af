// SPDX-License-Identifier: MIT
// The test bench's load (--load) and the netlist's description of itself
// (--annotate), through the binary: the load a fast signal needs lets the
// example pass where the default load fails it, every load node follows
// the exact response of the load given, and the annotation names the
// trace, the options and every port's signal and levels.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/exact_solution.h"
#include "tests/ngspice_support.h"
#include "tests/test_support.h"

namespace tracedrive::testing {
namespace {

namespace fs = std::filesystem;

CommandResult runCheck(const std::vector<std::string>& args, const fs::path& cwd) {
  std::vector<std::string> argv{TRACEDRIVE_CHECK_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  return runCommand(argv, cwd);
}

// Converts the example with `options`, runs its bench in ngspice and checks
// the result at the default thresholds.
CommandResult checkExample(const TempDir& dir, const std::string& form,
                           const std::vector<std::string>& options) {
  const fs::path example = sourceDir() / "examples" / "blink" / "blink.vcd";
  std::vector<std::string> args = {example.string(), form + ".cir", "tb", "--stop=auto",
                                   "--form=" + form};
  args.insert(args.end(), options.begin(), options.end());
  CommandResult converted = runTracedrive(args, dir.path());
  if (converted.status != 0) return converted;
  CommandResult sim =
      runCommand({"ngspice", "-b", "-r", form + ".raw", form + ".cir"}, dir.path(), true);
  if (sim.status != 0) return sim;
  return runCheck({example.string(), form + ".raw"}, dir.path());
}

// The default bench (100 ohm into 300 ohm || 10 nF, tau = 750 ns, a 0.75
// divider) barely brings the example's 4 us SPI clock up to 0.7 x vdd; a
// board's 10 kohm || 15 pF does with room to spare, in both forms.
TEST(ToolNgspiceBenchLoad, ExamplePassesWithABoardLoad) {
  TRACEDRIVE_REQUIRE_TOOL("ngspice", "ngspice");
  for (const std::string form : {"pwl", "xspice"}) {
    TempDir dir;
    CommandResult board = checkExample(dir, form, {"--load=10k,15p"});
    EXPECT_EQ(board.status, 0) << form << "\n" << board.output;
    EXPECT_NE(board.output.find("PASS, 16 pins followed the trace\n"), std::string::npos)
        << board.output;
    const std::string cir = readFile(dir / (form + ".cir"));
    EXPECT_NE(cir.find("* TESTING..\nRrld1 1 0 10000.000000\nCcld1 1 0 1.5e-11\n"),
              std::string::npos);
    EXPECT_EQ(cir.find("0.00000001"), std::string::npos) << "every pin has the load given";

    // The default bench brings the SPI clock's rises to 0.7 x vdd within a
    // few ns of its half period, and to 2.3 V not in time.
    TempDir plain;
    checkExample(plain, form, {});
    CommandResult fixed = runCheck(
        {"--vih=2.3", (sourceDir() / "examples" / "blink" / "blink.vcd").string(), form + ".raw"},
        plain.path());
    EXPECT_EQ(fixed.status, 1) << form << "\n" << fixed.output;
    EXPECT_NE(fixed.output.find("pin 13: rise at 0.000604s missed\n"), std::string::npos)
        << fixed.output;
  }
}

// A pin into 10 kohm || 15 pF and into 1 kohm || 1 nF behind the default
// 100 ohm: the node at every time point ngspice took against the closed form.
TEST(ToolNgspiceBenchLoad, NodeFollowsTheExactResponse) {
  TRACEDRIVE_REQUIRE_TOOL("ngspice", "ngspice");
  const std::string trace =
      "$timescale 1 ns $end\n$var wire 1 a d0id_a $end\n$enddefinitions $end\n"
      "#0\n0a\n#1000\n1a\n#3000\n0a\n#3500\n1a\n#6000\n";
  // The PWL corners of pin 0: each change ramps over the 10 ns before it.
  const std::vector<Corner> corners = {{0, 0},    {0.99e-6, 0}, {1e-6, 3.2},  {2.99e-6, 3.2},
                                       {3e-6, 0}, {3.49e-6, 0}, {3.5e-6, 3.2}};
  struct Case {
    const char* load;
    double r, c;
  } cases[] = {{"--load=10k,15p", 10e3, 15e-12}, {"--load=1k,1n", 1e3, 1e-9}};
  for (const Case& k : cases) {
    TempDir dir;
    writeFile(dir / "in.vcd", trace);
    CommandResult r =
        runTracedrive({"in.vcd", "bench.cir", "tb", "--stop=6us", "--tmax=5n", k.load}, dir.path());
    ASSERT_EQ(r.status, 0) << r.output;
    Waveforms run = simulateRaw(dir / "bench.cir", {"1"});
    ASSERT_TRUE(run.ok) << run.log;
    RcLoad load;
    load.load = k.r;
    load.capacitance = k.c;
    const RcResponse exact(corners, load);
    double worst = 0;
    for (std::size_t i = 0; i < run.times.size(); ++i) {
      worst = std::max(worst, std::fabs(run.values[i][0] - exact.at(run.times[i])));
    }
    EXPECT_LT(worst, 0.02) << k.load << " over " << run.times.size() << " points";
    // The settled high level is the divider's: 3.2 x R / (R + 100).
    EXPECT_NEAR(exact.at(2.9e-6), 3.2 * k.r / (k.r + 100.0), 1e-6) << k.load;
  }
}

// The annotation of a four-pin netlist with an open-drain pin, a named pin
// and two pins that no signal drives. A line end in a path is written '?',
// so that no path can end the comment.
TEST(BenchOptions, AnnotationNamesTheTraceTheOptionsAndEveryPort) {
  TempDir dir;
  const std::string name = "in\n.END.vcd";
  writeFile(
      dir / name,
      "$timescale 1 ns $end\n$scope module top $end\n"
      "$var reg 1 ! sda $end\n$var reg 1 \" led $end\n$var wire 2 # app_stateid $end\n"
      "$upscope $end\n$enddefinitions $end\n#0\n1!\n0\"\nb1 #\n#1000\n0!\n#2000\n1\"\n#4000\n");
  CommandResult r =
      runTracedrive({"--annotate", "--pins=4", "--open-drain=0", "--roff=10meg", "--pin", "0=sda",
                     "--pin=1=top.led", "--power=0.1,0.5", name, "out.cir"},
                    dir.path());
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string netlist = readFile(dir / "out.cir");
  EXPECT_EQ(netlist.substr(0, netlist.find(".subckt")),
            "* schema.cir -- Simple Atmega SPICE model, driven by SystemC output\n"
            "* Trace: in?.END.vcd\n"
            "* Written by tracedrive " TRACEDRIVE_PROJECT_VERSION
            " with: --annotate --pins=4 --open-drain=0 --roff=10meg --pin 0=sda --pin=1=top.led "
            "--power=0.1,0.5\n"
            "* Port 1: pin 0, signal top.sda: open drain, 0 = 0 V, 1 = let go (1e+07 ohm), behind "
            "100 ohm\n"
            "* Port 2: pin 1, signal top.led: 0 = 0 V, 1 = 3.2 V, behind 100 ohm\n"
            "* Port 3: pin 2, no signal: not driven\n"
            "* Port 4: pin 3, no signal: not driven\n"
            "* Ports 998 999: power sense, signal top.app_stateid: the voltage across\n"
            "*   Rpowerload (125 ohm) is the processor mode, state 0 = 0.1 V, 1 = 0.5 V, a later "
            "state the last\n");
  // The rest is the netlist without the annotation, byte for byte.
  CommandResult plain =
      runTracedrive({"--pins=4", "--open-drain=0", "--roff=10meg", "--pin", "0=sda",
                     "--pin=1=top.led", "--power=0.1,0.5", name, "plain.cir"},
                    dir.path());
  ASSERT_EQ(plain.status, 0) << plain.output;
  const std::string without = readFile(dir / "plain.cir");
  EXPECT_EQ(netlist.substr(netlist.find(".subckt")), without.substr(without.find(".subckt")));
}

}  // namespace
}  // namespace tracedrive::testing
