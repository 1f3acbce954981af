// SPDX-License-Identifier: MIT
// The output file's steps: open, write, finish, then commit or give up.

#include "io/output_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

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

// A file put in its folder under another name is still given up until it
// is kept: a discard removes it again, unless that name was there before,
// whose old bytes are gone. The bytes are hashed on the way (FNV-1a, 64 bits).
TEST(OutputFileSteps, PlacedUnderANameUntilKept) {
  TempDir work;
  writeFile(work / "there.txt", "old\n");
  OutputFile a, b, c;
  ASSERT_TRUE(a.openBeside((work / "a.txt").string(), true));
  ASSERT_TRUE(b.openBeside((work / "there.txt").string()));
  ASSERT_TRUE(c.openBeside((work / "c.txt").string()));
  EXPECT_EQ(readFile(work / "there.txt"), "old\n");
  a.sink().put("abc");
  b.sink().put("b\n");
  c.sink().put("c\n");
  EXPECT_TRUE(a.place("new.txt"));
  EXPECT_TRUE(b.place("there.txt"));
  EXPECT_TRUE(c.place("kept.txt"));
  EXPECT_EQ(a.contentHash(), 0xe71fa2190541574bull);
  EXPECT_EQ(listing(work.path()), (std::set<std::string>{"kept.txt", "new.txt", "there.txt"}));
  c.keep();
  a.discard();
  b.discard();
  c.discard();
  EXPECT_EQ(listing(work.path()), (std::set<std::string>{"kept.txt", "there.txt"}));
  EXPECT_EQ(readFile(work / "there.txt"), "b\n");
  EXPECT_EQ(readFile(work / "kept.txt"), "c\n");
}

// The temporary lives in the folder it was made in: moved away, the folder
// takes neither the file nor a leftover temporary, and its old path gets none.
TEST(OutputFileSteps, AMovedFolderKeepsNothing) {
  TempDir work;
  fs::create_directory(work / "d");
  OutputFile file;
  ASSERT_TRUE(file.open((work / "d" / "out.txt").string()));
  file.sink().put("new\n");
  fs::rename(work / "d", work / "moved");
  fs::create_directory(work / "d");
  EXPECT_FALSE(file.commit());
  EXPECT_TRUE(listing(work / "moved").empty());
  EXPECT_TRUE(listing(work / "d").empty());
}

// The process that made a temporary is read back from its name, and a
// temporary's name is told from any other.
TEST(OutputFileSteps, TheProcessOfATemporary) {
  const struct {
    const char* name;
    long pid;
  } cases[] = {
      {".o.cir.tracedrive-1234-9f3a", 1234}, {".a.tracedrive-b.tracedrive-7-0", 7},
      {"o.cir.tracedrive-1234-9f3a", 0},   // not hidden
      {".tracedrive-1234-9f3a", 0},        // no name before the mark
      {".o.cir.tracedrive--9f3a", 0},      // no process
      {".o.cir.tracedrive-12a4-9f3a", 0},  // not a number
      {".o.cir.tracedrive-1234-", 0},      // nothing after it
      {".o.cir.tracedrive-1234-9F3A", 0},  // not the digits written
      {".o.cir.tracedrive-1234567890-1", 0}, {".o.cir", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(temporaryOwner(c.name), c.pid) << c.name;
  // One that this process makes now.
  TempDir work;
  OutputFile file;
  ASSERT_TRUE(file.open((work / "out.txt").string()));
  const std::set<std::string> names = listing(work.path());
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(temporaryOwner(*names.begin()), static_cast<long>(getpid()));
}

}  // namespace
}  // namespace tracedrive::testing
