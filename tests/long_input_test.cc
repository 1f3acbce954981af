// SPDX-License-Identifier: MIT
// Long words and hostile headers stay within a memory bound: the binary runs
// under a 64 MiB address-space limit and reads a trace streamed through a
// pipe that holds over a hundred megabytes of NULs, words without
// whitespace, vector digits, identifier codes of 16 MiB, or thousands of
// deeply nested dotted scopes. Passing the limit ends the run with
// std::bad_alloc, which is the fault these tests catch.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <string>
#include <vector>

#include "tests/test_support.h"

// The sanitizers reserve terabytes of address space for their shadow
// memory, so an address-space limit means nothing there: these tests exist
// in the builds without them only.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TRACEDRIVE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define TRACEDRIVE_SANITIZED 1
#endif
#endif

#ifndef TRACEDRIVE_SANITIZED
namespace tracedrive::testing {
namespace {

constexpr rlim_t kAddressSpace = rlim_t{64} << 20;
constexpr std::size_t kRun = std::size_t{128} << 20;  // bytes in one long run

// One piece of the streamed trace: `text`, or `count` copies of `fill`.
struct Piece {
  std::string text;
  std::size_t count = 0;
  char fill = 0;
};

struct Finished {
  int status = -1;  // exit status, -1 when the run did not exit normally
  std::string console;
};

// Runs tracedrive ARGS /dev/stdin out.cir with `pieces` on its standard input
// and at most kAddressSpace bytes of address space.
Finished runLimited(const TempDir& dir, const std::vector<std::string>& args,
                    const std::vector<Piece>& pieces) {
  std::vector<std::string> argv = {binaryPath().string()};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.insert(argv.end(), {"/dev/stdin", (dir / "out.cir").string()});
  std::vector<char*> cargv;
  for (std::string& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  const std::string consolePath = (dir / "console.txt").string();

  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {};
  pid_t child = fork();
  if (child == 0) {
    struct rlimit limit = {kAddressSpace, kAddressSpace};
    setrlimit(RLIMIT_AS, &limit);
    dup2(pipeFds[0], 0);
    close(pipeFds[0]);
    close(pipeFds[1]);
    int out = open(consolePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(out, 2);
    execv(cargv[0], cargv.data());
    _exit(127);
  }
  close(pipeFds[0]);
  // A child that dies early must not take the test down with SIGPIPE.
  auto previous = std::signal(SIGPIPE, SIG_IGN);
  std::string chunk;
  bool open = child > 0;
  for (const Piece& p : pieces) {
    std::size_t left = p.count ? p.count : p.text.size();
    while (open && left > 0) {
      std::size_t n = std::min<std::size_t>(left, 1 << 20);
      const char* from = p.text.data() + (p.text.size() - left);
      if (p.count) {
        chunk.assign(n, p.fill);
        from = chunk.data();
      }
      ssize_t wrote = write(pipeFds[1], from, n);
      if (wrote <= 0) open = false;
      if (wrote > 0) left -= static_cast<std::size_t>(wrote);
    }
  }
  close(pipeFds[1]);
  std::signal(SIGPIPE, previous);
  Finished result;
  int status = 0;
  if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) {
    result.status = WEXITSTATUS(status);
  }
  result.console = readFile(consolePath);
  return result;
}

std::size_t countOf(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

const std::string kWarning = "WARNING, words longer than 16777216 bytes are passed over\n";

// A NUL byte among the declarations refuses the trace; past them a run of
// NUL bytes is one long word like any other.
TEST(SlowMemoryBound, NulRunIsPassedOver) {
  TempDir dir;
  Finished run = runLimited(dir, {},
                            {{"\xEF\xBB\xBF$timescale 1 us $end $enddefinitions $end ", 0, 0},
                             {"", kRun, '\0'},
                             {"\n$var wire 1 ! d0id_a $end #1 1!\n", 0, 0}});
  ASSERT_EQ(run.status, 0) << run.console.substr(0, 2000);
  EXPECT_NE(run.console.find("TIMESCALE == 1 [us]\n"), std::string::npos);
  EXPECT_EQ(countOf(run.console, kWarning), 1u);
  EXPECT_NE(run.console.find("\nD0 ****>>> at Time=0.000001 val=1\n"), std::string::npos);
}

TEST(SlowMemoryBound, LongWordsArePassedOverAndReadingGoesOn) {
  TempDir dir;
  Finished run = runLimited(dir, {},
                            {{"$timescale 1 s $end $var wire 1 ! d0id_a $end\n"
                              "$enddefinitions $end\n#1 1!\n#",
                              0, 0},
                             {"", kRun, '7'},
                             {" 0!\n1", 0, 0},
                             {"", kRun, '!'},
                             {"\n#2 0!\n", 0, 0}});
  ASSERT_EQ(run.status, 0) << run.console.substr(0, 2000);
  EXPECT_EQ(countOf(run.console, kWarning), 1u);
  EXPECT_EQ(countOf(run.console, "****>>>"), 3u) << run.console;
  EXPECT_NE(run.console.find("\nD0 ****>>> at Time=1.000000 val=1\n" + kWarning +
                             "\nD0 ****>>> at Time=1.000000 val=0\n"
                             "\nD0 ****>>> at Time=2.000000 val=0\n"),
            std::string::npos)
      << run.console;
}

TEST(SlowMemoryBound, LongVectorKeepsItsValueAndBits) {
  TempDir dir;
  // All ones, then 40 known digits: the last 32 read 5, the digit at place
  // 32 is 1 and the one at place 33 is 0.
  const std::string last40 = "00000001" + std::string(29, '0') + "101";
  Finished run = runLimited(
      dir, {"--pin", "1=wide[32]", "--pin", "2=wide[33]", "--pin", "3=wide[1000]", "--state=wide"},
      {{"$timescale 1 s $end $var wire 200000000 \" wide $end $var wire 1 ! d0id_a $end\n"
        "$enddefinitions $end\n#3 b",
        0, 0},
       {"", kRun, '1'},
       {last40 + " \"\n#4 1!\n", 0, 0}});
  ASSERT_EQ(run.status, 0) << run.console.substr(0, 2000);
  EXPECT_EQ(countOf(run.console, kWarning), 0u);
  EXPECT_NE(run.console.find("\nD1 ****>>> at Time=3.000000 val=1\n"
                             "\nD2 ****>>> at Time=3.000000 val=0\n"
                             "\nD3 ****>>> at Time=3.000000 val=1\n"
                             "\nD16 ****>>> at Time=3.000000 val=5\n"
                             "\nD0 ****>>> at Time=4.000000 val=1\n"),
            std::string::npos)
      << run.console;
}

const std::string kTooLong =
    "WARNING, declarations whose code or name is longer than 4096 bytes are left unbound\n";

// Seventeen codes of 16 MiB, one per channel, would be held once each.
TEST(SlowMemoryBound, LongCodesAreLeftUnbound) {
  TempDir dir;
  std::vector<Piece> pieces = {{"$timescale 1 s $end\n", 0, 0}};
  for (int c = 0; c < 17; ++c) {
    pieces.push_back({"$var wire 1 ", 0, 0});
    pieces.push_back({"", (std::size_t{16} << 20) - 1, 'q'});
    const std::string name = c == 16 ? "app_stateid" : "d" + std::to_string(c) + "id_x";
    pieces.push_back({std::string(1, static_cast<char>('A' + c)) + " " + name + " $end\n", 0, 0});
  }
  pieces.push_back({"$var wire 1 ! d0id_ok $end\n$enddefinitions $end\n#1 1!\n", 0, 0});
  Finished run = runLimited(dir, {}, pieces);
  ASSERT_EQ(run.status, 0) << run.console.substr(0, 2000);
  EXPECT_EQ(countOf(run.console, kTooLong), 1u);
  EXPECT_EQ(countOf(run.console, "VAR compare"), 17u);
  EXPECT_NE(run.console.find("MATCH!!!, key = !\n"), std::string::npos);
  EXPECT_NE(run.console.find("\nD0 ****>>> at Time=1.000000 val=1\n"), std::string::npos);
}

// 4096 nested scopes of 2048 dotted parts each around 2000 declarations
// that a dotted name binds: the parts are never all held at once.
TEST(SlowMemoryBound, DeepDottedScopesBindWithinTheLimit) {
  TempDir dir;
  std::string name(4095, 'a');
  for (std::size_t i = 1; i < name.size(); i += 2) name[i] = '.';
  std::string header = "$timescale 1 s $end\n";
  for (int d = 0; d < 4096; ++d) header += "$scope module " + name + " $end\n";
  for (int i = 0; i < 2000; ++i) {
    header += "$var wire 1 c" + std::to_string(i) + " s0 $end\n";
  }
  header += "$enddefinitions $end\n#1 1c1999\n";
  Finished run = runLimited(dir, {"--pin", "0=a.s0"}, {{header, 0, 0}});
  ASSERT_EQ(run.status, 0) << run.console.substr(0, 2000);
  EXPECT_EQ(countOf(run.console, "MAP pin 0 = a.s0, key = c"), 2000u);
  EXPECT_NE(run.console.find("\nD0 ****>>> at Time=1.000000 val=1\n"), std::string::npos);
}

}  // namespace
}  // namespace tracedrive::testing
#endif
