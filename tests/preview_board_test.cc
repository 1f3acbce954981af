// SPDX-License-Identifier: MIT
// The preview on a user's own board and on slices: --raw draws a board's
// result against the trace, strips are named by their signals, a slice is
// drawn at the trace's time, --version answers, and a netlist without a test
// bench is pointed at --raw. The script gnuplot was given is kept by a
// gnuplot that copies it before it draws, and checked for what it names.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace tracedrive::testing {
namespace {

namespace fs = std::filesystem;

fs::path preview() { return sourceDir() / "scripts" / "preview"; }

// A gnuplot that keeps a copy of the script it is given (its last argument)
// in the folder CAPTURE, then draws it with the real one.
std::string capturingGnuplot(const TempDir& dir) {
  const fs::path script = dir / "gnuplot";
  writeFile(script,
            "#!/bin/sh\nfor a; do last=$a; done\ncp \"$last\" \"$CAPTURE/plot.gp\" || exit 9\n"
            "exec gnuplot \"$@\"\n");
  fs::permissions(script, fs::perms::owner_all);
  return script.string();
}

CommandResult runPreview(const TempDir& dir, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"env",
                                   "GNUPLOT=" + capturingGnuplot(dir),
                                   "CAPTURE=" + dir.path().string(),
                                   "TRACEDRIVE=" + binaryPath().string(),
                                   std::string("TRACEDRIVE_CHECK=") + TRACEDRIVE_CHECK_BIN,
                                   preview().string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return runCommand(argv, dir.path(), true);
}

bool isPng(const fs::path& path) { return readFile(path).starts_with("\x89PNG\r\n\x1a\n"); }

// top.tx rises at 10us and falls at 30us; the board's node `out` follows
// it 1us late on a 0.5us grid, to 50us.
const std::string kTrace =
    "$timescale 1 ns $end\n$scope module top $end\n$var wire 1 ! tx $end\n$upscope $end\n"
    "$enddefinitions $end\n#0\n0!\n#10000\n1!\n#30000\n0!\n#50000\n";

std::string boardResult() {
  std::string out =
      "Title: my board\nDate: today\nPlotname: Transient Analysis\nFlags: real\nNo. Variables: 2\n"
      "No. Points: 101\nVariables:\n\t0\ttime\ttime\n\t1\tv(out)\tvoltage\nValues:\n";
  for (int i = 0; i <= 100; ++i) {
    const double v = (i >= 22 && i < 62) ? 3.2 : 0.0;
    out +=
        std::to_string(i) + "\t" + std::to_string(i * 0.5e-6) + "\n\t" + std::to_string(v) + "\n\n";
  }
  return out;
}

TEST(ToolPreviewBoard, RawResultOfTheUsersOwnBoard) {
  TRACEDRIVE_REQUIRE_TOOL("bash", "bash");
  TRACEDRIVE_REQUIRE_TOOL("gnuplot", "gnuplot-nox");
  TempDir dir;
  writeFile(dir / "trace.vcd", kTrace);
  writeFile(dir / "board.raw", boardResult());
  CommandResult run = runPreview(dir, {"--raw", "board.raw", "--pins=1", "--pin", "0=top.tx",
                                       "--node", "0=out", "trace.vcd", "board.png"});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(isPng(dir / "board.png"));
  EXPECT_NE(run.output.find("PASS, 1 pin followed the trace\nPicture: board.png\n"),
            std::string::npos)
      << run.output;
  EXPECT_NE(readFile(dir / "plot.gp").find("\"pin 0\\ntop.tx\""), std::string::npos);

  // A result that lacks the node is no picture.
  CommandResult missing =
      runPreview(dir, {"--raw=board.raw", "--pins=1", "--pin", "0=top.tx", "trace.vcd", "x.png"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.output.find("has no vector v(1)"), std::string::npos) << missing.output;
  EXPECT_NE(missing.output.find("preview: tracedrive-check could not draw board.raw"),
            std::string::npos)
      << missing.output;
  EXPECT_FALSE(fs::exists(dir / "x.png"));
}

TEST(ToolPreviewBoard, StripsAreNamedAndASliceKeepsTraceTime) {
  TRACEDRIVE_REQUIRE_TOOL("bash", "bash");
  TRACEDRIVE_REQUIRE_TOOL("ngspice", "ngspice");
  TRACEDRIVE_REQUIRE_TOOL("gnuplot", "gnuplot-nox");
  TempDir dir;
  writeFile(dir / "trace.vcd", kTrace);
  CommandResult run =
      runPreview(dir, {"--pin", "0=top.tx", "--from=20us", "trace.vcd", "slice.png"});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(isPng(dir / "slice.png"));
  // The slice's analysis (--stop=auto) runs 30us to the trace's end and 10us
  // to settle: from 20us to 60us of the trace.
  EXPECT_NE(run.output.find("(1 pins, 2e-05 to 6e-05 s)"), std::string::npos) << run.output;
  const std::string script = readFile(dir / "plot.gp");
  EXPECT_NE(script.find("set ylabel \"pin 0\\ntop.tx\""), std::string::npos) << script;
  EXPECT_NE(script.find("set xrange [2e-05:6e-05]"), std::string::npos) << script;
  EXPECT_NE(script.find("using ($1+2e-05):3"), std::string::npos) << script;
}

TEST(ToolPreviewBoard, VersionAndANetlistWithoutTestBench) {
  TRACEDRIVE_REQUIRE_TOOL("bash", "bash");
  TempDir dir;
  CommandResult version = runPreview(dir, {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.output, "tracedrive-preview " TRACEDRIVE_PROJECT_VERSION "\n");

  TRACEDRIVE_REQUIRE_TOOL("ngspice", "ngspice");
  TRACEDRIVE_REQUIRE_TOOL("gnuplot", "gnuplot-nox");
  writeFile(dir / "trace.vcd", kTrace);
  ASSERT_EQ(runTracedrive({"trace.vcd", "driver.cir"}, dir.path()).status, 0);
  CommandResult bare = runPreview(dir, {"driver.cir", "out.png"});
  EXPECT_EQ(bare.status, 1);
  EXPECT_NE(bare.output.find(
                "or draw your own board's result: preview --raw RESULT.raw TRACE.vcd OUT.png"),
            std::string::npos)
      << bare.output;
}

}  // namespace
}  // namespace tracedrive::testing
