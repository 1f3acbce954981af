// SPDX-License-Identifier: MIT
// The output file's steps: open, write, finish, then commit or give up.

#include "io/output_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "tests/test_support.h"

namespace tracedrive::testing {
namespace {

namespace fs = std::filesystem;

std::set<std::string> listing(const fs::path& dir) {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// Files replace their paths only on commit, so a run can finish every file
// before it puts any in place; one given up leaves its path as it was.
TEST(OutputFileSteps, NothingChangesBeforeCommit) {
  TempDir work;
  writeFile(work / "a.txt", "old a\n");
  OutputFile a, b, c;
  ASSERT_TRUE(a.open((work / "a.txt").string()));
  ASSERT_TRUE(b.open((work / "b.txt").string()));
  ASSERT_TRUE(c.open((work / "c.txt").string()));
  a.sink().put("new a\n");
  b.sink().put("new b\n");
  c.sink().put("new c\n");
  EXPECT_TRUE(a.finish());
  EXPECT_TRUE(b.finish());
  EXPECT_EQ(readFile(work / "a.txt"), "old a\n");
  EXPECT_FALSE(fs::exists(work / "b.txt"));
  EXPECT_EQ(listing(work.path()).size(), 4u);  // a.txt and three temporaries
  c.discard();
  EXPECT_TRUE(a.commit());
  EXPECT_TRUE(b.commit());
  EXPECT_EQ(listing(work.path()), (std::set<std::string>{"a.txt", "b.txt"}));
  EXPECT_EQ(readFile(work / "a.txt"), "new a\n");
  EXPECT_EQ(readFile(work / "b.txt"), "new b\n");
  {
    OutputFile dropped;
    ASSERT_TRUE(dropped.open((work / "a.txt").string()));
    dropped.sink().put("never\n");
    ASSERT_TRUE(dropped.finish());
  }
  EXPECT_EQ(readFile(work / "a.txt"), "new a\n");
  EXPECT_EQ(listing(work.path()), (std::set<std::string>{"a.txt", "b.txt"}));
}

}  // namespace
}  // namespace tracedrive::testing
