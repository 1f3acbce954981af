// SPDX-License-Identifier: MIT
// tracedrive-check on gnucap's own output, run for real: the example's
// gnucap bench, and a user's board simulated in ngspice and in gnucap,
// which must get the same verdict and delays within 20 ns of each other and
// of the board's closed-form answer.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "tests/test_support.h"

namespace tracedrive::testing {
namespace {

namespace fs = std::filesystem;

CommandResult runCheck(const std::vector<std::string>& args, const fs::path& cwd) {
  std::vector<std::string> argv{TRACEDRIVE_CHECK_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  return runCommand(argv, cwd);
}

// gnucap -b `netlist` in `dir`, its standard output into `table`.
CommandResult runGnucap(const fs::path& dir, const std::string& netlist, const std::string& table) {
  CommandResult r = runCommand({"gnucap", "-b", netlist}, dir);
  writeFile(dir / table, r.output);
  return r;
}

// The example's gnucap bench, as written, checked from what gnucap printed:
// the board's load passes at the default thresholds; the default load
// misses the rise at 604 us, which reaches 2.4 (1 - exp(-2us / 750ns)) =
// 2.233 V by the next change, below vih = 2.24 V.
TEST(ToolGnucapCheck, ExampleCheckedFromGnucapsTable) {
  TRACEDRIVE_REQUIRE_TOOL("gnucap", "gnucap");
  const std::string example = (sourceDir() / "examples" / "blink" / "blink.vcd").string();
  TempDir dir;
  for (const bool board : {true, false}) {
    std::vector<std::string> args = {"--bench=gnucap", "--stop=auto", example, "bench.cir", "tb"};
    if (board) args.emplace_back("--load=10k,15p");
    ASSERT_EQ(runTracedrive(args, dir.path()).status, 0);
    runGnucap(dir.path(), "bench.cir", "result.txt");
    CommandResult r = runCheck({example, "result.txt"}, dir.path());
    if (board) {
      EXPECT_EQ(r.status, 0) << r.output;
      EXPECT_NE(r.output.find("PASS, 16 pins followed the trace\n"), std::string::npos) << r.output;
    } else {
      EXPECT_EQ(r.status, 1) << r.output;
      EXPECT_NE(
          r.output.find(
              "FAIL, 1 of 16 pins did not follow the trace\npin 13: rise at 0.000604s missed\n"),
          std::string::npos)
          << r.output;
    }
  }
}

// A board of its own: the driver (two pins) included, pin 0 (a UART's tx)
// through 220 ohm into 100 pF at node rx, pin 1 (a PWM) into a 1 kohm ||
// 470 pF load at its port. rx's time constant is (100 + 220) x 100 pF =
// 32 ns, so a rise crosses vih = 0.7 x 3.2 V at 32 ns x ln(1 / 0.3) = 38.5 ns
// after its ramp's middle, 5 ns before the change: about 33.5 ns.
const std::string kTrace = [] {
  std::string t =
      "$timescale 1 ns $end\n$scope module top $end\n$var wire 1 ! tx $end\n$var wire 1 \" pwm "
      "$end\n"
      "$upscope $end\n$enddefinitions $end\n#0\n1!\n0\"\n";
  // tx: 0x55 at 1 Mbaud from 10us (start bit, 8 bits, stop bit); pwm: 40 kHz, 30 %.
  const char bits[] = "0101010101";
  std::vector<std::pair<int, std::string>> changes;
  for (int b = 0; b < 10; ++b)
    changes.emplace_back(10000 + 1000 * b, std::string(1, bits[b]) + "!");
  changes.emplace_back(20000, "1!");
  for (int p = 0; p < 3; ++p) {
    changes.emplace_back(5000 + 25000 * p, "1\"");
    changes.emplace_back(12500 + 25000 * p, "0\"");
  }
  std::sort(changes.begin(), changes.end());
  for (const auto& [time, change] : changes) t += "#" + std::to_string(time) + "\n" + change + "\n";
  return t + "#80000\n";
}();

const std::string kBoard =
    "* my board: a UART and a PWM\n"
    ".include driver.cir\n"
    "X1 tx pwm 98 0 atmegadriver\n"
    "Rtx tx rx 220\n"
    "Crx rx 0 100p\n"
    "Rl pwm 0 1k\n"
    "Cl pwm 0 470p\n"
    "Rsense 98 0 1k\n";

struct Delays {
  std::string verdict;
  double riseMax[2] = {0, 0}, fallMax[2] = {0, 0};
};

Delays delays(const std::string& report) {
  Delays d;
  const std::regex line(
      R"(pin (\d): \d+ changes, rise max (-?[0-9.]+)us at [0-9.]+s, fall max (-?[0-9.]+)us)");
  for (auto it = std::sregex_iterator(report.begin(), report.end(), line);
       it != std::sregex_iterator(); ++it) {
    const int pin = std::stoi((*it)[1].str());
    d.riseMax[pin] = std::stod((*it)[2].str()) * 1e-6;
    d.fallMax[pin] = std::stod((*it)[3].str()) * 1e-6;
  }
  const std::size_t verdict = report.find("PASS");
  d.verdict = verdict != std::string::npos ? "PASS" : "FAIL";
  return d;
}

TEST(ToolGnucapCheck, BoardGetsTheSameVerdictInNgspiceAndGnucap) {
  TRACEDRIVE_REQUIRE_TOOL("gnucap", "gnucap");
  TRACEDRIVE_REQUIRE_TOOL("ngspice", "ngspice");
  TempDir dir;
  writeFile(dir / "trace.vcd", kTrace);
  ASSERT_EQ(runTracedrive({"--pins=2", "--pin", "0=top.tx", "--pin", "1=top.pwm", "--wrap=200",
                           "trace.vcd", "driver.cir"},
                          dir.path())
                .status,
            0);
  writeFile(dir / "ngspice.cir", kBoard + ".tran 1n 80u 0 5n\n.end\n");
  writeFile(
      dir / "gnucap.cir",
      kBoard +
          ".print tran v(rx) v(pwm)\n.options numdgt=10\n.tran 0 80u 5n trace alltime\n.end\n");
  CommandResult ng =
      runCommand({"ngspice", "-b", "-r", "ngspice.raw", "ngspice.cir"}, dir.path(), true);
  ASSERT_EQ(ng.status, 0) << ng.output;
  runGnucap(dir.path(), "gnucap.cir", "gnucap.txt");
  const std::vector<std::string> options = {"--pins=2", "--pin", "0=top.tx", "--pin", "1=top.pwm",
                                            "--node",   "0=rx",  "--node",   "1=pwm"};
  std::vector<std::string> a = options, b = options;
  a.insert(a.end(), {"trace.vcd", "ngspice.raw"});
  b.insert(b.end(), {"trace.vcd", "gnucap.txt"});
  const CommandResult fromNgspice = runCheck(a, dir.path());
  const CommandResult fromGnucap = runCheck(b, dir.path());
  EXPECT_EQ(fromNgspice.status, 0) << fromNgspice.output;
  EXPECT_EQ(fromGnucap.status, 0) << fromGnucap.output;
  const Delays n = delays(fromNgspice.output), g = delays(fromGnucap.output);
  EXPECT_EQ(n.verdict, "PASS");
  EXPECT_EQ(g.verdict, "PASS");
  std::printf(
      "[ delays ] rx rise %.1f / %.1f ns, fall %.1f / %.1f ns; pwm rise %.1f / %.1f ns, fall %.1f "
      "/ %.1f ns "
      "(ngspice / gnucap)\n",
      n.riseMax[0] * 1e9, g.riseMax[0] * 1e9, n.fallMax[0] * 1e9, g.fallMax[0] * 1e9,
      n.riseMax[1] * 1e9, g.riseMax[1] * 1e9, n.fallMax[1] * 1e9, g.fallMax[1] * 1e9);
  for (int p = 0; p < 2; ++p) {
    EXPECT_NEAR(n.riseMax[p], g.riseMax[p], 20e-9) << "pin " << p << "\n"
                                                   << fromNgspice.output << fromGnucap.output;
    EXPECT_NEAR(n.fallMax[p], g.fallMax[p], 20e-9) << "pin " << p;
  }
  // rx against its closed form: 32 ns x ln(1 / 0.3) after the ramp's middle.
  const double rxRise = 32e-9 * std::log(1 / 0.3) - 5e-9;
  EXPECT_NEAR(n.riseMax[0], rxRise, 20e-9) << fromNgspice.output;
  EXPECT_NEAR(g.riseMax[0], rxRise, 20e-9) << fromGnucap.output;
}

// A table of two transient analyses written by hand: the report says which
// one it is of, and --analysis picks the other.
TEST(CheckOtherFormats, SaysWhichAnalysisItChecked) {
  TempDir dir;
  writeFile(dir / "in.vcd",
            "$timescale 1 ns $end\n$var wire 1 a d0id_a $end\n$enddefinitions "
            "$end\n#0\n0a\n#1000\n1a\n#3000\n");
  const std::string up =
      "#Time       v(1)\n 0.         0.\n 1.u        0.\n 1.1u       3.2\n 3.u        3.2\n";
  const std::string flat = "#Time       v(1)\n 0.         0.\n 3.u        0.\n";
  writeFile(dir / "two.txt", "Gnucap : The Gnu Circuit Analysis Package\n" + up + flat);
  CommandResult first = runCheck({"--pins=1", "in.vcd", "two.txt"}, dir.path());
  EXPECT_EQ(first.status, 0) << first.output;
  EXPECT_TRUE(first.output.starts_with(
      "Checked transient analysis 1 of 2 in two.txt (--analysis=N checks another)\n"))
      << first.output;
  CommandResult second = runCheck({"--pins=1", "--analysis=2", "in.vcd", "two.txt"}, dir.path());
  EXPECT_EQ(second.status, 1) << second.output;
  EXPECT_NE(second.output.find("Checked transient analysis 2 of 2 in two.txt"), std::string::npos);
  EXPECT_NE(second.output.find("pin 0: rise at 0.000001s missed\n"), std::string::npos)
      << second.output;
  // One analysis: nothing is said.
  writeFile(dir / "one.txt", up);
  CommandResult one = runCheck({"--pins=1", "in.vcd", "one.txt"}, dir.path());
  EXPECT_EQ(one.output.find("Checked transient analysis"), std::string::npos) << one.output;
}

}  // namespace
}  // namespace tracedrive::testing
