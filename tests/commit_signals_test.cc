// SPDX-License-Identifier: MIT
// The moment a run of either program takes effect, through the binaries: a
// signal that arrives once a run commits, sent by another process, fault
// signals included, is held and the run ends with status 0 and its new
// files in place; a fault of the run's own is not held; a run waiting for
// another run's commit can be stopped at once; and no output of either
// program is one of its inputs, whatever name it is given.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/event_files.h"
#include "tests/test_support.h"

namespace tracedrive::testing {
namespace {

namespace fs = std::filesystem;

// A pin and the state, three changes each side of a microsecond.
const std::string kTrace =
    "$timescale 1 ns $end\n"
    "$var wire 1 ! d0id_q $end\n"
    "$var wire 2 \" app_stateid [1:0] $end\n"
    "#0 0! b1 \"\n#100 1!\n#2000 0! b10 \"\n";
// Another trace of the same signals, whose data files differ.
const std::string kOtherTrace =
    "$timescale 1 ns $end\n"
    "$var wire 1 ! d0id_q $end\n"
    "$var wire 2 \" app_stateid [1:0] $end\n"
    "#0 1! b10 \"\n#300 0!\n#900 1! b1 \"\n";

// Pin 0 of a check: it rises at 1 us, its source ramping from 0.99 us, and
// the node follows it in 0.5 us.
const std::string kCheckTrace =
    "$timescale 1 ns $end\n$var wire 1 a d0id_a $end\n#0\n0a\n#1000\n1a\n";
const std::string kCheckRaw =
    "Title: hand made\nDate: today\nPlotname: Transient Analysis\nFlags: real\n"
    "No. Variables: 2\nNo. Points: 6\nVariables:\n\t0\ttime\ttime\n\t1\tv(1)\tvoltage\n"
    "Values:\n"
    "0\t\t0.0\n\t0.0\n\n1\t\t0.5e-6\n\t0.0\n\n2\t\t0.99e-6\n\t0.0\n\n3\t\t1e-6\n\t1.5\n\n"
    "4\t\t1.5e-6\n\t3.2\n\n5\t\t2e-6\n\t3.2\n\n";
// Last week's event-form run in `dir`: a netlist and the two data files it names.
void lastWeeksRun(const fs::path& dir) {
  const std::string pins = (dir / "o.cir.0123456789abcdef.pins.dsrc").string();
  const std::string power = (dir / "o.cir.fedcba9876543210.power.dsrc").string();
  writeFile(dir / "o.cir", "* last week's netlist\n.model pinsrc d_source(input_file=\"" + pins +
                               "\")\n.model pwrsrc d_source(input_file=\"" + power + "\")\n");
  writeFile(pins, "old pins\n");
  writeFile(power, "old power\n");
}

// Starts `program` with `args` in `dir`, standard input from /dev/null,
// standard output into `dir`/../console and standard error into
// `dir`/../errors, every signal at its default action, no core file, and
// `env` added to the environment.
pid_t start(const std::string& program, const std::vector<std::string>& args, const fs::path& dir,
            const std::vector<std::string>& env = {}) {
  const fs::path console = dir.parent_path() / "console";
  const fs::path errors = dir.parent_path() / "errors";
  pid_t pid = fork();
  if (pid == 0) {
    for (int sig = 1; sig < SIGRTMIN; ++sig) std::signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    int in = open("/dev/null", O_RDONLY);
    int out = open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (chdir(dir.c_str()) != 0) _exit(127);
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (std::string& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    execv(raw[0], raw.data());
    _exit(127);
  }
  return pid;
}

int waitFor(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// The environment that has the shim hit the run after its `at`th rename
// with `signal` ("fault" for a fault of its own).
std::vector<std::string> hitAfterRename(int at, const std::string& signal) {
  std::vector<std::string> env = renameShimEnvironment();
  env.insert(env.end(),
             {"TRACEDRIVE_SHIM_AT=" + std::to_string(at), "TRACEDRIVE_SHIM_SIGNAL=" + signal,
              // The shim comes before the sanitizers' runtime in a sanitized build.
              "ASAN_OPTIONS=verify_asan_link_order=0"});
  return env;
}

// One program's run that commits, in a folder of its own.
struct Committing {
  const char* name;
  std::string program;
  std::vector<std::string> args;
  int renames;  // how many renames its commit makes
  void (*setup)(const fs::path& dir);
};

void eventSetup(const fs::path& dir) {
  writeFile(dir / "in.vcd", kTrace);
  lastWeeksRun(dir);
}
void pwlSetup(const fs::path& dir) {
  writeFile(dir / "in.vcd", kTrace);
  writeFile(dir / "o.cir", "* last week's netlist\n");
}
void checkSetup(const fs::path& dir) {
  writeFile(dir / "in.vcd", kCheckTrace);
  writeFile(dir / "r.raw", kCheckRaw);
  writeFile(dir / "o.vcd", "last week's nodes\n");
}

const Committing kCommitting[] = {
    {"event form", TRACEDRIVE_BIN, {"--form=xspice", "in.vcd", "o.cir"}, 3, eventSetup},
    {"pwl form", TRACEDRIVE_BIN, {"in.vcd", "o.cir"}, 1, pwlSetup},
    {"check", TRACEDRIVE_CHECK_BIN, {"--vcd=o.vcd", "in.vcd", "r.raw"}, 1, checkSetup},
};

// What a run that nothing hits leaves in a fresh folder `work`/run.
std::map<std::string, std::string> cleanRun(const Committing& c, const fs::path& work) {
  const fs::path dir = work / "run";
  fs::create_directory(dir);
  c.setup(dir);
  EXPECT_EQ(WEXITSTATUS(waitFor(start(c.program, c.args, dir))), 0) << c.name;
  std::map<std::string, std::string> files = snapshot(dir);
  fs::remove_all(dir);
  return files;
}

// After each rename of the commit, each signal sent by another process:
// the run ends with status 0, its new files all in place, last week's gone,
// no temporary left; the signal changed nothing.
TEST(CommitSignals, EverySignalAfterEachRenameIsHeld) {
  const int signals[] = {SIGHUP, SIGINT,  SIGTERM, SIGUSR1, SIGALRM, SIGABRT,     SIGSEGV,
                         SIGBUS, SIGTRAP, SIGSYS,  SIGILL,  SIGFPE,  SIGRTMIN + 3};
  for (const Committing& c : kCommitting) {
    SCOPED_TRACE(c.name);
    TempDir work;
    const std::map<std::string, std::string> fresh = cleanRun(c, work.path());
    for (int at = 1; at <= c.renames; ++at) {
      for (int sig : signals) {
        SCOPED_TRACE(std::string(strsignal(sig)) + " after rename " + std::to_string(at));
        const fs::path dir = work / "run";
        fs::remove_all(dir);
        fs::create_directory(dir);
        c.setup(dir);
        const int status =
            waitFor(start(c.program, c.args, dir, hitAfterRename(at, std::to_string(sig))));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(snapshot(dir), fresh);
        if (c.renames == 3) {
          EXPECT_EQ(readEventFiles(dir / "o.cir").fault, "");
        }
      }
    }
  }
}

// A fault of the run's own after a rename ends it at once, with no status
// that says it worked; the netlist at OUTPUT still finds every file it names.
TEST(CommitSignals, AFaultOfTheRunsOwnIsNotHeld) {
  const Committing& c = kCommitting[0];
  TempDir work;
  for (int at = 1; at <= c.renames; ++at) {
    SCOPED_TRACE("fault after rename " + std::to_string(at));
    const fs::path dir = work / "run";
    fs::remove_all(dir);
    fs::create_directory(dir);
    c.setup(dir);
    const int status = waitFor(start(c.program, c.args, dir, hitAfterRename(at, "fault")));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << status;
    const EventFiles files = readEventFiles(dir / "o.cir");
    for (const std::string& data : files.data) EXPECT_NE(data, "") << files.netlist;
    EXPECT_EQ(files.references.size(), 2u);
  }
}

// Another user holds the folder's lock: the run says once that it waits,
// and SIGTERM ends it at once, leaving every file as it was.
TEST(CommitSignals, AWaitForTheFolderEndsAtOnce) {
  TRACEDRIVE_REQUIRE_TOOL("flock", "util-linux");
  TempDir work;
  const fs::path dir = work / "run";
  fs::create_directory(dir);
  eventSetup(dir);
  fs::permissions(work.path(), fs::perms::all);
  fs::permissions(dir, fs::perms::all);
  const std::map<std::string, std::string> before = snapshot(dir);
  // As nobody when the tests run as root, as the run's own user otherwise.
  std::vector<std::string> holder{"flock", dir.string(), "sleep", "6"};
  if (getuid() == 0)
    holder.insert(holder.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  pid_t lock = fork();
  if (lock == 0) {
    setpgid(0, 0);  // flock and its sleep, ended together
    std::vector<char*> raw;
    for (std::string& a : holder) raw.push_back(a.data());
    raw.push_back(nullptr);
    execvp(raw[0], raw.data());
    _exit(127);
  }
  // Waits until the lock is taken: the test cannot take it itself.
  const int folder = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(folder, 0);
  for (int i = 0; i < 5000 && flock(folder, LOCK_EX | LOCK_NB) == 0; ++i) {
    flock(folder, LOCK_UN);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  close(folder);
  pid_t run = start(TRACEDRIVE_BIN, {"--form=xspice", "in.vcd", "o.cir"}, dir);
  const std::string waiting = "waiting for another run in .\n";
  for (int i = 0; i < 5000 && readFile(work / "errors") != waiting; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(readFile(work / "errors"), waiting);
  const auto sent = std::chrono::steady_clock::now();
  kill(run, SIGTERM);
  const int status = waitFor(run);
  const auto took = std::chrono::steady_clock::now() - sent;
  kill(-lock, SIGTERM);
  waitFor(lock);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  // A run held until the lock is free would take seconds.
  EXPECT_LT(took, std::chrono::milliseconds(100));
  EXPECT_EQ(readFile(work / "errors"), waiting);
  EXPECT_EQ(snapshot(dir), before);
}

// A check whose run takes some milliseconds: pin 0 toggles every 10 us
// over `rows` rows of 1 us, its node at the new level one row later.
void busyCheck(const fs::path& dir, int rows) {
  std::string trace = "$timescale 1 ns $end\n$var wire 1 a d0id_a $end\n";
  for (int k = 0; k < rows / 10; ++k)
    trace += "#" + std::to_string(k * 10000) + "\n" + (k % 2 ? "1a\n" : "0a\n");
  writeFile(dir / "in.vcd", trace);
  std::string raw =
      "Title: t\nDate: d\nPlotname: Transient Analysis\nFlags: real\nNo. Variables: 2\n"
      "No. Points: " +
      std::to_string(rows) + "\nVariables:\n\t0\ttime\ttime\n\t1\tv(1)\tvoltage\nBinary:\n";
  for (int i = 0; i < rows; ++i) {
    // The node takes each new level one row after the change.
    const double row[2] = {i * 1e-6, (std::max(i - 1, 0) / 10) % 2 ? 3.2 : 0.0};
    raw.append(reinterpret_cast<const char*>(row), sizeof row);
  }
  writeFile(dir / "r.raw", raw);
  writeFile(dir / "o.vcd", "last week's nodes\n");
}

// SIGTERM or a fault signal sent at random moments of a check with --vcd:
// a run that ends with a status (0 or 1) left the new VCD, one that the
// signal ended left the old one, and neither a temporary.
TEST(SlowCheckSignals, StoppedAtRandomMoments) {
  leaveSentFaultsToRuns();
  TempDir work;
  const fs::path dir = work / "run";
  fs::create_directory(dir);
  busyCheck(dir, 200000);
  const std::vector<std::string> args{"--vcd=o.vcd", "in.vcd", "r.raw"};
  const auto start0 = std::chrono::steady_clock::now();
  ASSERT_EQ(WEXITSTATUS(waitFor(start(TRACEDRIVE_CHECK_BIN, args, dir))), 0);
  const auto runTime = std::chrono::steady_clock::now() - start0;
  const std::map<std::string, std::string> fresh = snapshot(dir);
  std::mt19937 random(25);
  int finished = 0, stopped = 0;
  double scale = 1.0;
  for (int trial = 0; trial < 60; ++trial) {
    writeFile(dir / "o.vcd", "last week's nodes\n");
    const std::map<std::string, std::string> before = snapshot(dir);
    const int signals[] = {SIGTERM, SIGABRT, SIGSEGV, SIGBUS, SIGTRAP, SIGSYS, SIGILL, SIGFPE};
    const int sig = signals[random() % std::size(signals)];
    pid_t pid = start(TRACEDRIVE_CHECK_BIN, args, dir);
    std::this_thread::sleep_for(runTime * scale *
                                std::uniform_real_distribution<>(0.0, 1.3)(random));
    kill(pid, sig);
    const int status = waitFor(pid);
    if (WIFEXITED(status)) {
      ++finished;
      scale *= 0.9;
      EXPECT_EQ(WEXITSTATUS(status), 0) << "trial " << trial;
      EXPECT_EQ(snapshot(dir), fresh) << "trial " << trial;
    } else {
      ++stopped;
      scale *= 1.1;
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
      EXPECT_EQ(snapshot(dir), before) << "trial " << trial;
    }
  }
  EXPECT_GT(finished, 0);
  EXPECT_GT(stopped, 0);
}

// --- Outputs that are inputs ---------------------------------------------------

struct AliasCase {
  const char* name;
  std::string script;  // run with sh in the folder, "$0" the binary
  int status;
  std::string console;
  std::string changed = {};  // a file the run changes, with its bytes after
  std::string bytes = {};
};

void PrintTo(const AliasCase& c, std::ostream* os) { *os << c.name; }

class CheckAliases : public ::testing::TestWithParam<AliasCase> {};

// The check's --vcd is refused when it is a file the check reads or the
// console's file, whatever name leads to it, and every file stays as it was.
TEST_P(CheckAliases, AreRefusedAndChangeNothing) {
  const AliasCase& c = GetParam();
  TempDir dir;
  checkSetup(dir.path());
  ASSERT_EQ(symlink("in.vcd", (dir / "link.vcd").c_str()), 0);
  ASSERT_EQ(link((dir / "r.raw").c_str(), (dir / "hard.raw").c_str()), 0);
  std::map<std::string, std::string> expected = snapshot(dir.path());
  const CommandResult r = runCommand({"sh", "-c", c.script, TRACEDRIVE_CHECK_BIN}, dir.path());
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.output, c.console);
  if (!c.changed.empty()) expected[c.changed] = "file: " + c.bytes;
  EXPECT_EQ(snapshot(dir.path()), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CheckAliases,
    ::testing::Values(
        AliasCase{"trace_from_standard_input", "\"$0\" --vcd=in.vcd - r.raw < in.vcd", 2,
                  "Error, cannot open in.vcd: it is the input file\n"},
        AliasCase{"result_from_standard_input", "\"$0\" --vcd=r.raw in.vcd - < r.raw", 2,
                  "Error, cannot open r.raw: it is the input file\n"},
        AliasCase{"dev_stdin", "\"$0\" --vcd=/dev/stdin in.vcd - < r.raw", 2,
                  "Error, cannot open /dev/stdin: it is the input file\n"},
        AliasCase{"proc_self_fd", "\"$0\" --vcd=/proc/self/fd/3 in.vcd r.raw 3< in.vcd", 2,
                  "Error, cannot open /proc/self/fd/3: it is the input file\n"},
        AliasCase{"symbolic_link", "\"$0\" --vcd=link.vcd in.vcd r.raw", 2,
                  "Error, cannot open link.vcd: it is the input file\n"},
        AliasCase{"hard_link", "\"$0\" --vcd=hard.raw in.vcd r.raw", 2,
                  "Error, cannot open hard.raw: it is the input file\n"},
        AliasCase{"plot_is_the_trace", "\"$0\" --plot=link.vcd in.vcd r.raw", 2,
                  "Error, cannot open link.vcd: it is the input file\n"},
        AliasCase{"plot_page_two_is_the_result",
                  "ln -s r.raw p-failures.png; "
                  "\"$0\" --plot=p.png in.vcd r.raw; echo $?; rm p-failures.png",
                  0, "Error, cannot open p-failures.png: it is the input file\n2\n"},
        AliasCase{"the_console_file", "\"$0\" --vcd=log.txt in.vcd r.raw > log.txt; echo $?", 0,
                  "2\n", "log.txt", "Error, cannot open log.txt: it is the console output\n"},
        // A report that cannot be written leaves the old VCD.
        AliasCase{"report_lost", "\"$0\" --vcd=o.vcd in.vcd r.raw > /dev/full; echo $?", 0, "2\n"},
        // What a run that works leaves, for the rows above.
        AliasCase{"a_run_that_works", "\"$0\" --vcd=o.vcd in.vcd r.raw > /dev/null; echo $?", 0,
                  "0\n", "o.vcd",
                  "$version tracedrive-check $end\n$timescale 1fs $end\n"
                  "$scope module result $end\n$var real 64 ! pin0_volts $end\n"
                  "$var wire 1 \" pin0 $end\n$upscope $end\n$enddefinitions $end\n"
                  "#0\nr0 !\n0\"\n#1000000000\nr1.5 !\nx\"\n#1500000000\nr3.2 !\n1\"\n"}),
    [](const auto& info) { return std::string(info.param.name); });

class ConvertAliases : public ::testing::TestWithParam<AliasCase> {};

// tracedrive's OUTPUT is refused when it is the trace, whatever name leads to it.
TEST_P(ConvertAliases, AreRefusedAndChangeNothing) {
  const AliasCase& c = GetParam();
  TempDir dir;
  writeFile(dir / "in.vcd", kTrace);
  const std::map<std::string, std::string> expected = snapshot(dir.path());
  const CommandResult r = runCommand({"sh", "-c", c.script, TRACEDRIVE_BIN}, dir.path());
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.output, c.console);
  EXPECT_EQ(snapshot(dir.path()), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ConvertAliases,
    ::testing::Values(AliasCase{"standard_input", "\"$0\" - in.vcd < in.vcd", 1,
                                "Error, cannot open in.vcd: it is the input file\n"},
                      AliasCase{"dev_stdin", "\"$0\" in.vcd /dev/stdin < in.vcd", 1,
                                "Error, cannot open /dev/stdin: it is the input file\n"},
                      AliasCase{"proc_self_fd", "\"$0\" --form=xspice - /proc/self/fd/0 < in.vcd",
                                1, "Error, cannot open /proc/self/fd/0: it is the input file\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tracedrive::testing
