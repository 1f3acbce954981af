// Golden command-line tests: each folder under tests/golden holds a trace
// (input.vcd), the command-line arguments (args, one a line), and the
// console output and netlist the run must produce (expected.out,
// expected.cir). The run happens in a scratch folder so that the paths in
// the console text are the relative ones of the args file.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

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

  CommandResult result = runTracedrive(args, work.path());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, readFile(dir / "expected.out"));
  EXPECT_EQ(readFile(work / args[1]), readFile(dir / "expected.cir"));
}

INSTANTIATE_TEST_SUITE_P(Cases, Golden, ::testing::ValuesIn(goldenCases()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace tracedrive::testing
