// SPDX-License-Identifier: MIT
// FST traces of real simulators and of GTKWave's vcd2fst, read directly and
// through GTKWave's fst2vcd on the standard input: the netlist and its data
// files must be byte for byte those of the VCD route, and those of the
// simulator's own VCD trace of the same run; the console the VCD route's
// but for the input's name.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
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
  std::string command =
      "set -o pipefail; fst2vcd " + quoted(fst) + " | " + quoted(binaryPath().string());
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

// What one run left: its status, its console with the input's name in the
// INFO line written X, and every file named out.* (which it removes).
struct Left {
  int status;
  std::string console;
  std::map<std::string, std::string> files;
};

Left collect(const fs::path& dir, const CommandResult& r, const std::string& input) {
  Left left{r.status, r.output, {}};
  const std::string name = "INFO: Processed file [" + input + "]";
  if (std::size_t at = left.console.find(name); at != std::string::npos) {
    left.console.replace(at, name.size(), "INFO: Processed file [X]");
  }
  std::vector<fs::path> made;
  for (const fs::directory_entry& f : fs::directory_iterator(dir)) {
    if (f.path().filename().string().rfind("out.", 0) == 0) made.push_back(f.path());
  }
  for (const fs::path& f : made) {
    left.files[f.filename().string()] = readFile(f);
    fs::remove(f);
  }
  return left;
}

// Reads the FST trace `fst` of `dir` directly and through fst2vcd, with
// `options`, then the same run's VCD trace `vcd` when there is one; every
// route must give the same netlist and data files, the first two the same
// console.
void expectSameAsVcdRoutes(const fs::path& dir, const std::string& fst, const std::string& vcd,
                           const std::vector<std::string>& options) {
  std::vector<std::string> direct = options;
  direct.insert(direct.end(), {fst, "out.cir", "tb"});
  const Left fromFst = collect(dir, runTracedrive(direct, dir), fst);
  std::vector<std::string> piped = options;
  piped.insert(piped.end(), {"-", "out.cir", "tb"});
  const Left fromPipe = collect(dir, convertFst(dir, fst, piped), "-");
  ASSERT_EQ(fromPipe.status, 0) << fromPipe.console.substr(0, 2000);
  EXPECT_EQ(fromFst.status, 0) << fromFst.console.substr(0, 2000);
  ASSERT_FALSE(fromPipe.files.empty());
  EXPECT_TRUE(fromFst.files == fromPipe.files) << "the netlists or data files differ";
  EXPECT_TRUE(fromFst.console == fromPipe.console) << "the consoles differ";
  if (vcd.empty()) return;
  std::vector<std::string> own = options;
  own.insert(own.end(), {vcd, "out.cir", "tb"});
  const Left fromVcd = collect(dir, runTracedrive(own, dir), vcd);
  EXPECT_EQ(fromVcd.status, 0);
  EXPECT_TRUE(fromFst.files == fromVcd.files)
      << "the netlists or data files differ from the VCD trace's";
}

std::string describe(const std::vector<std::string>& options) {
  std::string text;
  for (const std::string& o : options) text += o + " ";
  return text.empty() ? "no options" : text;
}

// The example's FST, named .fst and named .vcd: the format is told by the content.
TEST(ToolFst, ExampleReadDirectlyGivesTheVcdRoutesNetlist) {
  TRACEDRIVE_REQUIRE_TOOL("vcd2fst", "gtkwave");
  TRACEDRIVE_REQUIRE_TOOL("fst2vcd", "gtkwave");
  TempDir dir;
  const fs::path vcd = sourceDir() / "examples" / "blink" / "blink.vcd";
  mustRun({"vcd2fst", vcd.string(), "blink.fst"}, dir.path());
  mustRun({"vcd2fst", vcd.string(), "named.vcd"}, dir.path());
  ASSERT_FALSE(HasFailure());
  for (const char* fst : {"blink.fst", "named.vcd"}) {
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, {"--form=xspice", "--stop=auto"}}) {
      SCOPED_TRACE(std::string(fst) + ", " + describe(options));
      expectSameAsVcdRoutes(dir.path(), fst, vcd.string(), options);
    }
  }
}

// Golden inputs that vcd2fst does not carry over whole, so that their FST
// holds another trace than the golden netlist shows.
const std::map<std::string, std::string> kNotCarriedOver = {
    // vcd2fst writes no value change block, which fst2vcd and GTKWave refuse too.
    {"compact_layout", "vcd2fst reads no declaration of a trace written on one line"},
    {"empty_file", "vcd2fst writes a trace without value changes"},
    {"garbage_bytes", "vcd2fst writes a trace without value changes"},
    {"timescale_unknown", "vcd2fst writes a trace without value changes"},
    // vcd2fst reads what the golden trace's reader takes otherwise.
    {"byte_order_mark", "vcd2fst reads no change after a byte order mark"},
    {"column_layout", "vcd2fst cuts a vector value to its wire's width"},
    {"comment_without_end", "vcd2fst reads no change after the first time stamp's declarations"},
    {"cut_short", "vcd2fst drops the changes before a declaration among them"},
    {"declaration_missing_parts", "vcd2fst crashes on it"},
    {"long_lines_and_words", "vcd2fst drops the changes of an overlong line"},
    {"max_step", "vcd2fst reads no time stamp with letters"},
    {"stamp_with_letters", "vcd2fst reads no time stamp with letters"},
    {"stamp_without_number", "vcd2fst reads no time stamp without a number"},
    {"state_out_of_range", "vcd2fst reads no change of a one-letter code such as s"},
    {"time_backwards", "vcd2fst drops the changes once time goes back"},
    {"timescale_overlong", "vcd2fst reads no change after an overlong timescale"},
    {"var_without_end", "vcd2fst reads no $var that lacks its $end"},
    {"weak_levels", "vcd2fst drops the weak levels H and L"},
};

// Every golden input converted by vcd2fst reads as its fst2vcd route reads;
// where vcd2fst keeps the trace, the run leaves the golden files.
TEST(ToolFst, GoldenInputsThroughVcd2fst) {
  TRACEDRIVE_REQUIRE_TOOL("vcd2fst", "gtkwave");
  TRACEDRIVE_REQUIRE_TOOL("fst2vcd", "gtkwave");
  for (const fs::directory_entry& entry :
       fs::directory_iterator(sourceDir() / "tests" / "golden")) {
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    TempDir dir;
    // vcd2fst fails on some damaged traces: those have no FST form.
    if (runCommand({"vcd2fst", (entry.path() / "input.vcd").string(), "input.vcd"}, dir.path())
            .status != 0) {
      EXPECT_TRUE(kNotCarriedOver.count(name)) << "vcd2fst failed";
      continue;
    }
    std::vector<std::string> args, piped;
    std::istringstream lines(readFile(entry.path() / "args"));
    for (std::string line; std::getline(lines, line);) {
      args.push_back(line);
      piped.push_back(line == "input.vcd" ? "-" : line);
    }
    const Left direct = collect(dir.path(), runTracedrive(args, dir.path()), "input.vcd");
    if (runCommand({"fst2vcd", "input.vcd"}, dir.path()).status != 0) {
      // An FST trace that GTKWave cannot read either is refused, and nothing written.
      EXPECT_EQ(direct.status, 1);
      EXPECT_TRUE(direct.files.empty());
      EXPECT_EQ(direct.console.rfind("Error, cannot read input.vcd: ", 0), 0u) << direct.console;
      EXPECT_TRUE(kNotCarriedOver.count(name));
      continue;
    }
    const Left pipe = collect(dir.path(), convertFst(dir.path(), "input.vcd", piped), "-");
    EXPECT_EQ(direct.status, pipe.status) << direct.console;
    EXPECT_TRUE(direct.files == pipe.files) << "the netlists or data files differ";
    // Where the input is the output too, the runs differ only in how they refuse it.
    if (name != "output_is_input") {
      EXPECT_EQ(direct.console, pipe.console);
    }
    if (kNotCarriedOver.count(name)) continue;
    std::map<std::string, std::string> golden;
    for (const fs::directory_entry& f : fs::directory_iterator(entry.path())) {
      const std::string file = f.path().filename().string();
      if (file.rfind("expected.out.", 0) == 0) golden[file.substr(9)] = readFile(f.path());
    }
    for (auto& [file, text] : golden) {
      const std::string work = dir.path().string();
      for (std::size_t at = 0; (at = text.find("@WORK@", at)) != std::string::npos;) {
        text.replace(at, 6, work);
      }
    }
    EXPECT_TRUE(direct.files == golden) << "the run's files are not the golden ones";
  }
}

// The simulators' own FST traces, with every way of binding a channel.
TEST(ToolFst, IcarusAndGhdlFstTracesGiveTheirVcdTracesNetlists) {
  TRACEDRIVE_REQUIRE_TOOL("iverilog", "iverilog");
  TRACEDRIVE_REQUIRE_TOOL("ghdl", "ghdl");
  TRACEDRIVE_REQUIRE_TOOL("fst2vcd", "gtkwave");
  struct Design {
    void (*make)(const fs::path&, bool);
    const char* vcd;
    const char* fst;
    std::vector<std::vector<std::string>> optionSets;
  };
  const std::vector<Design> designs = {
      {makeIcarusTrace,
       "icarus_pins.vcd",
       "icarus_pins.vcd",
       {{},
        {"--pin", "3=icarus_pins.drive[2]", "--state", "icarus_pins.state", "--pins=48"},
        {"--enable", "2=icarus_pins.d5id_led_q", "--from=1ns", "--to=20ns"}}},
      {makeIcarusLetGoTrace,
       "icarus_letgo.vcd",
       "icarus_letgo.vcd",
       {{"--z=float", "--pin", "1=portb[1]", "--enable", "1=ddrb[1]", "--open-drain=2,3", "--pin",
         "2=d2id_sda", "--pin", "3=d3id_scl"},
        {"--pins=48", "--from=10us", "--to=90us", "--z=float"}}},
      {makeGhdlTrace,
       "ghdl_weak.vcd",
       "ghdl_weak.fst",
       {{"--pin", "0=irq", "--pin", "1=port_b[1]", "--state", "port_b"}}},
      {makeGhdlLetGoTrace,
       "ghdl_letgo.vcd",
       "ghdl_letgo.fst",
       {{"--z=float", "--pin", "0=d0id_pin", "--pin", "4=dbus[2]", "--from=20us", "--to=100us"}}},
  };
  for (const Design& d : designs) {
    TempDir vcdDir, fstDir;
    d.make(vcdDir.path(), false);
    d.make(fstDir.path(), true);
    ASSERT_FALSE(HasFailure());
    // The simulator wrote FST, whatever the file's name.
    ASSERT_EQ(readFile(fstDir / d.fst).substr(0, 1).find_first_of(std::string("\0\xfe", 2)), 0u)
        << d.fst;
    for (std::vector<std::string> options : d.optionSets) {
      for (bool events : {false, true}) {
        if (events) options.insert(options.begin(), {"--form=xspice", "--stop=auto"});
        SCOPED_TRACE(std::string(d.fst) + ": " + describe(options));
        expectSameAsVcdRoutes(fstDir.path(), d.fst, (vcdDir / d.vcd).string(), options);
      }
    }
  }
}

TEST(SlowToolFst, VerilatorFstTraceGivesTheVcdTracesNetlist) {
  TRACEDRIVE_REQUIRE_TOOL("verilator", "verilator");
  TRACEDRIVE_REQUIRE_TOOL("fst2vcd", "gtkwave");
  TempDir vcdDir, fstDir;
  makeVerilatorTrace(vcdDir.path());
  makeVerilatorTrace(fstDir.path(), true);
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(fs::exists(fstDir / "verilator_pins.fst"));
  const std::string vcd = (vcdDir / "verilator_pins.vcd").string();
  // Every pin and the state changed in the trace.
  CommandResult plain = runTracedrive({vcd, "out.cir"}, vcdDir.path());
  ASSERT_EQ(plain.status, 0) << plain.output.substr(0, 2000);
  for (const char* source : {"VPin0 ", "VPin15 ", "Vpowersense_16_17 "}) {
    EXPECT_NE(readFile(vcdDir / "out.cir").find(source), std::string::npos) << source;
  }
  // The ports are aliases of the top-level signals of the same names.
  const std::vector<std::vector<std::string>> optionSets = {
      {},
      {"--pins=48", "--pin", "20=cycles[5]", "--pin", "4=cycles[33]"},
      {"--pin", "3=verilator_pins.count[2]", "--state", "TOP.verilator_pins.count"},
      {"--enable", "2=verilator_pins.shift[0]", "--from=3us", "--to=30us"},
  };
  for (std::vector<std::string> options : optionSets) {
    for (bool events : {false, true}) {
      if (events) options.insert(options.begin(), {"--form=xspice", "--stop=auto"});
      SCOPED_TRACE(describe(options));
      expectSameAsVcdRoutes(fstDir.path(), "verilator_pins.fst", vcd, options);
    }
  }
}

}  // namespace
}  // namespace tracedrive::testing
