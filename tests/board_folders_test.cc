// SPDX-License-Identifier: MIT
// The event form in the folders users keep boards in, through the binaries
// and ngspice: netlists whose names share a stem, that differ in case or
// that are links, each keep the data files they name whatever is
// converted beside them; a run stopped where no handler can run (SIGKILL,
// a signal the C library keeps) leaves what the next run removes; and a
// board that includes a netlist from a folder below, in folders with
// capitals and spaces, runs with its pins driven.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/event_files.h"
#include "tests/test_support.h"

namespace tracedrive::testing {
namespace {

namespace fs = std::filesystem;

// Two pins and the state over 100 us; b.vcd has pin 0 rise 10 us later, so
// a board driven by one's data files fails the check against the other.
const std::string kTraceA =
    "$timescale 1 ns $end\n$var wire 1 ! d0id_q $end\n$var wire 1 # d1id_q $end\n"
    "$var wire 2 \" app_stateid [1:0] $end\n"
    "#0 0! 1# b1 \"\n#20000 1!\n#40000 0# b10 \"\n#60000 0!\n#80000 1#\n#100000\n";
const std::string kTraceB =
    "$timescale 1 ns $end\n$var wire 1 ! d0id_q $end\n$var wire 1 # d1id_q $end\n"
    "$var wire 2 \" app_stateid [1:0] $end\n"
    "#0 0! 1# b1 \"\n#30000 1!\n#40000 0# b10 \"\n#60000 0!\n#80000 1#\n#100000\n";

CommandResult runIn(const fs::path& dir, const std::string& script, const std::string& binary) {
  return runCommand({"sh", "-c", script, binary}, dir, true);
}

// Simulates the bench netlist at `netlist` in its folder and checks the
// result against `trace`: the check's report, with ngspice's complaints.
CommandResult simulateAndCheck(const fs::path& netlist, const fs::path& trace) {
  const fs::path raw = netlist.string() + ".raw";
  CommandResult sim = runCommand({"ngspice", "-b", "-r", raw.string(), netlist.string()},
                                 netlist.parent_path(), true);
  CommandResult check = runCommand({TRACEDRIVE_CHECK_BIN, trace.string(), raw.string()});
  if (sim.output.find("cannot open") != std::string::npos) check.status = -2;
  check.output += sim.output.find("cannot open") != std::string::npos ? sim.output : "";
  return check;
}

struct StemCase {
  const char* name;
  std::vector<std::string> steps;  // sh scripts in the folder, "$0" the converter
  std::vector<std::pair<std::string, std::string>> follows;  // netlist, the trace it must follow
};

void PrintTo(const StemCase& c, std::ostream* os) { *os << c.name; }

class ToolSharedStems : public ::testing::TestWithParam<StemCase> {};

const std::string kConvert = "\"$0\" --form=xspice --stop=auto ";

// After every step, every netlist runs in ngspice with the data files it
// names and follows the trace it was written from.
TEST_P(ToolSharedStems, EveryNetlistKeepsItsDataFiles) {
  TRACEDRIVE_REQUIRE_TOOL("ngspice", "ngspice");
  const StemCase& c = GetParam();
  TempDir dir;
  writeFile(dir / "a.vcd", kTraceA);
  writeFile(dir / "b.vcd", kTraceB);
  fs::create_directories(dir / "d1");
  fs::create_directories(dir / "d2");
  for (const std::string& step : c.steps) {
    const CommandResult r = runIn(dir.path(), step, TRACEDRIVE_BIN);
    ASSERT_EQ(r.status, 0) << step << "\n" << r.output;
  }
  for (const auto& [netlist, trace] : c.follows) {
    SCOPED_TRACE(netlist);
    const CommandResult r = simulateAndCheck(dir / netlist, dir / trace);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("PASS"), std::string::npos) << r.output;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ToolSharedStems,
    ::testing::Values(
        // A board with the bench and the same subcircuit to include.
        StemCase{"board_cir_and_board_inc",
                 {kConvert + "a.vcd board.cir bench", kConvert + "a.vcd board.inc bench",
                  kConvert + "b.vcd board.inc bench"},
                 {{"board.cir", "a.vcd"}, {"board.inc", "b.vcd"}}},
        StemCase{"out_sp_and_out_cir",
                 {kConvert + "a.vcd Out.SP bench", kConvert + "a.vcd out.cir bench",
                  kConvert + "b.vcd out.cir bench"},
                 {{"Out.SP", "a.vcd"}, {"out.cir", "b.vcd"}}},
        // Names that differ in case alone share their data files' names;
        // the one still named stays.
        StemCase{"names_differing_in_case",
                 {kConvert + "a.vcd Out.cir bench", kConvert + "a.vcd out.cir bench",
                  kConvert + "b.vcd out.cir bench"},
                 {{"Out.cir", "a.vcd"}, {"out.cir", "b.vcd"}}},
        // A copy of a netlist names the files of the one it was copied from.
        StemCase{"a_copied_netlist",
                 {kConvert + "a.vcd board.cir bench", "cp board.cir copy.cir",
                  kConvert + "b.vcd board.cir bench"},
                 {{"copy.cir", "a.vcd"}, {"board.cir", "b.vcd"}}},
        // OUTPUT a link into another folder: the data files go beside the
        // link, the netlist to where it leads, whichever name a run is given.
        StemCase{"a_link_into_another_folder",
                 {"ln -s ../d1/o.cir d2/o.cir", kConvert + "a.vcd d1/o.cir bench",
                  kConvert + "b.vcd d2/o.cir bench", kConvert + "a.vcd d2/x.cir bench",
                  kConvert + "a.vcd d1/o.cir bench"},
                 {{"d1/o.cir", "a.vcd"}, {"d2/o.cir", "a.vcd"}, {"d2/x.cir", "a.vcd"}}},
        StemCase{"links_both_ways",
                 {"ln -s ../d2/p.cir d1/p.cir; ln -s ../d1/q.cir d2/q.cir",
                  kConvert + "a.vcd d1/p.cir bench", kConvert + "b.vcd d1/q.cir bench",
                  kConvert + "b.vcd d2/p.cir bench", kConvert + "a.vcd d2/q.cir bench"},
                 {{"d1/p.cir", "b.vcd"}, {"d2/q.cir", "a.vcd"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- A board that includes the netlist ------------------------------------------

struct BoardCase {
  const char* name;
  std::string board;    // the board's folder, below the work folder
  std::string drivers;  // the netlist's folder, below the board's
};

void PrintTo(const BoardCase& c, std::ostream* os) { *os << c.name; }

class ToolBoardFolders : public ::testing::TestWithParam<BoardCase> {};

// Both programs run from the board's folder: tracedrive writes the
// netlist into a folder below, board.cir there includes it, ngspice runs
// board.cir, and every pin follows the trace.
TEST_P(ToolBoardFolders, ABoardIncludingTheNetlistDrivesItsPins) {
  TRACEDRIVE_REQUIRE_TOOL("ngspice", "ngspice");
  const BoardCase& c = GetParam();
  TempDir work;
  const fs::path board = work / c.board;
  fs::create_directories(board / c.drivers);
  writeFile(board / "trace.vcd", kTraceA);
  const std::string netlist = c.drivers + "/mcu.cir";
  const CommandResult conv =
      runCommand({TRACEDRIVE_BIN, "--form=xspice", "trace.vcd", netlist}, board, true);
  ASSERT_EQ(conv.status, 0) << conv.output;
  std::string text = "* board\nXmcu";
  for (int n = 1; n <= 16; ++n) text += " " + std::to_string(n);
  text += " 99 0 atmegadriver\n";
  for (int n = 1; n <= 16; ++n)
    text += "Rl" + std::to_string(n) + " " + std::to_string(n) + " 0 1meg\n";
  text += "Rl99 99 0 100\n.include \"" + netlist +
          "\"\n"
          ".options minbreak=1e-30\n.tran 0.1u 100u\n.end\n";
  writeFile(board / "board.cir", text);
  const CommandResult sim =
      runCommand({"ngspice", "-b", "-r", "out.raw", "board.cir"}, board, true);
  EXPECT_EQ(sim.output.find("cannot open"), std::string::npos) << sim.output;
  const CommandResult check = runCommand({TRACEDRIVE_CHECK_BIN, "trace.vcd", "out.raw"}, board);
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_NE(check.output.find("PASS, 2 pins followed the trace"), std::string::npos)
      << check.output;
}

INSTANTIATE_TEST_SUITE_P(Rows, ToolBoardFolders,
                         ::testing::Values(BoardCase{"capitals", "Projects/MyBoard", "drivers"},
                                           BoardCase{"capitals_and_spaces", "My Projects/My Board",
                                                     "drivers"},
                                           BoardCase{"spaces_below", "My Board", "spi bus/drivers"},
                                           BoardCase{"plain_folders", "projects/board", "drivers"}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Runs stopped where no handler runs -----------------------------------------

// Last week's run in `dir`: a netlist and the two data files it names.
void lastWeeksRun(const fs::path& dir) {
  const std::string pins = (dir / "o.cir.0123456789abcdef.pins.dsrc").string();
  const std::string power = (dir / "o.cir.fedcba9876543210.power.dsrc").string();
  writeFile(dir / "o.cir",
            "* schema.cir -- Simple Atmega SPICE model, driven by SystemC output\n"
            ".model pinsrc d_source(input_file=\"" +
                pins + "\")\n.model pwrsrc d_source(input_file=\"" + power + "\")\n");
  writeFile(pins, "old pins\n");
  writeFile(power, "old power\n");
}

// The converter on `trace` into o.cir in `dir`, started with `env`, its
// standard input `input`; every signal at its default action.
pid_t startRun(const fs::path& dir, const std::string& trace, const std::vector<std::string>& env,
               const char* input = "/dev/null") {
  pid_t pid = fork();
  if (pid == 0) {
    for (int sig = 1; sig < SIGRTMIN; ++sig) std::signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    int in = open(input, O_RDONLY);
    int out = open("/dev/null", O_WRONLY);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    if (chdir(dir.c_str()) != 0) _exit(127);
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    execl(TRACEDRIVE_BIN, TRACEDRIVE_BIN, "--form=xspice", trace.c_str(), "o.cir",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

int waitFor(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// A run of a.vcd stopped by SIGKILL or by signal 32 (which the C library
// keeps for itself, so no handler can be set for it), after each rename of
// its commit and while it writes its temporaries; then a run of b.vcd: the
// folder is as one run of b.vcd over last week's files leaves it.
TEST(StoppedRuns, TheNextRunRemovesWhatTheyLeft) {
  TempDir work;
  writeFile(work / "a.vcd", kTraceA);
  writeFile(work / "b.vcd", kTraceB);
  const fs::path dir = work / "run";
  fs::create_directory(dir);
  lastWeeksRun(dir);
  ASSERT_EQ(WEXITSTATUS(waitFor(startRun(dir, "../b.vcd", {}))), 0);
  const std::map<std::string, std::string> clean = snapshot(dir);
  for (int sig : {SIGKILL, 32}) {
    for (int at = 0; at <= 3; ++at) {
      SCOPED_TRACE("signal " + std::to_string(sig) +
                   (at == 0 ? " while writing" : " after rename " + std::to_string(at)));
      fs::remove_all(dir);
      fs::create_directory(dir);
      lastWeeksRun(dir);
      int status = 0;
      if (at == 0) {
        // The run waits for the rest of its trace with its temporaries open.
        const fs::path fifo = work / "trace";
        fs::remove(fifo);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
        pid_t pid = startRun(dir, "../trace", {});
        int writer = open(fifo.c_str(), O_WRONLY);
        ASSERT_GE(writer, 0);
        ASSERT_EQ(write(writer, kTraceA.data(), 40), 40);
        for (int i = 0; i < 5000 && snapshot(dir).size() < 6; ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(snapshot(dir).size(), 6u) << "the three temporaries";
        kill(pid, sig);
        status = waitFor(pid);
        close(writer);
      } else {
        std::vector<std::string> env = renameShimEnvironment();
        env.insert(env.end(), {"TRACEDRIVE_SHIM_AT=" + std::to_string(at),
                               "TRACEDRIVE_SHIM_SIGNAL=" + std::to_string(sig),
                               "ASAN_OPTIONS=verify_asan_link_order=0"});
        status = waitFor(startRun(dir, "../a.vcd", env));
      }
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
      EXPECT_NE(snapshot(dir), clean);
      EXPECT_EQ(WEXITSTATUS(waitFor(startRun(dir, "../b.vcd", {}))), 0);
      EXPECT_EQ(snapshot(dir), clean);
    }
  }
}

}  // namespace
}  // namespace tracedrive::testing
