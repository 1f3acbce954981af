#pragma once

// Helpers shared by the tests that run the tracedrive binary and real tools.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "io/byte_source.h"

namespace tracedrive::testing {

/// Path of the tracedrive binary under test.
std::filesystem::path binaryPath();
/// Root of the source tree (for fixtures under tests/ and examples/).
std::filesystem::path sourceDir();

/// Output and exit status of a finished command.
struct CommandResult {
  int status = -1;     ///< exit status, or -1 when the command did not exit normally
  std::string output;  ///< standard output (and standard error when merged)
};

/// Runs `argv` (argv[0] searched on PATH) in `cwd` with no input; captures
/// standard output, and standard error too when `mergeStderr` is set.
CommandResult runCommand(const std::vector<std::string>& argv,
                         const std::filesystem::path& cwd = std::filesystem::current_path(),
                         bool mergeStderr = false);

/// Runs the tracedrive binary with `args` in `cwd`; standard error is not captured.
CommandResult runTracedrive(const std::vector<std::string>& args,
                            const std::filesystem::path& cwd = std::filesystem::current_path());

/// Whole contents of a file (empty when it cannot be read).
std::string readFile(const std::filesystem::path& path);
/// Replaces a file's contents.
void writeFile(const std::filesystem::path& path, const std::string& text);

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

// Hands out its data in small pieces of varying size (1 to 23 bytes), so
// that words straddle the reader's blocks.
class PieceSource final : public ByteSource {
 public:
  /// A source over `data` (which must outlive it), whose first piece is `first` bytes.
  PieceSource(std::string_view data, std::size_t first) : data_(data), step_(first) {}
  std::ptrdiff_t read(char* out, std::size_t n) override;

 private:
  std::string_view data_;
  std::size_t step_;
};

/// True when `tool` is on PATH.
bool haveTool(const std::string& tool);

/// True when the CI environment variable is set (and not "0" or "false").
bool inCi();

}  // namespace tracedrive::testing

/// Inside a test: when `tool` is missing, fails under CI and skips elsewhere,
/// naming the Debian package that brings it.
#define TRACEDRIVE_REQUIRE_TOOL(tool, package)                                              \
  do {                                                                                      \
    if (!::tracedrive::testing::haveTool(tool)) {                                           \
      if (::tracedrive::testing::inCi()) {                                                  \
        FAIL() << (tool) << " is missing (install the Debian package " << (package) << ")"; \
      } else {                                                                              \
        GTEST_SKIP() << (tool) << " is missing; install the Debian package " << (package);  \
      }                                                                                     \
    }                                                                                       \
  } while (0)
