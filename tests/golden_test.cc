// SPDX-License-Identifier: MIT
// Golden command-line tests: each folder under tests/golden holds a trace
// (input.vcd), the command-line arguments (args, one a line), the console
// output and the file at the second argument's path the run must leave
// (expected.out, expected.cir), and, when the run must fail, its exit status
// (status; 0 when there is none). Nothing may go to standard error. The run
// happens in a scratch folder so that the paths in the console text are the
// relative ones of the args file.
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

class Golden : public ::testing::TestWithParam<std::string> {};

TEST_P(Golden, ConsoleAndNetlist) {
  std::filesystem::path dir = sourceDir() / "tests" / "golden" / GetParam();
  TempDir work;
  std::filesystem::copy_file(dir / "input.vcd", work / "input.vcd");
  std::vector<std::string> args;
  std::istringstream lines(readFile(dir / "args"));
  for (std::string line; std::getline(lines, line);) args.push_back(line);
  ASSERT_GE(args.size(), 2u);

  int status = 0;
  if (std::filesystem::exists(dir / "status")) status = std::stoi(readFile(dir / "status"));

  CommandResult result = runTracedrive(args, work.path());
  EXPECT_EQ(result.status, status);
  EXPECT_EQ(result.errors, "");
  EXPECT_EQ(result.output, readFile(dir / "expected.out"));
  EXPECT_EQ(readFile(work / args[1]), readFile(dir / "expected.cir"));
}

INSTANTIATE_TEST_SUITE_P(Cases, Golden, ::testing::ValuesIn(goldenCases()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace tracedrive::testing
