// SPDX-License-Identifier: MIT
#include "capture/sample_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace tracedrive {
namespace {

using testing::TempDir;

// The i-th sample of channel c: distinct per channel and index, with times
// that are no round binary numbers.
Sample sampleOf(int c, std::uint64_t i) {
  return {static_cast<double>(i) * 1.1e-9 + c * 1e-3, static_cast<std::int32_t>(i * 7 + c) - 3};
}

std::vector<Sample> readAll(const SampleStore& store, int c) {
  std::vector<Sample> all;
  SampleCursor cursor = store.cursor(c);
  for (Sample s; cursor.next(s);) all.push_back(s);
  return all;
}

// Compares the bytes of time and value, so -0.0 and NaN payloads count too.
void expectSameSamples(const std::vector<Sample>& got, const std::vector<Sample>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(std::bit_cast<std::uint64_t>(got[i].time), std::bit_cast<std::uint64_t>(want[i].time))
        << "sample " << i;
    ASSERT_EQ(got[i].value, want[i].value) << "sample " << i;
  }
}

std::size_t entries(const std::filesystem::path& dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

TEST(SampleStore, KeepsEveryChannelInOrderWhateverTheBudget) {
  TempDir dir;
  // Blocks of 3 samples (48 bytes); the counts cross block edges.
  const std::vector<std::uint64_t> counts = {0, 1, 3, 4, 7, 100};
  struct Case {
    const char* name;
    std::size_t budget;
    std::uint64_t spilled;  // samples that went to the spill files
  } cases[] = {
      // Everything in memory.
      {"large", 1 << 20, 0},
      // Only the blocks being filled: every other full block spills,
      // 0 + 0 + 0 + 3 + 6 + 99.
      {"none", 0, 108},
      // 10 blocks: 5 tails, then the first 5 full blocks to fill (one of
      // channel 3, two each of channels 4 and 5, appending round-robin).
      {"some", 10 * 48, 108 - 15},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    SampleStore store(6, {k.budget, 3, dir.path().string()});
    for (std::uint64_t i = 0; i < 100; ++i) {
      for (int c = 0; c < 6; ++c) {
        if (i < counts[static_cast<std::size_t>(c)]) store.append(c, sampleOf(c, i));
      }
    }
    EXPECT_FALSE(store.failed());
    EXPECT_EQ(store.spilledSamples(), k.spilled);
    EXPECT_LE(store.memoryBytes(), std::max<std::size_t>(k.budget, 5 * 48));
    for (int c = 0; c < 6; ++c) {
      SCOPED_TRACE("channel " + std::to_string(c));
      std::vector<Sample> want;
      for (std::uint64_t i = 0; i < counts[static_cast<std::size_t>(c)]; ++i) {
        want.push_back(sampleOf(c, i));
      }
      EXPECT_EQ(store.count(c), want.size());
      expectSameSamples(readAll(store, c), want);
      // A second cursor reads the same again.
      expectSameSamples(readAll(store, c), want);
    }
    // Spill files have no name.
    EXPECT_EQ(entries(dir.path()), 0u);
  }
}

TEST(SampleStore, SpilledSamplesComeBackByteForByte) {
  TempDir dir;
  const Sample odd[] = {{-0.0, 0},
                        {std::numeric_limits<double>::denorm_min(), -1},
                        {std::numeric_limits<double>::quiet_NaN(), INT32_MIN},
                        {-1e300, INT32_MAX},
                        {std::numeric_limits<double>::infinity(), 42},
                        {1.0 / 3.0, 1}};
  SampleStore spilling(1, {0, 2, dir.path().string()});
  SampleStore inMemory(1, {1 << 20, 2, dir.path().string()});
  std::vector<Sample> want;
  for (int round = 0; round < 5; ++round) {
    for (const Sample& s : odd) {
      spilling.append(0, s);
      inMemory.append(0, s);
      want.push_back(s);
    }
  }
  EXPECT_GT(spilling.spilledSamples(), 0u);
  EXPECT_EQ(inMemory.spilledSamples(), 0u);
  expectSameSamples(readAll(spilling, 0), want);
  expectSameSamples(readAll(inMemory, 0), want);
}

TEST(SampleStore, CursorsOfSeveralChannelsInterleave) {
  TempDir dir;
  // Everything past the tails spills; blocks of 4.
  SampleStore store(3, {0, 4, dir.path().string()});
  const std::uint64_t counts[] = {50, 23, 9};
  for (int c = 0; c < 3; ++c) {
    for (std::uint64_t i = 0; i < counts[c]; ++i) store.append(c, sampleOf(c, i));
  }
  SampleCursor cursors[] = {store.cursor(0), store.cursor(1), store.cursor(2)};
  std::uint64_t next[3] = {0, 0, 0};
  bool more = true;
  while (more) {
    more = false;
    // Channel c takes c + 1 steps per round, so reads cross buffers unevenly.
    for (int c = 0; c < 3; ++c) {
      for (int step = 0; step <= c; ++step) {
        Sample s;
        if (!cursors[c].next(s)) {
          EXPECT_EQ(next[c], counts[c]) << "channel " << c;
          continue;
        }
        more = true;
        Sample want = sampleOf(c, next[c]++);
        EXPECT_EQ(s.time, want.time) << "channel " << c << " sample " << next[c] - 1;
        EXPECT_EQ(s.value, want.value) << "channel " << c << " sample " << next[c] - 1;
      }
    }
  }
  EXPECT_FALSE(store.failed());
}

TEST(SampleStore, CopiedCursorGoesOnOnItsOwn) {
  TempDir dir;
  SampleStore store(1, {0, 4, dir.path().string()});
  for (std::uint64_t i = 0; i < 30; ++i) store.append(0, sampleOf(0, i));
  SampleCursor first = store.cursor(0);
  Sample s;
  // Into the second spilled block (the tail holds samples 28 and 29).
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(first.next(s));
  SampleCursor copy = first;
  std::vector<Sample> rest, restOfCopy;
  while (first.next(s)) rest.push_back(s);
  while (copy.next(s)) restOfCopy.push_back(s);
  std::vector<Sample> want;
  for (std::uint64_t i = 6; i < 30; ++i) want.push_back(sampleOf(0, i));
  expectSameSamples(rest, want);
  expectSameSamples(restOfCopy, want);
}

TEST(SampleStore, CursorOverARangeReadsIt) {
  const Sample samples[] = {{1.0, 1}, {2.0, 0}};
  SampleCursor cursor(samples, samples + 2);
  std::vector<Sample> got;
  for (Sample s; cursor.next(s);) got.push_back(s);
  expectSameSamples(got, {{1.0, 1}, {2.0, 0}});
}

TEST(SampleStore, ClearDropsSamplesFilesAndFailure) {
  TempDir dir;
  SampleStore store(2, {0, 2, (dir / "missing").string()});
  for (std::uint64_t i = 0; i < 10; ++i) store.append(1, sampleOf(1, i));
  ASSERT_TRUE(store.failed());
  store.clear();
  EXPECT_FALSE(store.failed());
  EXPECT_EQ(store.count(1), 0u);
  EXPECT_EQ(store.memoryBytes(), 0u);
  EXPECT_TRUE(readAll(store, 1).empty());

  // Under the budget nothing is spilled, so the missing folder is no fault.
  store.append(0, sampleOf(0, 0));
  store.append(0, sampleOf(0, 1));
  EXPECT_FALSE(store.failed());
  expectSameSamples(readAll(store, 0), {sampleOf(0, 0), sampleOf(0, 1)});
}

TEST(SampleStore, SpillFolderWhereNoFileCanBeMadeIsAFailure) {
  TempDir dir;
  testing::writeFile(dir / "file", "not a folder\n");
  const std::string folders[] = {(dir / "missing").string(), (dir / "file").string(),
                                 // Nobody, root included, creates files there.
                                 "/proc"};
  for (const std::string& folder : folders) {
    SCOPED_TRACE(folder);
    SampleStore store(2, {2 * 3 * sizeof(Sample), 3, folder});
    // Both tails fit the budget.
    for (std::uint64_t i = 0; i < 3; ++i) store.append(0, sampleOf(0, i));
    store.append(1, sampleOf(1, 0));
    EXPECT_FALSE(store.failed());
    // The fourth sample needs the first full block to leave memory.
    store.append(0, sampleOf(0, 3));
    EXPECT_TRUE(store.failed());
    EXPECT_EQ(store.folder(), folder);
  }
}

TEST(SampleStore, DefaultsAreTheBudgetAndTmpdir) {
  const char* saved = std::getenv("TMPDIR");
  std::string savedValue = saved ? saved : "";
  struct Case {
    const char* tmpdir;  // nullptr: unset
    const char* folder;
  } cases[] = {{nullptr, "/tmp"}, {"", "/tmp"}, {"/var/spill", "/var/spill"}};
  for (const Case& k : cases) {
    if (k.tmpdir) {
      setenv("TMPDIR", k.tmpdir, 1);
    } else {
      unsetenv("TMPDIR");
    }
    EXPECT_EQ(SampleStore(1).folder(), k.folder);
  }
  if (saved) {
    setenv("TMPDIR", savedValue.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  std::size_t before = setDefaultSampleBudget(96);
  EXPECT_EQ(before, kSampleBudget);
  EXPECT_EQ(defaultSampleBudget(), 96u);
  // 96 bytes: the tail and one full block of 3 samples stay; the next spills.
  TempDir dir;
  SampleLimits limits;
  limits.blockSamples = 3;
  limits.folder = dir.path().string();
  SampleStore store(1, limits);
  for (std::uint64_t i = 0; i < 10; ++i) store.append(0, sampleOf(0, i));
  EXPECT_EQ(store.spilledSamples(), 6u);
  setDefaultSampleBudget(before);
}

// Replaces every descriptor open on a file in `dir` by one that cannot be read.
int breakFilesIn(const std::filesystem::path& dir) {
  int broken = 0;
  int unreadable = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    std::string target = std::filesystem::read_symlink(e.path(), ec).string();
    if (ec || !target.starts_with(dir.string() + "/")) continue;
    ::dup2(unreadable, std::stoi(e.path().filename().string()));
    ++broken;
  }
  ::close(unreadable);
  return broken;
}

TEST(SampleStore, SpillThatCannotBeReadBackIsAFailure) {
  TempDir dir;
  SampleStore store(2, {0, 4, dir.path().string()});
  for (std::uint64_t i = 0; i < 20; ++i) {
    store.append(0, sampleOf(0, i));
    store.append(1, sampleOf(1, i));
  }
  SampleCursor cursor = store.cursor(0);
  Sample s;
  // The first spilled block is read into the cursor's buffer.
  ASSERT_TRUE(cursor.next(s));
  ASSERT_EQ(breakFilesIn(dir.path()), 2);
  int read = 1;
  while (cursor.next(s)) ++read;
  EXPECT_EQ(read, 4) << "only the buffered block";
  EXPECT_TRUE(store.failed());
  EXPECT_EQ(store.folder(), dir.path().string());
}

}  // namespace
}  // namespace tracedrive
