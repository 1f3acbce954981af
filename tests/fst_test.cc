// SPDX-License-Identifier: MIT
// FST traces through GTKWave's fst2vcd, read from the standard input: the
// netlist must be byte for byte that of the VCD trace the FST file holds.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/event_files.h"
#include "tests/sim_traces.h"
#include "tests/test_support.h"

namespace tracedrive::testing {
namespace {

namespace fs = std::filesystem;

// Quotes `text` for sh.
std::string quoted(const std::string& text) {
  std::string q = "'";
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs `fst2vcd FST | tracedrive ARGS - OUT [tb]` in `dir`.
CommandResult convertFst(const fs::path& dir, const std::string& fst,
                         const std::vector<std::string>& args) {
  std::string command = "set -o pipefail; fst2vcd " + quoted(fst) + " | " +
                        quoted(binaryPath().string());
  for (const std::string& a : args) command += " " + quoted(a);
  return runCommand({"bash", "-c", command}, dir);
}

// The netlist and the data files it names, as a run left them in `dir`.
std::vector<std::string> outputs(const fs::path& dir) {
  EventFiles files = readEventFiles(dir / "out.cir");
  EXPECT_EQ(files.fault, "");
  std::vector<std::string> all = {files.netlist};
  all.insert(all.end(), files.data.begin(), files.data.end());
  return all;
}

TEST(ToolFst, ExampleThroughFstGivesTheSameNetlist) {
  TRACEDRIVE_REQUIRE_TOOL("vcd2fst", "gtkwave");
  TRACEDRIVE_REQUIRE_TOOL("fst2vcd", "gtkwave");
  TempDir dir;
  const fs::path vcd = sourceDir() / "examples" / "blink" / "blink.vcd";
  mustRun({"vcd2fst", vcd.string(), "blink.fst"}, dir.path());
  ASSERT_FALSE(HasFailure());
  // The FST file is no VCD text: tracedrive could not read it itself.
  ASSERT_NE(readFile(dir / "blink.fst").substr(0, 64).find('\0'), std::string::npos);
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, {"--form=xspice", "--stop=auto"}}) {
    const bool events = !options.empty();
    SCOPED_TRACE(events ? "event form" : "PWL form");
    std::vector<std::string> direct = options;
    direct.insert(direct.end(), {vcd.string(), "out.cir", "tb"});
    CommandResult fromVcd = runTracedrive(direct, dir.path());
    ASSERT_EQ(fromVcd.status, 0) << fromVcd.output.substr(0, 2000);
    const std::vector<std::string> want = outputs(dir.path());
    ASSERT_EQ(want.size(), events ? 3u : 1u);
    ASSERT_NE(want[0].find(events ? "input_file=" : "VPin5 "), std::string::npos) << want[0];
    for (const fs::directory_entry& f : fs::directory_iterator(dir.path())) {
      if (f.path().filename().string().rfind("out.", 0) == 0) fs::remove(f.path());
    }

    std::vector<std::string> piped = options;
    piped.insert(piped.end(), {"-", "out.cir", "tb"});
    CommandResult fromFst = convertFst(dir.path(), "blink.fst", piped);
    ASSERT_EQ(fromFst.status, 0) << fromFst.output.substr(0, 2000) << fromFst.errors;
    EXPECT_TRUE(outputs(dir.path()) == want) << "the netlists differ";
  }
}

// An FST file that vcd2fst wrote, given as the trace, is refused with the
// command that reads it, and the older netlist stays.
TEST(ToolFst, FstFileGivenAsTheTraceIsRefused) {
  TRACEDRIVE_REQUIRE_TOOL("vcd2fst", "gtkwave");
  TempDir dir;
  mustRun({"vcd2fst", (sourceDir() / "examples" / "blink" / "blink.vcd").string(), "blink.fst"},
          dir.path());
  ASSERT_FALSE(HasFailure());
  writeFile(dir / "out.cir", "older\n");
  CommandResult r = runTracedrive({"blink.fst", "out.cir"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output,
            "Error, cannot read blink.fst: it is an FST trace, not a VCD trace (fst2vcd blink.fst "
            "| tracedrive - out.cir)\n");
  EXPECT_EQ(readFile(dir / "out.cir"), "older\n");
}

TEST(SlowToolFst, VerilatorFstTraceGivesTheVcdTracesNetlist) {
  TRACEDRIVE_REQUIRE_TOOL("verilator", "verilator");
  TRACEDRIVE_REQUIRE_TOOL("fst2vcd", "gtkwave");
  TempDir vcdDir, fstDir;
  makeVerilatorTrace(vcdDir.path());
  makeVerilatorTrace(fstDir.path(), true);
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(fs::exists(fstDir / "verilator_pins.fst"));

  CommandResult fromVcd = runTracedrive({"verilator_pins.vcd", "out.cir", "tb"}, vcdDir.path());
  ASSERT_EQ(fromVcd.status, 0) << fromVcd.output.substr(0, 2000);
  CommandResult fromFst = convertFst(fstDir.path(), "verilator_pins.fst", {"-", "out.cir", "tb"});
  ASSERT_EQ(fromFst.status, 0) << fromFst.output.substr(0, 2000) << fromFst.errors;
  const std::string want = readFile(vcdDir / "out.cir");
  // Every pin and the state changed in the trace.
  for (const char* source : {"VPin0 ", "VPin15 ", "Vpowersense_16_17 "}) {
    EXPECT_NE(want.find(source), std::string::npos) << source;
  }
  EXPECT_EQ(readFile(fstDir / "out.cir"), want);
}

}  // namespace
}  // namespace tracedrive::testing
