// SPDX-License-Identifier: MIT
// Every input kept in fuzz/regressions (the fuzzers' findings and seeds)
// goes through both VCD fuzz targets again, and every one kept in
// fuzz/fst_regressions through the FST target, and every one in
// fuzz/raw_regressions through the result reader's, built with the replay main:
// each broken promise of a target aborts it.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/test_support.h"

namespace tracedrive::testing {
namespace {

namespace fs = std::filesystem;

std::size_t regressionCount() {
  std::size_t n = 0;
  for (const auto& entry : fs::directory_iterator(sourceDir() / "fuzz" / "regressions")) {
    n += entry.is_regular_file() ? 1 : 0;
  }
  return n;
}

class FuzzReplay : public ::testing::TestWithParam<const char*> {};

TEST_P(FuzzReplay, KeptInputsKeepEveryPromise) {
  const std::size_t kept = regressionCount();
  ASSERT_GT(kept, 0u);
  TempDir dir;
  CommandResult r =
      runCommand({GetParam(), (sourceDir() / "fuzz" / "regressions").string()}, dir.path(), true);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "replayed " + std::to_string(kept) + " inputs\n");
}

INSTANTIATE_TEST_SUITE_P(, FuzzReplay,
                         ::testing::Values(TRACEDRIVE_CONVERT_FUZZER, TRACEDRIVE_READ_FUZZER),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return fs::path(info.param).filename().string() == "read_fuzzer_replay"
                                      ? std::string("read")
                                      : std::string("convert");
                         });

// The FST target keeps FST files of its own: its seeds (whole, cut and
// gzip-wrapped traces) and findings.
TEST(FuzzReplayFst, KeptInputsKeepEveryPromise) {
  const fs::path kept = sourceDir() / "fuzz" / "fst_regressions";
  std::size_t n = 0;
  for (const auto& entry : fs::directory_iterator(kept)) n += entry.is_regular_file() ? 1 : 0;
  ASSERT_GT(n, 0u);
  TempDir dir;
  CommandResult r = runCommand({TRACEDRIVE_FST_FUZZER, kept.string()}, dir.path(), true);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "replayed " + std::to_string(n) + " inputs\n");
}

// The result reader's target keeps raw files of its own: its seeds (both
// forms, whole and cut, with the faults it names) and findings.
TEST(FuzzReplayRaw, KeptInputsKeepEveryPromise) {
  const fs::path kept = sourceDir() / "fuzz" / "raw_regressions";
  std::size_t n = 0;
  for (const auto& entry : fs::directory_iterator(kept)) n += entry.is_regular_file() ? 1 : 0;
  ASSERT_GT(n, 0u);
  TempDir dir;
  CommandResult r = runCommand({TRACEDRIVE_RAW_FUZZER, kept.string()}, dir.path(), true);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "replayed " + std::to_string(n) + " inputs\n");
}

// A broken promise is a failed replay, not a silent one.
TEST(FuzzReplayMain, AnUnreadableInputFails) {
  TempDir dir;
  CommandResult r =
      runCommand({TRACEDRIVE_READ_FUZZER, (dir / "missing").string()}, dir.path(), true);
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.output.find("cannot read"), std::string::npos) << r.output;
}

}  // namespace
}  // namespace tracedrive::testing
