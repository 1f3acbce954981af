// SPDX-License-Identifier: MIT
#pragma once

// Helpers shared by the tests that run the tracedrive binary and real tools.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tests/piece_source.h"

namespace tracedrive::testing {

/// Path of the tracedrive binary under test.
std::filesystem::path binaryPath();
/// Root of the source tree (for fixtures under tests/ and examples/).
std::filesystem::path sourceDir();

/// Output and exit status of a finished command.
struct CommandResult {
  int status = -1;     ///< exit status, or -1 when the command did not exit normally
  std::string output;  ///< standard output (and standard error when merged)
  std::string errors;  ///< standard error when it is not merged into `output`
};

/// Runs `argv` (argv[0] searched on PATH) in `cwd` with no input; captures
/// standard output, and standard error into `errors`, or into `output` too
/// when `mergeStderr` is set.
CommandResult runCommand(const std::vector<std::string>& argv,
                         const std::filesystem::path& cwd = std::filesystem::current_path(),
                         bool mergeStderr = false);

/// Runs the tracedrive binary with `args` in `cwd`; standard error goes to `errors`.
CommandResult runTracedrive(const std::vector<std::string>& args,
                            const std::filesystem::path& cwd = std::filesystem::current_path());

/// Whole contents of a file (empty when it cannot be read).
std::string readFile(const std::filesystem::path& path);
/// Replaces a file's contents.
void writeFile(const std::filesystem::path& path, const std::string& text);

/// The environment words that preload the test's renameat(2) stand-in into
/// a run: LD_PRELOAD names the library alone and LD_LIBRARY_PATH its
/// folder, since the loader splits LD_PRELOAD at spaces and colons and a
/// build folder may hold a space.
std::vector<std::string> renameShimEnvironment();

/// Has the runs this process starts end by a fault-class signal that another
/// process sends them (SEGV, BUS, FPE, ILL) as that signal: a sanitized
/// build's handlers would otherwise report it as a fault of the run's own
/// and end the run with SIGABRT. Changes nothing in other builds.
void leaveSentFaultsToRuns();

/// A fresh empty folder, removed when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  /// The folder.
  const std::filesystem::path& path() const { return path_; }
  /// A path inside the folder.
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

/// A number as gnucap prints it, with a scale letter: "2.4", "1.u", "12.5m".
double gnucapNumber(const std::string& text);

/// The table that gnucap -b prints for a `.print tran` line.
struct GnucapTable {
  std::vector<std::string> heads;           ///< the printed columns after #Time
  std::vector<double> times;                ///< the time of each row
  std::vector<std::vector<double>> values;  ///< each row's numbers, as many as it printed
};

/// The table in gnucap's output `log`: the rows after the "#Time" heading
/// that hold a time, each with the numbers it printed.
GnucapTable gnucapTable(const std::string& log);

/// True when `tool` is on PATH.
bool haveTool(const std::string& tool);

/// True when the CI environment variable is set (and not "0" or "false").
bool inCi();

}  // namespace tracedrive::testing

/// Inside a test: when `present` is false, fails under CI and skips
/// elsewhere, saying that `what` is missing and how to get it (`how`).
#define TRACEDRIVE_REQUIRE(present, what, how)               \
  do {                                                       \
    if (!(present)) {                                        \
      if (::tracedrive::testing::inCi()) {                   \
        FAIL() << (what) << " is missing (" << (how) << ")"; \
      } else {                                               \
        GTEST_SKIP() << (what) << " is missing; " << (how);  \
      }                                                      \
    }                                                        \
  } while (0)

/// Inside a test: when `tool` is missing from PATH, fails under CI and skips
/// elsewhere, naming the Debian package that brings it.
#define TRACEDRIVE_REQUIRE_TOOL(tool, package)                      \
  TRACEDRIVE_REQUIRE(::tracedrive::testing::haveTool(tool), (tool), \
                     std::string("install the Debian package ") + (package))
