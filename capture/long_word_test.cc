// SPDX-License-Identifier: MIT
// Words the reader does not hold whole: long vector values, words over the
// 16 MiB limit, and a leading byte order mark, at several block sizes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture/channel_binder.h"
#include "capture/vcd_reader.h"
#include "capture/word_syntax.h"
#include "io/byte_source.h"
#include "io/text_sink.h"

namespace tracedrive {
namespace {

// The channels of a run with the default pin count.
constexpr ChannelLayout kLayout{};

struct Read {
  std::string console;
  std::vector<std::vector<Sample>> samples;
};

Read readWith(const std::string& trace, std::size_t block, std::vector<ChannelName> names = {}) {
  Recording recording;
  ChannelBinder table{recording};
  table.nameChannels(std::move(names));
  StringSink console;
  MemorySource source(trace);
  EXPECT_TRUE(VcdReader(table, console, block).read(source).ok);
  Read r;
  r.console = console.text();
  for (int c = 0; c < kLayout.count(); ++c) {
    r.samples.emplace_back();
    SampleCursor cursor = recording.cursor(c);
    Sample s;
    while (cursor.next(s)) r.samples.back().push_back(s);
  }
  return r;
}

const char* const kWarning = "WARNING, words longer than 16777216 bytes are passed over\n";

TEST(ByteOrderMark, IsSkippedAtTheStartOnly) {
  struct Case {
    std::string start;
    bool timescaleRead;
  };
  const Case cases[] = {
      {"\xEF\xBB\xBF", true},
      {"", true},
      {"\xEF\xBB", false},                  // not a whole mark: part of the first word
      {" \xEF\xBB\xBF", false},             // not at the start: part of the first word
      {"\xEF\xBB\xBF\xEF\xBB\xBF", false},  // only one mark is skipped
  };
  for (const Case& c : cases) {
    const std::string trace = c.start + "$timescale 1 ns $end $var wire 1 ! d0id_a $end #5 1!";
    for (std::size_t block :
         {std::size_t{1}, std::size_t{2}, std::size_t{4}, VcdReader::kBlockSize}) {
      SCOPED_TRACE(testing::PrintToString(c.start) + " block " + std::to_string(block));
      Read r = readWith(trace, block);
      EXPECT_EQ(r.console.find("TIMESCALE == 1 [ns]\n") != std::string::npos, c.timescaleRead);
      ASSERT_EQ(r.samples[0].size(), 1u);
      EXPECT_DOUBLE_EQ(r.samples[0][0].time, c.timescaleRead ? 5e-9 : 5e-12);
    }
  }
}

TEST(ByteOrderMark, AloneOrCutIsAnEmptyTrace) {
  for (const char* text : {"\xEF\xBB\xBF", "\xEF", "\xEF\xBB"}) {
    Read r = readWith(text, 1);
    EXPECT_EQ(r.console, "") << text;
  }
}

TEST(LongWords, LimitIsSixteenMebibytesExactly) {
  for (std::size_t extra : {0, 1}) {
    // A word that could be a change of d0id_a's code, and a time stamp.
    const std::string trace = "$var wire 1 ! d0id_a $end #1 1" +
                              std::string(vcd::kLongWord - 1 + extra, '!') + " #" +
                              std::string(vcd::kLongWord - 1 + extra, '9') + " 1! #2 0!";
    for (std::size_t block : {std::size_t{1000}, VcdReader::kBlockSize, std::size_t{64} << 20}) {
      SCOPED_TRACE("extra " + std::to_string(extra) + " block " + std::to_string(block));
      Read r = readWith(trace, block);
      std::size_t warnings = 0;
      for (std::size_t at = r.console.find(kWarning); at != std::string::npos;
           at = r.console.find(kWarning, at + 1)) {
        ++warnings;
      }
      EXPECT_EQ(warnings, extra);
      // The long stamp overflows: the time stays 1 ps either way.
      ASSERT_EQ(r.samples[0].size(), 2u);
      EXPECT_EQ(r.samples[0][0].value, 1);
      EXPECT_DOUBLE_EQ(r.samples[0][0].time, 1e-12);
      EXPECT_EQ(r.samples[0][1].value, 0);
      EXPECT_DOUBLE_EQ(r.samples[0][1].time, 2e-12);
    }
  }
}

TEST(LongWords, PassedOverWordIsNotThere) {
  // The long word after a vector is passed over, so the next word is the
  // vector's identifier.
  const std::string trace =
      "$var wire 4 ! d0id_a $end #1 b101 " + std::string(vcd::kLongWord + 5, 'q') + " ! #2 b1 !";
  Read r = readWith(trace, VcdReader::kBlockSize);
  ASSERT_EQ(r.samples[0].size(), 2u);
  EXPECT_EQ(r.samples[0][0].value, 5);
  EXPECT_EQ(r.samples[0][1].value, 1);
}

TEST(LongWords, VectorValueKeepsItsLastDigitsAtAnyBlockSize) {
  // 5000 digits: a 1 at place 4000 and at place 40, the last 32 read -3.
  std::string digits(5000, '0');
  digits[5000 - 1 - 4000] = '1';
  digits[5000 - 1 - 40] = '1';
  for (std::size_t i = 5000 - 32; i < 5000; ++i) digits[i] = '1';
  digits[4998] = '0';
  const std::string trace = "$var wire 5000 ! wide $end $var reg 1 \" d1id_x $end #1 b" + digits +
                            " ! b" + std::string(6000, 'x') + " ! 1\"";
  for (std::size_t block :
       {std::size_t{3}, std::size_t{7}, std::size_t{100}, VcdReader::kBlockSize}) {
    SCOPED_TRACE("block " + std::to_string(block));
    Read r = readWith(trace, block,
                      {{0, *parseSignalName("wide[4000]")},
                       {1, *parseSignalName("wide[40]")},
                       {2, *parseSignalName("wide[3999]")},
                       {kLayout.state(), *parseSignalName("wide")}});
    auto values = [&](int c) {
      std::vector<int> v;
      for (const Sample& s : r.samples[c]) v.push_back(s.value);
      return v;
    };
    EXPECT_EQ(values(0), (std::vector<int>{1, 0}));
    EXPECT_EQ(values(1), (std::vector<int>{1, 0}));
    EXPECT_EQ(values(2), (std::vector<int>{0}));
    EXPECT_EQ(values(kLayout.state()), (std::vector<int>{-3, 0}));
  }
}

}  // namespace
}  // namespace tracedrive
