// SPDX-License-Identifier: MIT
// Golden command-line tests: each folder under tests/golden holds a trace
// (input.vcd), the command-line arguments (args, one a line), the console
// output (expected.out), what goes to standard error (expected.err; nothing
// when there is none), every file the run must leave beside the trace
// (expected.NAME for the file NAME: expected.out.cir for out.cir, and the
// data files of the event form), and, when the run must fail, its exit
// status (status; 0 when there is none), and one line on what the case is
// for (why). The run leaves no other file. The
// run happens in a scratch folder so
// that the paths in the console text are the relative ones of the args file;
// where a file names the scratch folder itself (the event form names its
// data files by their full path), the expected text says @WORK@.
//
// The expected files are written by hand, never copied from a run.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace tracedrive::testing {
namespace {

std::vector<std::string> goldenCases() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(sourceDir() / "tests" / "golden")) {
    if (entry.is_directory()) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// `text` with every mention of the folder `work` written @WORK@.
std::string placed(std::string text, const std::string& work) {
  for (std::size_t at = 0; (at = text.find(work, at)) != std::string::npos;) {
    text.replace(at, work.size(), "@WORK@");
  }
  return text;
}

class Golden : public ::testing::TestWithParam<std::string> {};

TEST_P(Golden, ConsoleAndEveryFile) {
  namespace fs = std::filesystem;
  const fs::path dir = sourceDir() / "tests" / "golden" / GetParam();
  TempDir work;
  fs::copy_file(dir / "input.vcd", work / "input.vcd");
  std::vector<std::string> args;
  std::istringstream lines(readFile(dir / "args"));
  for (std::string line; std::getline(lines, line);) args.push_back(line);
  ASSERT_GE(args.size(), 2u);

  // The netlist's expected file is named after it, like every other.
  ASSERT_FALSE(fs::exists(dir / "expected.cir") && args[1] != "cir")
      << "expected.cir holds no file of the run: name it expected." << args[1];

  int status = 0;
  if (fs::exists(dir / "status")) status = std::stoi(readFile(dir / "status"));

  // The files the run must leave: the trace, and NAME for each expected.NAME.
  std::vector<std::string> expected = {"input.vcd"};
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("expected.") && name != "expected.out" && name != "expected.err" &&
        name != "expected.input.vcd") {
      expected.push_back(name.substr(9));
    }
  }
  std::sort(expected.begin(), expected.end());
  // The trace itself is only named where the run is asked to write over it.
  const fs::path trace =
      fs::exists(dir / "expected.input.vcd") ? dir / "expected.input.vcd" : dir / "input.vcd";

  CommandResult result = runTracedrive(args, work.path());
  EXPECT_EQ(result.status, status);
  // Standard error holds what expected.err says, or nothing.
  EXPECT_EQ(result.errors, fs::exists(dir / "expected.err") ? readFile(dir / "expected.err") : "");
  const std::string folder = work.path().string();
  EXPECT_EQ(placed(result.output, folder), readFile(dir / "expected.out"));
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(work.path())) {
    left.push_back(entry.path().filename().string());
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, expected);
  for (const std::string& name : expected) {
    const fs::path want = name == "input.vcd" ? trace : dir / ("expected." + name);
    EXPECT_EQ(placed(readFile(work / name), folder), readFile(want)) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Golden, ::testing::ValuesIn(goldenCases()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace tracedrive::testing
