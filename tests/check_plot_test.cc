// SPDX-License-Identifier: MIT
// tracedrive-check --plot through its binary and a real gnuplot: the
// picture of a passing and of a failing run is written, and the script
// gnuplot was given names the failing pin's strip, marks the failure at
// its trace time, and zooms on it on a second page. A gnuplot that cannot
// run leaves the picture's path as it was.

#include <gtest/gtest.h>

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

// Pin 0 (top.clk) toggles every microsecond from 10us on, 40 changes;
// pin 1 (top.led) stays high.
std::string clockTrace() {
  std::string t =
      "$timescale 1 ns $end\n$scope module top $end\n$var wire 1 a clk $end\n$var wire 1 b led "
      "$end\n"
      "$upscope $end\n$enddefinitions $end\n#0\n0a\n1b\n";
  for (int k = 1; k <= 40; ++k)
    t += "#" + std::to_string(9000 + 1000 * k) + "\n" + (k % 2 ? "1a\n" : "0a\n");
  return t + "#60000\n";
}

// An ASCII raw file on a 0.1us grid: pin 0's node steps to the clock's
// level 0.2us after each change, except that it stays low over the rise at
// 20us when `missRise` is set; pin 1's node is 3.2 V throughout. With
// `from` it is the result of the slice from `from` microseconds on.
std::string clockResult(bool missRise, int from = 0) {
  std::vector<std::string> rows;
  for (int i = from * 10; i <= 600; ++i) {
    const double t = (i - from * 10) * 0.1e-6;
    // Whole microseconds since 10us, 0.2us late.
    const int k = i < 102 ? 0 : (i - 102) / 10 + 1;
    double v = (k % 2 == 1) ? 3.2 : 0.0;
    if (k > 40) v = 0.0;
    if (missRise && k == 11) v = 0.0;
    char line[128];
    std::snprintf(line, sizeof line, "%zu\t%.15e\n\t%.15e\n\t%.15e\n\n", rows.size(), t, v, 3.2);
    rows.emplace_back(line);
  }
  std::string out =
      "Title: hand made\nDate: today\nPlotname: Transient Analysis\nFlags: real\n"
      "No. Variables: 3\nNo. Points: " +
      std::to_string(rows.size()) +
      "\nVariables:\n\t0\ttime\ttime\n\t1\tv(1)\tvoltage\n"
      "\t2\tv(2)\tvoltage\nValues:\n";
  for (const std::string& r : rows) out += r;
  return out;
}

// A gnuplot that keeps a copy of the script it is given in the folder
// CAPTURE, then draws it with the real one.
void writeCapturingGnuplot(const fs::path& script) {
  writeFile(script, "#!/bin/sh\ncp \"$1\" \"$CAPTURE/plot.gp\" || exit 9\nexec gnuplot \"$@\"\n");
  fs::permissions(script, fs::perms::owner_all);
}

CommandResult runPlot(const TempDir& dir, const std::vector<std::string>& args,
                      const std::string& gnuplot) {
  std::vector<std::string> argv = {"env", "GNUPLOT=" + gnuplot, "CAPTURE=" + dir.path().string(),
                                   TRACEDRIVE_CHECK_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  return runCommand(argv, dir.path());
}

// The picture's time axis: the numbers of its `set xrange [FROM:TO]`.
std::pair<double, double> timeAxis(const std::string& script) {
  std::smatch m;
  const std::regex range(R"(set xrange \[([-+0-9.eE]+):([-+0-9.eE]+)\])");
  if (!std::regex_search(script, m, range)) return {-1, -1};
  return {std::stod(m[1].str()), std::stod(m[2].str())};
}

bool isPng(const fs::path& path) { return readFile(path).starts_with("\x89PNG\r\n\x1a\n"); }

// The numbers of every `set arrow from T, graph 0` line: the failures' marks.
std::vector<double> markTimes(const std::string& script) {
  std::vector<double> times;
  const std::regex mark(R"(set arrow from ([-+0-9.eE]+), graph 0)");
  for (auto it = std::sregex_iterator(script.begin(), script.end(), mark);
       it != std::sregex_iterator(); ++it)
    times.push_back(std::stod((*it)[1].str()));
  return times;
}

TEST(ToolGnuplotCheckPlot, FailingRunNamesTheStripAndMarksTheFailure) {
  TRACEDRIVE_REQUIRE_TOOL("gnuplot", "gnuplot-nox");
  TempDir dir;
  writeFile(dir / "in.vcd", clockTrace());
  writeFile(dir / "out.raw", clockResult(true));
  writeCapturingGnuplot(dir / "gnuplot");
  CommandResult r = runPlot(dir,
                            {"--pins=2", "--pin", "0=top.clk", "--pin", "1=top.led",
                             "--plot=board.png", "in.vcd", "out.raw"},
                            (dir / "gnuplot").string());
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("pin 0: rise at 0.000020s missed\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Picture: board.png, each failure zoomed in board-failures.png\n"),
            std::string::npos)
      << r.output;
  EXPECT_TRUE(isPng(dir / "board.png"));
  EXPECT_TRUE(isPng(dir / "board-failures.png"));
  const std::string script = readFile(dir / "plot.gp");
  ASSERT_FALSE(script.empty());
  // Both strips, named by their signals; the failure on pin 0's.
  const std::size_t clk = script.find("set label \"pin 0\\ntop.clk\"");
  const std::size_t led = script.find("set label \"pin 1\\ntop.led\"");
  ASSERT_NE(clk, std::string::npos) << script;
  ASSERT_NE(led, std::string::npos) << script;
  const std::size_t missed = script.find("set label \"rise missed\"");
  EXPECT_GT(missed, clk);
  EXPECT_LT(missed, led);
  EXPECT_NE(script.find("FAIL"), std::string::npos);
  // Marked at 20us on the first page and again on the zoomed one.
  const std::vector<double> marks = markTimes(script);
  ASSERT_EQ(marks.size(), 2u) << script;
  for (double t : marks) EXPECT_NEAR(t, 20e-6, 1e-15);
  EXPECT_NE(script.find("set title \"pin 0\\ntop.clk: rise missed\""), std::string::npos);
}

TEST(ToolGnuplotCheckPlot, PassingRunAndASliceKeepTraceTime) {
  TRACEDRIVE_REQUIRE_TOOL("gnuplot", "gnuplot-nox");
  TempDir dir;
  writeFile(dir / "in.vcd", clockTrace());
  writeFile(dir / "out.raw", clockResult(false));
  writeCapturingGnuplot(dir / "gnuplot");
  CommandResult r = runPlot(dir,
                            {"--pins=2", "--pin", "0=top.clk", "--pin", "1=top.led",
                             "--plot=pass.png", "in.vcd", "out.raw"},
                            (dir / "gnuplot").string());
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("PASS, 2 pins followed the trace\nPicture: pass.png\n"),
            std::string::npos)
      << r.output;
  EXPECT_TRUE(isPng(dir / "pass.png"));
  EXPECT_FALSE(fs::exists(dir / "pass-failures.png"));
  std::string script = readFile(dir / "plot.gp");
  EXPECT_TRUE(markTimes(script).empty());
  EXPECT_EQ(timeAxis(script).first, 0.0);
  EXPECT_NEAR(timeAxis(script).second, 60e-6, 1e-15);

  // A slice from 10us: the result's time 0 is the trace's 10us.
  writeFile(dir / "slice.raw", clockResult(false, 10));
  CommandResult slice = runPlot(dir,
                                {"--pins=2", "--pin", "0=top.clk", "--pin", "1=top.led",
                                 "--from=10us", "--plot=slice.png", "in.vcd", "slice.raw"},
                                (dir / "gnuplot").string());
  EXPECT_EQ(slice.status, 0) << slice.output;
  EXPECT_TRUE(isPng(dir / "slice.png")) << slice.output;
  script = readFile(dir / "plot.gp");
  EXPECT_NEAR(timeAxis(script).first, 10e-6, 1e-15);
  EXPECT_NEAR(timeAxis(script).second, 60e-6, 1e-15);
}

TEST(CheckPlot, AGnuplotThatCannotRunLeavesThePicture) {
  TempDir dir;
  writeFile(dir / "in.vcd", clockTrace());
  writeFile(dir / "out.raw", clockResult(false));
  writeFile(dir / "old.png", "last week's picture");
  CommandResult r = runPlot(dir,
                            {"--pins=2", "--pin", "0=top.clk", "--pin", "1=top.led",
                             "--plot=old.png", "in.vcd", "out.raw"},
                            "/nonexistent/gnuplot");
  EXPECT_EQ(r.status, 2);  // a picture that cannot be drawn is trouble
  EXPECT_NE(r.output.find("Error, cannot draw old.png: cannot run /nonexistent/gnuplot"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(readFile(dir / "old.png"), "last week's picture");

  CommandResult bad = runPlot(dir, {"--plot=", "--pins=2", "in.vcd", "out.raw"}, "gnuplot");
  EXPECT_EQ(bad.status, 2);
  EXPECT_TRUE(bad.output.starts_with("Error, bad value for --plot: \n")) << bad.output;
}

}  // namespace
}  // namespace tracedrive::testing
