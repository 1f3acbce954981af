// SPDX-License-Identifier: MIT
// What a run leaves at its paths, through the binary: a netlist appears
// whole or not at all, a failed or interrupted run leaves every path as it
// was and no temporary file behind, an output that is the input or the
// console's file is refused, and closed or piped standard streams work.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/test_support.h"

namespace tracedrive::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// A pin and the state, three changes each side of a microsecond.
const std::string kTrace =
    "$timescale 1 ns $end\n"
    "$var wire 1 ! d0id_q $end\n"
    "$var wire 2 \" app_stateid [1:0] $end\n"
    "#0 0! b1 \"\n#100 1!\n#2000 0! b10 \"\n";

// What kTrace converts to.
const std::string kNetlist =
    "* schema.cir -- Simple Atmega SPICE model, driven by SystemC output\n"
    ".subckt atmegadriver  1  2  3  4  5  6  7  8  9  10  11  12  13  14  15  16 998 999\n"
    "\n"
    "* Signal Generators driven by SystemC simulation follow\n"
    "* Output High=3.200000,  Output Impedance=100.000000, Risetime=0.000000\n"
    "VPin0  100  0 PWL(0.0000000000 0.000000  0.0000000900 0.000000  0.0000001000 3.200000  "
    "0.0000019900 3.200000  0.0000020000 0.000000  )\n"
    "Rr0 100 1 100.000000\n"
    "Vpowersense_16_17 998 999 PWL(0.0000000000 0.050000  0.0000019900 0.050000  "
    "0.0000020000 0.220000  )\n"
    "Rpowerload 998 999 125.000000\n"
    "* Vpowersense represents the processor mode\n"
    ".ends  atmegadriver\n";

const std::string kOld = "* last week's netlist\n";

// What is at a path: its kind, a link's text, and (links followed) the
// bytes and permission bits of a regular file.
struct PathState {
  std::string kind;  // "missing", "file", "link", "fifo", "folder", "other"
  std::string linkText;
  bool regular = false;
  std::string bytes;
  int mode = -1;

  bool operator==(const PathState&) const = default;
};

std::ostream& operator<<(std::ostream& os, const PathState& s) {
  return os << s.kind << (s.linkText.empty() ? "" : " -> " + s.linkText) << " mode " << std::oct
            << s.mode << std::dec << " bytes [" << s.bytes << "]";
}

PathState stateOf(const fs::path& path) {
  PathState s;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) {
    s.kind = "missing";
    return s;
  }
  if (S_ISLNK(st.st_mode)) {
    s.kind = "link";
    s.linkText = fs::read_symlink(path).string();
  } else {
    s.kind = S_ISREG(st.st_mode)    ? "file"
             : S_ISFIFO(st.st_mode) ? "fifo"
             : S_ISDIR(st.st_mode)  ? "folder"
                                    : "other";
  }
  if (stat(path.c_str(), &st) == 0) {
    s.mode = static_cast<int>(st.st_mode & 07777);
    s.regular = S_ISREG(st.st_mode);
    // Only a regular file is read: opening a FIFO would wait for a writer.
    if (s.regular) s.bytes = readFile(path);
  }
  return s;
}

// Every name under `dir`, with the contents of its folders (not of links).
std::set<std::string> listing(const fs::path& dir, const std::string& prefix = "") {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    std::string name = prefix + entry.path().filename().string();
    names.insert(name);
    if (!entry.is_symlink() && entry.is_directory()) names.merge(listing(entry.path(), name + "/"));
  }
  return names;
}

// Runs `script` with sh in `dir`, "$0" naming the binary, under umask 022.
CommandResult runScript(const std::string& script, const fs::path& dir) {
  return runCommand({"sh", "-c", "umask 022; " + script, binaryPath().string()}, dir);
}

// --- The table ---------------------------------------------------------------

enum class After { kUnchanged, kNetlist, kText, kMissing };

struct SafetyCase {
  const char* name;
  std::string setup;   // shell commands run first, in the folder
  std::string script;  // the run
  std::string output;  // the path whose state is checked; empty for none in the folder
  int status;
  std::string console;      // standard output of the script, exactly...
  bool consoleHas = false;  // ...or a part of it
  After after = After::kUnchanged;
  std::string text = {};     // with kText: the output's bytes
  int mode = -1;             // the output's mode after; -1: as before
  std::string created = {};  // a name the run adds to the folder
};

void PrintTo(const SafetyCase& c, std::ostream* os) { *os << c.name; }

class OutputSafety : public ::testing::TestWithParam<SafetyCase> {};

// Every folder starts with the trace, a folder, and last week's netlist
// with its own mode.
TEST_P(OutputSafety, LeavesThePathsAsPromised) {
  const SafetyCase& c = GetParam();
  TempDir work;
  writeFile(work / "good.vcd", kTrace);
  writeFile(work / "out.cir", kOld);
  fs::permissions(work / "out.cir", fs::perms(0640));
  fs::create_directory(work / "adir");
  if (!c.setup.empty()) {
    ASSERT_EQ(runScript(c.setup, work.path()).status, 0) << c.setup;
  }
  const std::set<std::string> before = listing(work.path());
  const PathState old = c.output.empty() ? PathState() : stateOf(work / c.output);

  CommandResult r = runScript(c.script, work.path());
  EXPECT_EQ(r.status, c.status);
  if (c.consoleHas) {
    EXPECT_NE(r.output.find(c.console), std::string::npos) << r.output;
  } else {
    EXPECT_EQ(r.output, c.console);
  }

  // No temporary is left, and nothing but the promised file is added.
  std::set<std::string> expected = before;
  if (!c.created.empty()) expected.insert(c.created);
  EXPECT_EQ(listing(work.path()), expected);

  if (c.output.empty()) return;
  PathState now = stateOf(work / c.output);
  switch (c.after) {
    case After::kUnchanged:
      EXPECT_EQ(now, old);
      break;
    case After::kMissing:
      EXPECT_EQ(now.kind, "missing");
      break;
    case After::kText:
      EXPECT_EQ(now.bytes, c.text);
      break;
    case After::kNetlist:
      // A link stays the same link; a file keeps its mode.
      EXPECT_EQ(now.kind, old.kind == "missing" ? "file" : old.kind);
      EXPECT_EQ(now.linkText, old.linkText);
      EXPECT_TRUE(now.regular);
      EXPECT_EQ(now.bytes, kNetlist);
      EXPECT_EQ(now.mode, c.mode >= 0 ? c.mode : old.mode) << std::oct << now.mode;
      break;
  }
  // Folders and files that the setup made unwritable can be removed again.
  runScript("chmod -R u+rwX .", work.path());
}

// Runs as an unprivileged user when root, for whom every file is readable.
const std::string kAsNobody =
    "if [ \"$(id -u)\" = 0 ]; then set -- setpriv --reuid=65534 --regid=65534 --clear-groups "
    "\"$0\"; else set -- \"$0\"; fi; ";

INSTANTIATE_TEST_SUITE_P(
    OutputTable, OutputSafety,
    ::testing::Values(
        // Paths that are wrong leave the output as it was.
        SafetyCase{"input_typo", "", "\"$0\" trce.vcd out.cir", "out.cir", 1,
                   "Error, cannot open trce.vcd\n"},
        SafetyCase{"input_typo_new_output", "", "\"$0\" trce.vcd new.cir", "new.cir", 1,
                   "Error, cannot open trce.vcd\n", false, After::kMissing},
        SafetyCase{"input_is_a_folder", "", "\"$0\" adir out.cir", "out.cir", 1,
                   "Error, cannot read adir\n"},
        SafetyCase{"help_with_output", "", "\"$0\" --help out.cir", "out.cir", 0,
                   "usage: tracedrive [OPTION...] INPUT.vcd OUTPUT.cir [TESTBENCH]\n", true},
        SafetyCase{"output_folder_missing", "", "\"$0\" good.vcd nodir/out.cir", "", 1,
                   "Error, cannot open nodir/out.cir\n"},
        SafetyCase{"output_is_a_folder", "", "\"$0\" good.vcd adir", "adir", 1,
                   "Error, cannot open adir\n"},
        SafetyCase{"output_dash", "", "\"$0\" good.vcd -", "", 1, "Error, cannot open -\n"},
        SafetyCase{"input_typo_output_dash", "", "\"$0\" trce.vcd -", "", 1,
                   "Error, cannot open trce.vcd\nError, cannot open -\n"},
        // Both errors: the input cannot be read, and no file can be created
        // in the folder.
        SafetyCase{"unreadable_input_unwritable_folder",
                   "chmod 000 good.vcd; mkdir ro; echo old > ro/out.cir; chmod 555 ro",
                   kAsNobody + "\"$@\" good.vcd ro/out.cir", "ro/out.cir", 1,
                   "Error, cannot open good.vcd\nError, cannot open ro/out.cir\n"},
        SafetyCase{"write_protected_output",
                   "mkdir w; chmod 777 w; echo old > w/out.cir; chmod 444 w/out.cir",
                   kAsNobody + "\"$@\" good.vcd w/out.cir", "w/out.cir", 1,
                   "Error, cannot open w/out.cir\n"},
        // The same file as input and output, whatever it is.
        SafetyCase{"unreadable_input_as_output", "chmod 000 good.vcd",
                   kAsNobody + "\"$@\" good.vcd ./good.vcd", "good.vcd", 1,
                   "Error, cannot open good.vcd\nError, cannot open ./good.vcd: it is the input "
                   "file\n"},
        SafetyCase{"fifo_as_both", "mkfifo p", "timeout 10 \"$0\" p p", "p", 1,
                   "Error, cannot open p: it is the input file\n"},
        SafetyCase{"fifo_and_link_to_it", "mkfifo p; ln -s p q", "timeout 10 \"$0\" p q", "q", 1,
                   "Error, cannot open q: it is the input file\n"},
        SafetyCase{"dev_stdin_from_pipe_as_both", "",
                   "cat good.vcd | timeout 10 \"$0\" /dev/stdin /dev/stdin", "", 1,
                   "Error, cannot open /dev/stdin: it is the input file\n"},
        SafetyCase{"dash_and_dev_stdin", "", "cat good.vcd | timeout 10 \"$0\" - /dev/stdin", "", 1,
                   "Error, cannot open /dev/stdin: it is the input file\n"},
        SafetyCase{"dash_from_the_output_file", "", "\"$0\" - good.vcd < good.vcd", "good.vcd", 1,
                   "Error, cannot open good.vcd: it is the input file\n"},
        // The output is the file the console goes to.
        SafetyCase{"output_is_the_console_file", "", "\"$0\" good.vcd log.txt > log.txt", "log.txt",
                   1, "", false, After::kText,
                   "Error, cannot open log.txt: it is the console output\n", -1, "log.txt"},
        SafetyCase{"output_is_the_console_file_appended", "echo earlier > log.txt",
                   "\"$0\" good.vcd ./log.txt >> log.txt", "log.txt", 1, "", false, After::kText,
                   "earlier\nError, cannot open ./log.txt: it is the console output\n"},
        SafetyCase{"dev_stdout_is_a_file", "", "\"$0\" good.vcd /dev/stdout > log.txt", "log.txt",
                   1, "", false, After::kText,
                   "Error, cannot open /dev/stdout: it is the console output\n", -1, "log.txt"},
        // Through a pipe standard output is no file: the netlist follows the console.
        SafetyCase{"dev_stdout_is_a_pipe", "", "\"$0\" good.vcd /dev/stdout", "", 0,
                   kNetlist + "TIMESCALE == 1 [ns]\nVAR compare", true},
        SafetyCase{"dev_null", "", "\"$0\" good.vcd /dev/null", "", 0,
                   "INFO: Processed file [good.vcd] to table file [/dev/null],\n", true},
        // Closed standard streams: the console text goes nowhere, not into the netlist.
        SafetyCase{"closed_standard_streams", "", "\"$0\" good.vcd out.cir >&- <&- 2>&-", "out.cir",
                   0, "", false, After::kNetlist},
        SafetyCase{"closed_output_stream_new_file", "", "\"$0\" good.vcd new.cir >&-", "new.cir", 0,
                   "", false, After::kNetlist, "", 0644, "new.cir"},
        // Standard input.
        SafetyCase{"dash_from_a_pipe", "", "cat good.vcd | \"$0\" - out.cir", "out.cir", 0,
                   "INFO: Processed file [-] to table file [out.cir],\n max time = 0.000002\n",
                   true, After::kNetlist},
        SafetyCase{"dash_closed", "", "\"$0\" - new.cir <&-", "new.cir", 0,
                   "INFO: Processed file [-] to table file [new.cir],\n max time = 0.000000\n",
                   true, After::kText,
                   "* schema.cir -- Simple Atmega SPICE model, driven by SystemC output\n"
                   ".subckt atmegadriver  1  2  3  4  5  6  7  8  9  10  11  12  13  14  15  16 "
                   "998 999\n\n"
                   "* Signal Generators driven by SystemC simulation follow\n"
                   "* Output High=3.200000,  Output Impedance=100.000000, Risetime=0.000000\n"
                   "Rpowerload 998 999 125.000000\n"
                   "* Vpowersense represents the processor mode\n"
                   ".ends  atmegadriver\n",
                   -1, "new.cir"},
        // A replaced file keeps its mode and links; a new one gets 0666 less the umask.
        SafetyCase{"replaced_keeps_its_mode", "", "\"$0\" good.vcd out.cir", "out.cir", 0, "", true,
                   After::kNetlist},
        SafetyCase{"new_file_umask_027", "", "umask 027; \"$0\" good.vcd new.cir", "new.cir", 0, "",
                   true, After::kNetlist, "", 0640, "new.cir"},
        SafetyCase{"new_file_umask_002", "", "umask 002; \"$0\" good.vcd new.cir", "new.cir", 0, "",
                   true, After::kNetlist, "", 0664, "new.cir"},
        SafetyCase{"link_to_a_file_elsewhere",
                   "mkdir real; echo old > real/t.cir; chmod 600 real/t.cir; "
                   "ln -s real/t.cir link.cir",
                   "\"$0\" good.vcd link.cir", "link.cir", 0, "", true, After::kNetlist},
        SafetyCase{"link_to_a_link", "echo old > t.cir; chmod 604 t.cir; ln -s t.cir a; ln -s a b",
                   "\"$0\" good.vcd b", "b", 0, "", true, After::kNetlist},
        SafetyCase{"dangling_link", "ln -s made.cir link.cir", "\"$0\" good.vcd link.cir",
                   "link.cir", 0, "", true, After::kNetlist, "", 0644, "made.cir"},
        SafetyCase{"link_loop", "ln -s a b; ln -s b a", "\"$0\" good.vcd a", "a", 1,
                   "Error, cannot open a\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Runs started by the test ---------------------------------------------------

// `argv` (argv[0] a path) running in `dir`, standard input and output on
// /dev/null and every signal at its default action, whatever the test
// process inherited.
pid_t spawn(std::vector<std::string> argv, const fs::path& dir) {
  pid_t pid = fork();
  if (pid == 0) {
    for (int sig : {SIGHUP, SIGINT, SIGPIPE, SIGTERM}) std::signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    if (chdir(dir.c_str()) != 0) _exit(127);
    std::vector<char*> raw;
    for (std::string& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    execv(raw[0], raw.data());
    _exit(127);
  }
  return pid;
}

// The binary running in `dir` with `args`, as spawn() starts it.
pid_t start(const std::vector<std::string>& args, const fs::path& dir) {
  std::vector<std::string> argv{binaryPath().string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return spawn(argv, dir);
}

// The names in `dir` that are none of `known`.
std::vector<std::string> extraNames(const fs::path& dir, const std::set<std::string>& known) {
  std::vector<std::string> names;
  for (const std::string& name : listing(dir)) {
    if (!known.contains(name)) names.push_back(name);
  }
  return names;
}

// Waits (up to 20 s) until `dir` holds `count` names beyond `known`, each at
// least `minSize` bytes long; returns them.
std::vector<std::string> waitForTemporaries(const fs::path& dir, const std::set<std::string>& known,
                                            std::size_t count, std::uintmax_t minSize = 0) {
  for (int i = 0; i < 20000; ++i) {
    std::vector<std::string> names = extraNames(dir, known);
    bool ready = names.size() == count;
    for (const std::string& name : names) {
      std::error_code ec;
      ready = ready && fs::file_size(dir / name, ec) >= minSize && !ec;
    }
    if (ready) return names;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return extraNames(dir, known);
}

const char* signalName(int sig) {
  switch (sig) {
    case SIGHUP:
      return "SIGHUP";
    case SIGINT:
      return "SIGINT";
    case SIGPIPE:
      return "SIGPIPE";
    default:
      return "SIGTERM";
  }
}

// A run waiting for its trace from a FIFO has its temporary open; each
// signal removes it and ends the run as that signal does, leaving the old
// output (or no output) as it was.
TEST(OutputSignals, WhileReadingRemoveTheTemporary) {
  for (int sig : {SIGHUP, SIGINT, SIGPIPE, SIGTERM}) {
    for (bool existing : {true, false}) {
      SCOPED_TRACE(std::string(signalName(sig)) + (existing ? ", old output" : ", no output"));
      TempDir work;
      ASSERT_EQ(mkfifo((work / "trace").c_str(), 0644), 0);
      if (existing) writeFile(work / "out.cir", kOld);
      const std::set<std::string> before = listing(work.path());
      const PathState old = stateOf(work / "out.cir");
      pid_t pid = start({"trace", "out.cir"}, work.path());
      // Opens once the run opens the trace; the run then waits for more.
      int writer = open((work / "trace").c_str(), O_WRONLY);
      ASSERT_GE(writer, 0);
      ASSERT_EQ(write(writer, kTrace.data(), kTrace.size()), static_cast<ssize_t>(kTrace.size()));
      EXPECT_EQ(waitForTemporaries(work.path(), before, 1).size(), 1u);
      kill(pid, sig);
      int status = 0;
      waitpid(pid, &status, 0);
      close(writer);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
      EXPECT_EQ(listing(work.path()), before);
      EXPECT_EQ(stateOf(work / "out.cir"), old);
    }
  }
}

// Two runs writing one output at once, both with their temporaries open
// before either is fed its trace: the output ends up as one of the two whole
// netlists, never a mix.
TEST(OutputSafetyConcurrent, TwoRunsWritingOneOutput) {
  TempDir work;
  std::string traceA = "$var wire 1 ! d0id_q $end\n", traceB = "$var wire 1 ! d1id_q $end\n";
  for (int i = 0; i < 60000; ++i) {
    std::string step = "#" + std::to_string(i * 1000) + " " + std::to_string(i & 1) + "!\n";
    traceA += step;
    traceB += step;
  }
  writeFile(work / "a.vcd", traceA);
  writeFile(work / "b.vcd", traceB);
  ASSERT_EQ(runTracedrive({"a.vcd", "a.cir"}, work.path()).status, 0);
  ASSERT_EQ(runTracedrive({"b.vcd", "b.cir"}, work.path()).status, 0);
  const std::string netlistA = readFile(work / "a.cir"), netlistB = readFile(work / "b.cir");
  ASSERT_NE(netlistA, netlistB);
  ASSERT_GT(netlistA.size(), 1u << 20);
  writeFile(work / "out.cir", kOld);
  ASSERT_EQ(mkfifo((work / "fa").c_str(), 0644), 0);
  ASSERT_EQ(mkfifo((work / "fb").c_str(), 0644), 0);
  const std::set<std::string> before = listing(work.path());

  pid_t runA = start({"fa", "out.cir"}, work.path());
  pid_t runB = start({"fb", "out.cir"}, work.path());
  int writerA = open((work / "fa").c_str(), O_WRONLY);
  int writerB = open((work / "fb").c_str(), O_WRONLY);
  ASSERT_GE(writerA, 0);
  ASSERT_GE(writerB, 0);
  EXPECT_EQ(waitForTemporaries(work.path(), before, 2).size(), 2u);
  // Fed in turns, so that both are reading and writing at the same time.
  for (std::size_t at = 0; at < traceA.size(); at += 4096) {
    std::size_t n = std::min<std::size_t>(4096, traceA.size() - at);
    ASSERT_EQ(write(writerA, traceA.data() + at, n), static_cast<ssize_t>(n));
    ASSERT_EQ(write(writerB, traceB.data() + at, n), static_cast<ssize_t>(n));
  }
  close(writerA);
  close(writerB);
  int statusA = 0, statusB = 0;
  waitpid(runA, &statusA, 0);
  waitpid(runB, &statusB, 0);
  EXPECT_TRUE(WIFEXITED(statusA) && WEXITSTATUS(statusA) == 0) << statusA;
  EXPECT_TRUE(WIFEXITED(statusB) && WEXITSTATUS(statusB) == 0) << statusB;
  std::string out = readFile(work / "out.cir");
  EXPECT_TRUE(out == netlistA || out == netlistB) << out.size() << " bytes";
  EXPECT_EQ(listing(work.path()), before);
}

// The same trace of a few million changes for every slow case.
const fs::path& bigTrace() {
  static TempDir dir;
  static fs::path path = [] {
    fs::path p = dir / "big.vcd";
    std::string trace = "$timescale 1 ns $end\n";
    for (int pin = 0; pin < 16; ++pin) {
      trace += "$var wire 1 " + std::string(1, static_cast<char>('!' + pin)) + " d" +
               std::to_string(pin) + "id_q $end\n";
    }
    for (int step = 0; step < 60000; ++step) {
      trace += "#" + std::to_string(step * 100) + "\n";
      for (int pin = 0; pin < 16; ++pin) {
        trace += static_cast<char>('0' + (step & 1));
        trace += static_cast<char>('!' + pin);
        trace += '\n';
      }
    }
    writeFile(p, trace);
    return p;
  }();
  return path;
}

// A run writing a netlist of some 40 MB is stopped part-way by each signal:
// its temporary is removed and the old output kept.
TEST(SlowOutputSignals, WhileWritingRemoveTheTemporary) {
  for (int sig : {SIGHUP, SIGINT, SIGPIPE, SIGTERM}) {
    SCOPED_TRACE(signalName(sig));
    TempDir work;
    writeFile(work / "out.cir", kOld);
    const std::set<std::string> before = listing(work.path());
    pid_t pid = start({bigTrace().string(), "out.cir"}, work.path());
    // Once the temporary holds a megabyte the netlist is being written.
    EXPECT_EQ(waitForTemporaries(work.path(), before, 1, 1 << 20).size(), 1u);
    kill(pid, sig);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_EQ(listing(work.path()), before);
    EXPECT_EQ(readFile(work / "out.cir"), kOld);
  }
}

// A console that is cut off (`| head -1`) ends the run with SIGPIPE, status
// 141 to the shell; with SIGPIPE ignored the write fails and the run ends
// with status 1. Either way the old output stays.
TEST(SlowOutputSignals, ConsoleCutOff) {
  struct Case {
    const char* name;
    std::string prefix;
    const char* status;
  } cases[] = {{"sigpipe", "", "141\n"}, {"sigpipe_ignored", "trap '' PIPE; ", "1\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir work;
    writeFile(work / "out.cir", kOld);
    pid_t pid = spawn({"/bin/sh", "-c",
                       c.prefix + "{ \"$0\" \"$1\" out.cir; echo $? > status; } | head -1 > first",
                       binaryPath().string(), bigTrace().string()},
                      work.path());
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(readFile(work / "first"), "TIMESCALE == 1 [ns]\n");
    EXPECT_EQ(readFile(work / "status"), c.status);
    EXPECT_EQ(readFile(work / "out.cir"), kOld);
    EXPECT_EQ(listing(work.path()), (std::set<std::string>{"first", "out.cir", "status"}));
  }
}

// --- A full disk -----------------------------------------------------------------

// A 64 KiB tmpfs at `path`, unmounted when it goes away.
class SmallTmpfs {
 public:
  explicit SmallTmpfs(const fs::path& path) : path_(path) {
    fs::create_directory(path_);
    mounted_ = mount("tracedrive-test", path_.c_str(), "tmpfs", 0, "size=64k") == 0;
  }
  ~SmallTmpfs() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  }
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;
  bool mounted() const { return mounted_; }

 private:
  fs::path path_;
  bool mounted_ = false;
};

#define REQUIRE_MOUNTED(disk)                                                       \
  do {                                                                              \
    if (!(disk).mounted()) {                                                        \
      if (inCi()) FAIL() << "cannot mount a tmpfs (the tests need to run as root)"; \
      GTEST_SKIP() << "cannot mount a tmpfs here; run as root to test a full disk"; \
    }                                                                               \
  } while (0)

// The disk fills part-way through the netlist: the error is reported and
// the old output keeps its bytes and mode, with no temporary beside it.
TEST(ToolTmpfs, FullDiskPartWayKeepsTheOldOutput) {
  TempDir work;
  SmallTmpfs disk(work / "disk");
  REQUIRE_MOUNTED(disk);
  std::string trace = kTrace;
  for (int i = 0; i < 5000; ++i) trace += "#" + std::to_string(3000 + 20 * i) + " 1! 0!\n";
  writeFile(work / "in.vcd", trace);
  std::string old(20000, 'x');
  writeFile(work / "disk/out.cir", old);
  fs::permissions(work / "disk/out.cir", fs::perms(0600));

  for (const char* bench : {"", "tb"}) {
    std::vector<std::string> args{"in.vcd", "disk/out.cir"};
    if (*bench) args.push_back(bench);
    CommandResult r = runTracedrive(args, work.path());
    EXPECT_EQ(r.status, 1);
    ASSERT_GE(r.output.size(), 33u);
    EXPECT_EQ(r.output.substr(r.output.size() - 33), "Error, cannot write disk/out.cir\n");
    EXPECT_EQ(r.output.find("Error,"), r.output.size() - 33);
    EXPECT_EQ(readFile(work / "disk/out.cir"), old);
    EXPECT_EQ(stateOf(work / "disk/out.cir").mode, 0600);
    EXPECT_EQ(listing(work / "disk"), (std::set<std::string>{"out.cir"}));
  }
  // A netlist that fits replaces it.
  writeFile(work / "small.vcd", kTrace);
  EXPECT_EQ(runTracedrive({"small.vcd", "disk/out.cir"}, work.path()).status, 0);
  EXPECT_EQ(readFile(work / "disk/out.cir"), kNetlist);
  EXPECT_EQ(stateOf(work / "disk/out.cir").mode, 0600);
}

}  // namespace
}  // namespace tracedrive::testing
