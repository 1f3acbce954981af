// SPDX-License-Identifier: MIT
// The event form's three files through the binary: the netlist's rename is
// the one moment a run takes effect. A run that fails, is refused or is
// stopped leaves the netlist and the data files it names as they were; a
// run that ends with status 0 leaves the new netlist with the data files it
// names, and no other data file of it. Each case checks the bytes of every
// file in the folder, the listing, the status and the console.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>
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

// What kTrace converts to; the data files are named after their bytes
// (FNV-1a, 64 bits, of each file below).
const std::string kPinsName = "o.cir.66847fef8902c6df.pins.dsrc";
const std::string kPowerName = "o.cir.c320639385e5da34.power.dsrc";
const std::string kPins =
    "* time(s)     pin0   (a row starts the ramps to its states)\n"
    "0.0000000000 0s\n"
    "0.0000000900 1s\n"
    "0.0000019900 0s\n";
const std::string kPower =
    "* time(s)     0.050000V 0.220000V   (one-hot: the power-sense level that is on)\n"
    "0.0000000000 1s 0s\n"
    "0.0000019900 0s 1s\n";

// The netlist, naming its data files by `pins` and `power`.
std::string eventNetlist(const std::string& pins, const std::string& power) {
  return "* schema.cir -- Simple Atmega SPICE model, driven by SystemC output\n"
         ".subckt atmegadriver  1  2  3  4  5  6  7  8  9  10  11  12  13  14  15  16 998 999\n"
         "\n"
         "* Signal Generators driven by SystemC simulation follow\n"
         "* Output High=3.200000,  Output Impedance=100.000000, Risetime=0.000000\n"
         "* ngspice can start an edge up to a time step late unless the netlist that\n"
         "* includes this one sets \".options minbreak=1e-30\"\n"
         "Apins [dpin0] pinsrc\n"
         ".model pinsrc d_source(input_file=\"" +
         pins +
         "\")\n"
         "Apindac [dpin0] [100] pindac\n"
         ".model pindac dac_bridge(out_low=0 out_high=3.200000 t_rise=1e-08 t_fall=1e-08)\n"
         "Rr0 100 1 100.000000\n"
         "Apower [dpwr0 dpwr1] pwrsrc\n"
         ".model pwrsrc d_source(input_file=\"" +
         power +
         "\")\n"
         "Apwrdac0 [dpwr0] [%vd(998 pw1)] pwrdac0\n"
         ".model pwrdac0 dac_bridge(out_low=0 out_high=0.050000 t_rise=1e-08 t_fall=1e-08)\n"
         "Apwrdac1 [dpwr1] [%vd(pw1 999)] pwrdac1\n"
         ".model pwrdac1 dac_bridge(out_low=0 out_high=0.220000 t_rise=1e-08 t_fall=1e-08)\n"
         "Rpowerload 998 999 125.000000\n"
         "* Vpowersense represents the processor mode\n"
         ".ends  atmegadriver\n";
}

// Last week's run: a netlist naming two data files by their paths in `dir`.
const std::string kOldPinsName = "o.0123456789abcdef.pins.dsrc";
const std::string kOldPowerName = "o.fedcba9876543210.power.dsrc";
std::string oldNetlist(const fs::path& dir) {
  return "* last week's netlist\n.model pinsrc d_source(input_file=\"" +
         (dir / kOldPinsName).string() + "\")\n.model pwrsrc d_source(input_file=\"" +
         (dir / kOldPowerName).string() + "\")\n";
}

// Runs `script` with sh in `dir`, "$0" naming the binary, under umask 022.
CommandResult runScript(const std::string& script, const fs::path& dir) {
  return runCommand({"sh", "-c", "umask 022; " + script, binaryPath().string()}, dir);
}

// Runs as an unprivileged user when root, for whom every file is writable.
const std::string kAsNobody =
    "if [ \"$(id -u)\" = 0 ]; then set -- setpriv --reuid=65534 --regid=65534 --clear-groups "
    "\"$0\"; else set -- \"$0\"; fi; ";

// --- The table ----------------------------------------------------------------

enum class After {
  kUnchanged,  // every file as it was
  kNew,        // the new netlist and its two data files in `folder`, last week's removed
};

struct CommitCase {
  const char* name;
  std::string setup;   // shell commands run first in the folder, after last week's run is there
  std::string script;  // the run
  int status;
  std::string console;  // the console, exactly; or with `tail`, its end
  bool tail = false;
  After after = After::kUnchanged;
  std::string folder = "";   // where the run writes, below the work folder
  bool root = false;         // the setup needs root (a sticky folder, a mount)
  bool bare = false;         // with kNew: the netlist names its files without their folder
  std::string changed = {};  // a file the run changes otherwise...
  std::string bytes = {};    // ...and its bytes after
  std::vector<std::string> removed = {};  // other files the run removes
};

void PrintTo(const CommitCase& c, std::ostream* os) { *os << c.name; }

class EventCommit : public ::testing::TestWithParam<CommitCase> {};

// The console's end after a whole run: the last pin's count line.
const std::string kCountsEnd = "Pin 14  samples = 0\nPin 15  samples = 0\n";

// Undoes what a setup did that a folder's removal cannot: a mount, modes.
struct Undo {
  fs::path dir;
  ~Undo() {
    runScript("umount -l bound/o.cir 2>/dev/null; chmod -R u+rwX . 2>/dev/null; true", dir);
  }
};

TEST_P(EventCommit, LeavesOneRunsFiles) {
  const CommitCase& c = GetParam();
  if (c.root) TRACEDRIVE_REQUIRE(getuid() == 0, "root", "run the tests as root");
  TempDir work;
  Undo undo{work.path()};
  const fs::path dir = c.folder.empty() ? work.path() : work / c.folder;
  fs::create_directories(dir);
  writeFile(work / "good.vcd", kTrace);
  writeFile(dir / "o.cir", oldNetlist(dir));
  writeFile(dir / kOldPinsName, "old pins\n");
  writeFile(dir / kOldPowerName, "old power\n");
  if (!c.setup.empty()) {
    ASSERT_EQ(runScript(c.setup, work.path()).status, 0) << c.setup;
  }
  const std::map<std::string, std::string> before = snapshot(work.path());

  CommandResult r = runScript(c.script, work.path());
  EXPECT_EQ(r.status, c.status) << r.output;
  std::string console = c.console;
  for (std::size_t at; (at = console.find("@DIR@")) != std::string::npos;) {
    console.replace(at, 5, fs::canonical(work.path()).string());
  }
  if (c.tail) {
    EXPECT_TRUE(r.output.ends_with(console)) << r.output;
  } else {
    EXPECT_EQ(r.output, console);
  }

  std::map<std::string, std::string> expected = before;
  if (!c.changed.empty()) expected[c.changed] = "file: " + c.bytes;
  for (const std::string& name : c.removed) expected.erase(name);
  if (c.after == After::kNew) {
    EXPECT_EQ(r.output.find("Error"), std::string::npos) << r.output;
    const std::string at = c.folder.empty() ? "" : c.folder + "/";
    const fs::path abs = fs::canonical(dir);
    expected.erase(at + kOldPinsName);
    expected.erase(at + kOldPowerName);
    expected[at + "o.cir"] =
        "file: " + (c.bare ? eventNetlist(kPinsName, kPowerName)
                           : eventNetlist((abs / kPinsName).string(), (abs / kPowerName).string()));
    expected[at + kPinsName] = "file: " + kPins;
    expected[at + kPowerName] = "file: " + kPower;
    EXPECT_EQ(readEventFiles(dir / "o.cir").fault, "");
  }
  // No temporary is left, nothing else is added, removed or changed.
  EXPECT_EQ(snapshot(work.path()), expected);
}

const std::string kX = "\"$0\" --form=xspice ";

INSTANTIATE_TEST_SUITE_P(
    Rows, EventCommit,
    ::testing::Values(
        // A run that works replaces last week's three files by its own.
        CommitCase{"replaces_the_old_run", "", kX + "good.vcd o.cir", 0, kCountsEnd, true,
                   After::kNew},
        // The same run again changes nothing and removes nothing it names.
        CommitCase{"same_run_twice", "\"$0\" --form=xspice good.vcd o.cir >/dev/null",
                   kX + "good.vcd o.cir", 0, kCountsEnd, true, After::kNew},
        // The netlist's rename fails after the data files took their names:
        // those are removed again, and last week's files stay.
        CommitCase{"rename_refused_in_a_sticky_folder", "chmod 1777 st; chmod 666 st/o.cir",
                   kAsNobody + "\"$@\" --form=xspice good.vcd st/o.cir | tail -1", 0,
                   "Error, cannot write st/o.cir\n", false, After::kUnchanged, "st", true},
        CommitCase{"rename_refused_over_a_mount_point", "mount --bind bound/o.cir bound/o.cir",
                   kX + "good.vcd bound/o.cir | tail -1", 0, "Error, cannot write bound/o.cir\n",
                   false, After::kUnchanged, "bound", true},
        // A netlist of the time before content names: its files go too.
        CommitCase{"old_netlist_with_plain_names",
                   "printf '.model pinsrc d_source(input_file=\"o.pins.dsrc\")\\n"
                   ".model pwrsrc d_source(input_file=\"o.power.dsrc\")\\n' > o.cir; "
                   "echo p > o.pins.dsrc; echo q > o.power.dsrc; echo r > o.other.dsrc; "
                   "rm o.0123456789abcdef.pins.dsrc o.fedcba9876543210.power.dsrc",
                   kX + "good.vcd o.cir",
                   0,
                   kCountsEnd,
                   true,
                   After::kNew,
                   "",
                   false,
                   false,
                   "",
                   "",
                   {"o.pins.dsrc", "o.power.dsrc"}},
        // Links with the old names of the data files play no part.
        CommitCase{"old_names_linked_to_each_other",
                   "echo power > o.power.dsrc; ln -s o.power.dsrc o.pins.dsrc",
                   kX + "good.vcd o.cir", 0, kCountsEnd, true, After::kNew},
        CommitCase{"old_name_linked_to_the_netlist", "ln -s o.cir o.pins.dsrc",
                   kX + "good.vcd o.cir", 0, kCountsEnd, true, After::kNew},
        // An OUTPUT that leads to a data file's name is refused.
        CommitCase{"netlist_linked_to_a_data_file_name",
                   "mv o.cir last.cir; echo x > o.pins.dsrc; ln -s o.pins.dsrc o.cir",
                   kX + "good.vcd o.cir", 1,
                   "Error, cannot open o.cir: it is also @DIR@/o.pins.dsrc\n"},
        // A link at OUTPUT leads the netlist's rename to the file it names:
        // one that is a data file, of this netlist (even one not there yet)
        // or of another, is refused, or the netlist would take its place.
        CommitCase{"netlist_linked_to_its_own_next_data_file",
                   "mv o.cir last.cir; ln -s " + kPinsName + " o.cir", kX + "good.vcd o.cir", 1,
                   "Error, cannot open o.cir: it is also @DIR@/" + kPinsName + "\n"},
        CommitCase{"netlist_linked_to_another_netlists_data_file",
                   "ln -s " + kOldPinsName + " l.cir", kX + "good.vcd l.cir", 1,
                   "Error, cannot open l.cir: it is also @DIR@/" + kOldPinsName + "\n"},
        CommitCase{"netlist_linked_through_a_folder_to_a_data_file",
                   "mkdir d; ln -s ../" + kOldPowerName + " d/p; ln -s d/p l.cir",
                   kX + "good.vcd l.cir", 1,
                   "Error, cannot open l.cir: it is also @DIR@/" + kOldPowerName + "\n"},
        CommitCase{"pwl_netlist_linked_to_a_data_file", "ln -s " + kOldPinsName + " l.cir",
                   "\"$0\" good.vcd l.cir", 1,
                   "Error, cannot open l.cir: it is also @DIR@/" + kOldPinsName + "\n"},
        CommitCase{"netlist_linked_to_a_fifo_named_as_its_data_file",
                   "mkfifo " + kPinsName + "; mv o.cir last.cir; ln -s " + kPinsName + " o.cir",
                   "timeout 10 " + kX + "good.vcd o.cir", 1,
                   "Error, cannot open o.cir: it is also @DIR@/" + kPinsName + "\n"},
        // A hard link or a FIFO at a data file's name is not written
        // through: the data file's rename replaces that name alone.
        CommitCase{"netlist_hard_linked_to_its_data_file_name", "ln o.cir " + kPinsName,
                   kX + "good.vcd o.cir", 0, kCountsEnd, true, After::kNew},
        CommitCase{"fifo_at_a_data_file_name", "mkfifo " + kPinsName,
                   "timeout 10 " + kX + "good.vcd o.cir", 0, kCountsEnd, true, After::kNew},
        // A name that leaves no room for its data files' is refused before any work.
        CommitCase{"name_too_long_for_its_data_files", "",
                   kX + "good.vcd " + std::string(230, 'n') + ".cir", 1,
                   "Error, cannot open " + std::string(230, 'n') +
                       ".cir: the names of its data files would be longer than the 255 bytes "
                       "its folder allows\n"},
        // The event form writes files beside the netlist.
        CommitCase{"dev_null", "", kX + "good.vcd /dev/null", 1,
                   "Error, cannot open /dev/null: the event form writes its data files beside "
                   "the netlist\n"},
        CommitCase{"fifo_as_output", "mkfifo f.cir", "timeout 10 " + kX + "good.vcd f.cir", 1,
                   "Error, cannot open f.cir: the event form writes its data files beside the "
                   "netlist\n"},
        CommitCase{"dev_stdout_through_a_pipe", "", kX + "good.vcd /dev/stdout | cat", 0,
                   "Error, cannot open /dev/stdout: the event form writes its data files beside "
                   "the netlist\n"},
        // An input named as a data file is refused before it is opened.
        CommitCase{"fifo_input_named_as_a_data_file", "mkfifo o.pins.dsrc",
                   "timeout 10 " + kX + "o.pins.dsrc o.cir", 1,
                   "Error, cannot open o.pins.dsrc: it is also a data file of o.cir\n"},
        CommitCase{"input_is_a_named_data_file", "cp good.vcd o.0123456789abcdef.pins.dsrc",
                   kX + "o.0123456789abcdef.pins.dsrc o.cir", 1,
                   "Error, cannot open o.0123456789abcdef.pins.dsrc: it is also a data file of "
                   "o.cir\n"},
        // A folder ngspice cannot read: the netlist names its files alone.
        CommitCase{"folder_with_a_semicolon", "", kX + "good.vcd 'a;b/o.cir'", 0,
                   "WARNING, ngspice cannot read the folder of the data files inside "
                   "input_file=\"...\": the netlist names " +
                       kPowerName +
                       " without its folder, and ngspice finds it only beside the netlist it "
                       "runs\n",
                   true, After::kNew, "a;b", false, true},
        // The file size limit ends the run with SIGXFSZ, which removes the temporaries.
        CommitCase{"file_size_limit", "",
                   "ulimit -f 1; " + kX + "good.vcd o.cir >/dev/null; echo $?", 0, "153\n"},
        // The console appended to the trace would be read back as changes.
        CommitCase{"input_is_the_console_file", "cp good.vcd in.vcd",
                   kX + "in.vcd o.cir >> in.vcd; echo $?", 0, "1\n", false, After::kUnchanged, "",
                   false, false, "in.vcd",
                   kTrace + "Error, cannot open in.vcd: it is the console output\n"},
        CommitCase{"input_is_the_console_file_pwl", "cp good.vcd in.vcd",
                   "\"$0\" in.vcd o.cir >> in.vcd; echo $?", 0, "1\n", false, After::kUnchanged, "",
                   false, false, "in.vcd",
                   kTrace + "Error, cannot open in.vcd: it is the console output\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tracedrive::testing

namespace tracedrive::testing {
namespace {

// --- Runs started by the test -------------------------------------------------

// The binary with `args` in `dir`, standard input from /dev/null and
// standard output into `console`, every signal at its default action and
// no core file, whatever the test process inherited.
pid_t start(const std::vector<std::string>& args, const fs::path& dir, const fs::path& console) {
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
    dup2(in, 0);
    dup2(out, 1);
    if (chdir(dir.c_str()) != 0) _exit(127);
    std::vector<std::string> argv{binaryPath().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (std::string& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    execv(raw[0], raw.data());
    _exit(127);
  }
  return pid;
}

// Waits (up to 20 s) until `dir` holds `count` hidden names (the temporaries).
std::size_t waitForTemporaries(const fs::path& dir, std::size_t count) {
  std::size_t hidden = 0;
  for (int i = 0; i < 20000; ++i) {
    hidden = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
      hidden += entry.path().filename().string().front() == '.';
    }
    if (hidden == count) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return hidden;
}

// Last week's run in `dir`, as the table has it.
void lastWeeksRun(const fs::path& dir) {
  writeFile(dir / "o.cir", oldNetlist(dir));
  writeFile(dir / kOldPinsName, "old pins\n");
  writeFile(dir / kOldPowerName, "old power\n");
}

// A run waiting for the rest of its trace from a FIFO has its three
// temporaries open; every signal that ends a program removes them and ends
// the run as that signal does, leaving last week's files as they were.
TEST(EventSignals, EveryEndingSignalRemovesTheTemporaries) {
  const int signals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGPIPE, SIGALRM,   SIGTERM,
                         SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF,
                         SIGIO,   SIGPWR,  SIGSEGV, SIGBUS,  SIGSYS,    SIGRTMIN + 3};
  for (int sig : signals) {
    SCOPED_TRACE(strsignal(sig));
    TempDir work;
    fs::create_directory(work / "run");
    lastWeeksRun(work / "run");
    ASSERT_EQ(mkfifo((work / "trace").c_str(), 0644), 0);
    const std::map<std::string, std::string> before = snapshot(work / "run");
    pid_t pid = start({"--form=xspice", (work / "trace").string(), "o.cir"}, work / "run",
                      work / "console");
    // Opens once the run opens the trace; the run then waits for more.
    int writer = open((work / "trace").c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(write(writer, kTrace.data(), kTrace.size()), static_cast<ssize_t>(kTrace.size()));
    EXPECT_EQ(waitForTemporaries(work / "run", 3), 3u);
    kill(pid, sig);
    int status = 0;
    waitpid(pid, &status, 0);
    close(writer);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_EQ(snapshot(work / "run"), before);
  }
}

// The folder moved away while the run reads: its files would land where
// OUTPUT no longer leads, so the run fails and leaves the moved folder as
// it was, without a temporary.
TEST(EventSignals, OutputFolderMovedDuringTheRun) {
  TempDir work;
  fs::create_directory(work / "od");
  lastWeeksRun(work / "od");
  ASSERT_EQ(mkfifo((work / "trace").c_str(), 0644), 0);
  const std::map<std::string, std::string> before = snapshot(work / "od");
  for (const char* form : {"--form=xspice", "--form=pwl"}) {
    SCOPED_TRACE(form);
    pid_t pid = start({form, "trace", "od/o.cir"}, work.path(), work / "console");
    int writer = open((work / "trace").c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    EXPECT_EQ(waitForTemporaries(work / "od", std::string(form) == "--form=pwl" ? 1 : 3),
              std::string(form) == "--form=pwl" ? 1u : 3u);
    fs::rename(work / "od", work / "od2");
    ASSERT_EQ(write(writer, kTrace.data(), kTrace.size()), static_cast<ssize_t>(kTrace.size()));
    close(writer);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    // The first file to be put in place says so.
    const std::string first = std::string(form) == "--form=pwl" ? "o.cir" : kPinsName;
    EXPECT_TRUE(readFile(work / "console").ends_with("Error, cannot write od/" + first + "\n"))
        << readFile(work / "console");
    EXPECT_EQ(snapshot(work / "od2"), before);
    fs::rename(work / "od2", work / "od");
  }
}

// A trace whose event form takes some milliseconds to write: 16 pins
// changing at `steps` times, each in its own rhythm, and the state now and
// then; `seed` shifts it all.
std::string busyTrace(int steps, int seed) {
  std::string trace = "$timescale 1 ns $end\n";
  for (int p = 0; p < 16; ++p) {
    trace += "$var wire 1 " + std::string(1, static_cast<char>('A' + p)) + " d" +
             std::to_string(p) + "id_q $end\n";
  }
  trace += "$var wire 2 z app_stateid [1:0] $end\n";
  for (int k = 0; k < steps; ++k) {
    trace += "#" + std::to_string(k * 20 + seed) + "\n";
    for (int p = 0; p < 16; ++p) {
      trace += static_cast<char>('0' + (((k + seed) >> (p % 5)) & 1));
      trace += static_cast<char>('A' + p);
      trace += '\n';
    }
    if (k % 97 == 0) trace += "b" + std::to_string(((k / 97) & 1) + 10 * seed % 2) + " z\n";
  }
  return trace;
}

// A signal sent at random moments of an event-form run, over last week's
// files, SIGTERM or one of the fault signals that watchdogs and
// `timeout -s` send: a run that ends with status 0 left its whole new run
// and nothing of last week's, one that the signal ended left last week's
// files as they were.
TEST(SlowEventSignals, TerminatedAtRandomMoments) {
  leaveSentFaultsToRuns();
  TempDir work;
  writeFile(work / "in.vcd", busyTrace(20000, 0));
  fs::create_directory(work / "run");
  // The new run's files, from a run that nothing stops.
  ASSERT_EQ(
      runTracedrive({"--form=xspice", (work / "in.vcd").string(), "o.cir"}, work / "run").status,
      0);
  const std::map<std::string, std::string> fresh = snapshot(work / "run");
  ASSERT_EQ(fresh.size(), 3u);
  auto start0 = std::chrono::steady_clock::now();
  ASSERT_EQ(
      runTracedrive({"--form=xspice", (work / "in.vcd").string(), "o.cir"}, work / "run").status,
      0);
  const auto runTime = std::chrono::steady_clock::now() - start0;
  std::mt19937 random(20);
  int finished = 0, stopped = 0;
  // The moments follow the run's pace on a busy machine: each run that
  // finished first brings them earlier, each one stopped later.
  double scale = 1.0;
  for (int trial = 0; trial < 80; ++trial) {
    fs::remove_all(work / "run");
    fs::create_directory(work / "run");
    lastWeeksRun(work / "run");
    const std::map<std::string, std::string> before = snapshot(work / "run");
    pid_t pid = start({"--form=xspice", (work / "in.vcd").string(), "o.cir"}, work / "run",
                      work / "console");
    const int signals[] = {SIGTERM, SIGABRT, SIGSEGV, SIGBUS, SIGTRAP, SIGSYS, SIGILL, SIGFPE};
    const int sig = signals[random() % std::size(signals)];
    std::this_thread::sleep_for(runTime * scale *
                                std::uniform_real_distribution<>(0.0, 1.3)(random));
    kill(pid, sig);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      ++finished;
      scale *= 0.9;
      EXPECT_EQ(snapshot(work / "run"), fresh) << "trial " << trial;
    } else {
      ++stopped;
      scale *= 1.1;
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
      EXPECT_EQ(snapshot(work / "run"), before) << "trial " << trial;
    }
  }
  // Both outcomes were reached, so the moments spread over the whole run.
  EXPECT_GT(finished, 0);
  EXPECT_GT(stopped, 0);
}

// Two event-form runs of different traces on one OUTPUT at once, again and
// again: the netlist is one of the two, with that run's data files and no
// others, and last week's files are gone.
TEST(SlowEventSignals, ConcurrentRunsLeaveOneRunsFiles) {
  TempDir work;
  writeFile(work / "a.vcd", busyTrace(3000, 0));
  writeFile(work / "b.vcd", busyTrace(3000, 1));
  fs::create_directory(work / "run");
  std::string netlists[2];
  const char* traces[] = {"a.vcd", "b.vcd"};
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(
        runTracedrive({"--form=xspice", (work / traces[i]).string(), "o.cir"}, work / "run").status,
        0);
    netlists[i] = readFile(work / "run" / "o.cir");
  }
  ASSERT_NE(netlists[0], netlists[1]);
  for (int trial = 0; trial < 40; ++trial) {
    fs::remove_all(work / "run");
    fs::create_directory(work / "run");
    lastWeeksRun(work / "run");
    pid_t a = start({"--form=xspice", (work / "a.vcd").string(), "o.cir"}, work / "run",
                    work / "console.a");
    pid_t b = start({"--form=xspice", (work / "b.vcd").string(), "o.cir"}, work / "run",
                    work / "console.b");
    int statusA = 0, statusB = 0;
    waitpid(a, &statusA, 0);
    waitpid(b, &statusB, 0);
    EXPECT_TRUE(WIFEXITED(statusA) && WEXITSTATUS(statusA) == 0) << statusA;
    EXPECT_TRUE(WIFEXITED(statusB) && WEXITSTATUS(statusB) == 0) << statusB;
    const EventFiles files = readEventFiles(work / "run" / "o.cir");
    EXPECT_EQ(files.fault, "") << "trial " << trial;
    EXPECT_TRUE(files.netlist == netlists[0] || files.netlist == netlists[1]) << "trial " << trial;
    // The netlist, its two data files, and nothing else.
    EXPECT_EQ(snapshot(work / "run").size(), 3u) << "trial " << trial;
  }
}

}  // namespace
}  // namespace tracedrive::testing
