// SPDX-License-Identifier: MIT
// Runs with more samples than the memory budget: the netlist is the same as
// when every sample stays in memory, memory stays bounded, and a temporary
// folder that fills up fails the run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "app/run.h"
#include "capture/sample_store.h"
#include "tests/test_support.h"

// The sanitizers reserve terabytes of address space for their shadow memory.
#if defined(__SANITIZE_ADDRESS__)
#define TRACEDRIVE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TRACEDRIVE_SANITIZED 1
#endif
#endif

namespace tracedrive {
namespace {

using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// A trace in which all 16 pins get a value at every one of `steps` steps,
// 20 ns apart, and the state changes every 1000 steps.
void writePinTrace(const std::filesystem::path& path, int steps) {
  std::ofstream out(path, std::ios::binary);
  out << "$timescale 1 ns $end\n$scope module top $end\n";
  for (int p = 0; p < 16; ++p) {
    out << "$var wire 1 " << static_cast<char>('A' + p) << " d" << p << "id_q $end\n";
  }
  out << "$var wire 2 z app_stateid [1:0] $end\n$upscope $end\n$enddefinitions $end\n";
  std::string step;
  for (int k = 0; k < steps; ++k) {
    step = "#" + std::to_string(k * 20) + "\n";
    for (int p = 0; p < 16; ++p) {
      step += static_cast<char>('0' + ((k >> (p % 4)) & 1));
      step += static_cast<char>('A' + p);
      step += '\n';
    }
    if (k % 1000 == 0) step += "b" + std::to_string(k / 1000 % 2) + " z\n";
    out << step;
  }
  out << '#' << steps * 20 << '\n';
}

class NullSink final : public TextSink {
 protected:
  bool deliver(const char*, std::size_t) override { return true; }
};

// Sets the budget of the stores made by runs in this process, for one scope.
class ScopedBudget {
 public:
  explicit ScopedBudget(std::size_t bytes) : before_(setDefaultSampleBudget(bytes)) {}
  ~ScopedBudget() { setDefaultSampleBudget(before_); }
  ScopedBudget(const ScopedBudget&) = delete;
  ScopedBudget& operator=(const ScopedBudget&) = delete;

 private:
  std::size_t before_;
};

// Sets TMPDIR for one scope.
class ScopedTmpdir {
 public:
  explicit ScopedTmpdir(const std::string& dir) {
    if (const char* old = std::getenv("TMPDIR")) saved_ = old;
    had_ = std::getenv("TMPDIR") != nullptr;
    setenv("TMPDIR", dir.c_str(), 1);
  }
  ~ScopedTmpdir() {
    if (had_) {
      setenv("TMPDIR", saved_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }
  ScopedTmpdir(const ScopedTmpdir&) = delete;
  ScopedTmpdir& operator=(const ScopedTmpdir&) = delete;

 private:
  std::string saved_;
  bool had_ = false;
};

int convertInProcess(const std::filesystem::path& in, const std::filesystem::path& out,
                     TextSink& console) {
  std::string inPath = in.string(), outPath = out.string();
  StringSink errors;
  return runConversion({inPath, outPath}, console, errors);
}

// Runs the tracedrive binary with `args`, TMPDIR set to `tmpdir`, standard
// output into `console`, and at most `addressSpace` bytes of address space.
int runBinary(const std::vector<std::string>& args, const std::string& tmpdir,
              const std::filesystem::path& console, rlim_t addressSpace = RLIM_INFINITY) {
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    int in = ::open("/dev/null", O_RDONLY);
    int out = ::open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0) _exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    setenv("TMPDIR", tmpdir.c_str(), 1);
    rlimit limit{addressSpace, addressSpace};
    if (addressSpace != RLIM_INFINITY && setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
    std::string bin = testing::binaryPath().string();
    std::vector<char*> argv{bin.data()};
    std::vector<std::string> copies(args);
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

#ifndef TRACEDRIVE_SANITIZED
// Compares two files of any size a chunk at a time.
bool sameFiles(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  if (!fa || !fb) return false;
  std::vector<char> ba(1 << 20), bb(1 << 20);
  for (;;) {
    fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
    fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
    if (fa.gcount() != fb.gcount()) return false;
    if (!std::equal(ba.begin(), ba.begin() + fa.gcount(), bb.begin())) return false;
    if (fa.gcount() == 0) return true;
  }
}
#endif

// The last line of a text.
std::string lastLine(const std::string& text) {
  std::size_t from = text.rfind('\n', text.size() >= 2 ? text.size() - 2 : 0);
  return from == std::string::npos ? text : text.substr(from + 1);
}

TEST(SampleSpill, SmallBudgetGivesTheSameNetlistAndConsole) {
  TempDir dir;
  // 16 x 20000 samples: 5 MB, far past a budget of 64 KiB.
  writePinTrace(dir / "in.vcd", 20000);
  ScopedTmpdir tmp(dir.path().string());
  StringSink inMemory, spilled;
  // One output path, as the console names it.
  ASSERT_EQ(convertInProcess(dir / "in.vcd", dir / "out.cir", inMemory), 0);
  std::string netlist = readFile(dir / "out.cir");
  {
    ScopedBudget budget(64 << 10);
    ASSERT_EQ(convertInProcess(dir / "in.vcd", dir / "out.cir", spilled), 0);
  }
  ASSERT_GT(netlist.size(), 10'000'000u);
  EXPECT_TRUE(netlist == readFile(dir / "out.cir")) << "netlists differ";
  EXPECT_TRUE(inMemory.text() == spilled.text()) << "consoles differ";
  EXPECT_NE(spilled.text().find("Pin 15  samples = 20000\n"), std::string::npos);
}

TEST(SampleSpill, MissingTemporaryFolderFailsOnlyARunThatSpills) {
  TempDir dir;
  writePinTrace(dir / "in.vcd", 10000);
  const std::string missing = (dir / "no-such-folder").string();
  ScopedTmpdir tmp(missing);
  struct Case {
    std::size_t budget;
    int status;
  } cases[] = {{kSampleBudget, 0}, {4 << 10, 1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.budget);
    ScopedBudget budget(k.budget);
    StringSink console;
    EXPECT_EQ(convertInProcess(dir / "in.vcd", dir / "out.cir", console), k.status);
    const std::string& text = console.text();
    if (k.status == 0) {
      EXPECT_NE(text.find("INFO: Processed file"), std::string::npos);
    } else {
      EXPECT_EQ(lastLine(text), "Error, cannot write " + missing + "\n");
      // Reported after the read, before any netlist line.
      EXPECT_EQ(text.find("INFO: Processed file"), std::string::npos);
      EXPECT_EQ(text.find("samples = "), std::string::npos);
    }
  }
}

// An address-space limit means nothing under the sanitizers: the test
// exists in the builds without them only.
#ifndef TRACEDRIVE_SANITIZED
TEST(SlowSampleMemory, ManySamplesStayUnderAnAddressSpaceLimit) {
  TempDir dir;
  // 16 x 1 million samples: 256 MB at 16 bytes each, twice the limit.
  writePinTrace(dir / "in.vcd", 1'000'000);
  {
    // The expected netlist, every sample kept in memory.
    ScopedBudget budget(std::numeric_limits<std::size_t>::max());
    NullSink console;
    ASSERT_EQ(convertInProcess(dir / "in.vcd", dir / "expected.cir", console), 0);
  }
  const rlim_t limit = 128u << 20;
  int status = runBinary({(dir / "in.vcd").string(), (dir / "out.cir").string()},
                         dir.path().string(), "/dev/null", limit);
  EXPECT_EQ(status, 0) << "over 128 MB of address space (std::bad_alloc ends with 134)";
  EXPECT_TRUE(sameFiles(dir / "out.cir", dir / "expected.cir")) << "netlists differ";
}

// The event form merges its rows from the pins' samples as they are read
// back, so it keeps no pin's whole history either.
TEST(SlowSampleMemory, EventFormStaysUnderAnAddressSpaceLimit) {
  TempDir dir;
  writePinTrace(dir / "in.vcd", 1'000'000);
  std::filesystem::create_directory(dir / "run");
  {
    // The expected files, every sample kept in memory, moved aside so that
    // the limited run writes into the same folder (the netlist names it).
    ScopedBudget budget(std::numeric_limits<std::size_t>::max());
    NullSink console, errors;
    std::string in = (dir / "in.vcd").string(), out = (dir / "run" / "o.cir").string();
    ASSERT_EQ(runConversion({"--form=xspice", in, out}, console, errors), 0);
  }
  std::filesystem::rename(dir / "run", dir / "expected");
  std::filesystem::create_directory(dir / "run");
  const rlim_t limit = 128u << 20;
  int status =
      runBinary({"--form=xspice", (dir / "in.vcd").string(), (dir / "run" / "o.cir").string()},
                dir.path().string(), "/dev/null", limit);
  EXPECT_EQ(status, 0) << "over 128 MB of address space (std::bad_alloc ends with 134)";
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir / "expected")) {
    ++files;
    EXPECT_TRUE(sameFiles(entry.path(), dir / "run" / entry.path().filename()))
        << entry.path().filename() << " differs";
  }
  EXPECT_EQ(files, 3u) << "the netlist and both data files";
}
#endif

// A tmpfs mounted for one test, unmounted at the end.
class SmallTmpfs {
 public:
  SmallTmpfs(const std::filesystem::path& at, const char* options) : at_(at) {
    std::filesystem::create_directory(at_);
    mounted_ = ::mount("tracedrive-test", at_.c_str(), "tmpfs", 0, options) == 0;
  }
  ~SmallTmpfs() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;
  bool mounted() const { return mounted_; }
  // Blocks in use.
  unsigned long used() const {
    struct statvfs s {};
    return ::statvfs(at_.c_str(), &s) == 0 ? s.f_blocks - s.f_bfree : ~0ul;
  }

 private:
  std::filesystem::path at_;
  bool mounted_ = false;
};

TEST(ToolTmpfsSpill, FullTemporaryFolderFailsTheRun) {
  TempDir dir;
  const std::filesystem::path mnt = dir / "tmp";
  SmallTmpfs tmpfs(mnt, "size=64k");
  if (!tmpfs.mounted()) {
    if (testing::inCi()) FAIL() << "cannot mount a tmpfs at " << mnt << " (needs root)";
    GTEST_SKIP() << "cannot mount a tmpfs at " << mnt << " (needs root)";
  }
  // 16 x 150000 samples: 38 MB, 6 MB past the budget, far past 64 KiB.
  writePinTrace(dir / "in.vcd", 150'000);
  writeFile(dir / "out.cir", "old netlist\n");
  int status = runBinary({(dir / "in.vcd").string(), (dir / "out.cir").string()}, mnt.string(),
                         dir / "console.txt");
  EXPECT_EQ(status, 1);
  std::string console = readFile(dir / "console.txt");
  EXPECT_EQ(lastLine(console), "Error, cannot write " + mnt.string() + "\n");
  EXPECT_EQ(console.find("INFO: Processed file"), std::string::npos);
  EXPECT_EQ(readFile(dir / "out.cir"), "old netlist\n");
  // The spill files had no name and are gone with the process.
  EXPECT_TRUE(std::filesystem::is_empty(mnt));
  EXPECT_EQ(tmpfs.used(), 0u);
}

}  // namespace
}  // namespace tracedrive
