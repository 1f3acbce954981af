// SPDX-License-Identifier: MIT
#include "capture/vcd_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/test_support.h"

namespace tracedrive {
namespace {

// The channels of a run with the default pin count.
constexpr ChannelLayout kLayout{};

// What one read leaves behind for the checks. The binder is built on the recording, so the
// recording has to stay declared first: members are initialized in the order of their declaration.
struct Reading {
  Recording recording;
  ChannelBinder table{recording};
  std::string console;
  ReadResult result;
};

// Runs one read with a reader that lives just for that statement, while the binder and the
// recording stay in the Reading for the checks. The sink is local too, so its text is copied into
// the Reading before the function returns. A block size passed here reaches the scanner through
// the reader's constructor.
void readInto(Reading& r, ByteSource& source, std::size_t blockSize = VcdReader::kBlockSize) {
  StringSink console;
  r.result = VcdReader(r.table, console, blockSize).read(source);
  r.console = console.text();
}

void readText(Reading& r, std::string_view text, std::size_t blockSize = VcdReader::kBlockSize) {
  MemorySource source(text);
  readInto(r, source, blockSize);
}

// What one bound channel must hold after the read: the identifier code it is bound to, and its
// samples in the order they were recorded. An empty sample list means that the channel is bound
// but saw no change, which differs from a channel that is not listed at all.
struct Expected {
  int channel;
  std::string code;
  std::vector<Sample> samples;
};

// One row of the table that the parameterized tests share. The name also becomes part of the
// test's name, so it has to be unique and made of letters, digits or underscores.
struct ReaderCase {
  const char* name;
  std::string input;
  std::vector<Expected> channels;  // every channel not listed stays unbound and empty
  double curTime;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in its
// messages, where it would otherwise dump the bytes of the struct.
void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }

// Codes of several letters, runs of blanks between words, a bit range as a word of its own, and
// prose with digits inside $comment. The values under $dumpvars come before the first time stamp
// and so belong to time 0, while #100 at 1 ps gives 100 / 1e12 seconds.
const std::string kSystemC =
    "$timescale\n     1 ps\n$end\n\n$scope module SystemC $end\n"
    "$var wire    1  aaaaa  d0id_q       $end\n"
    "$var wire   32  aaaae  app_stateid [31:0]  $end\n"
    "$upscope $end\n$enddefinitions  $end\n\n"
    "$comment\nAll initial values are dumped below at time 0 sec = 0 timescale units.\n$end\n\n"
    "$dumpvars\n0aaaaa\nb0 aaaae\n$end\n\n#100\n1aaaaa\nb1 aaaae\n";

// Expected times are compared exactly. That works because the reader multiplies the stamp by the
// timescale number and divides by a power of ten, both exact for these small stamps, so the one
// rounded division gives the double nearest to the true time. A literal such as 5e-12 is rounded
// the same way and equals 5 / 1e12 bit for bit.
std::vector<ReaderCase> readerCases() {
  // Binds channels 0 and 1. A case that starts from these declarations must list both channels,
  // channel 1 with no samples where it sees no change, because a channel left out of the list is
  // required to be unbound.
  const std::string pins = "$var wire 1 ! d0id_q $end\n$var wire 8 \" d1id_bus [7:0] $end\n";
  // In TimeStampForms, #100abc reads as 100, and a stamp without leading digits keeps the time
  // before it. The 25-digit number and 18446744073709551616 do not fit 64 bits and keep the
  // earlier time too, while leading zeros do no harm and 18446744073709551615 is still taken. In
  // VectorValues the 33-digit vector loses its top digit, as the value holds the last 32, which
  // read as INT32_MIN + 3. In IgnoredValuesAndRealChanges the word 1! after R2 is the real value's
  // identifier, so it records nothing.
  return {
      {"SystemcLayout",
       kSystemC,
       {{0, "aaaaa", {{0.0, 0}, {100 / 1e12, 1}}}, {16, "aaaae", {{0.0, 0}, {100 / 1e12, 1}}}},
       100 / 1e12},
      {"VerilatorIndentedCodes",
       " $timescale 1ps $end\n $scope module top $end\n"
       "  $var wire  1 # d2id_q $end\n  $var wire  1 $ d3id_q $end\n"
       "  $var wire  1 0 d4id_q $end\n  $var wire  1 b d5id_q $end\n"
       " $upscope $end\n $enddefinitions $end\n"
       "#0\n0#\n0$\n00\n0b\n#5\n1#\n1$\n10\n1b\nb1 b\n",
       {{2, "#", {{0.0, 0}, {5e-12, 1}}},
        {3, "$", {{0.0, 0}, {5e-12, 1}}},
        {4, "0", {{0.0, 0}, {5e-12, 1}}},
        {5, "b", {{0.0, 0}, {5e-12, 1}, {5e-12, 1}}}},
       5e-12},
      {"WeakLevelsReadAsOneAndZero",
       pins + "#1 H! b1H0L \" #2 l! bhl \" #3 L! h! bHHHHHHHH \" #4 x! z! bLLLLLLLL \"",
       {{0, "!", {{1e-12, 1}, {2e-12, 0}, {3e-12, 0}, {3e-12, 1}}},
        {1, "\"", {{1e-12, 12}, {2e-12, 2}, {3e-12, 255}, {4e-12, 0}}}},
       4e-12},
      {"CompactItemsShareALine",
       pins + "#100 1! b101 \" #200 0! B11 \"",
       {{0, "!", {{1e-10, 1}, {2e-10, 0}}}, {1, "\"", {{1e-10, 5}, {2e-10, 3}}}},
       2e-10},
      {"CrlfAndNoFinalLineBreak",
       "$var wire 1 ! d0id_q $end\r\n#7\r\n1!\r\n#8\r\n0!",
       {{0, "!", {{7e-12, 1}, {8e-12, 0}}}},
       8e-12},
      {"TimescaleNanoseconds",
       "$timescale 1 ns $end " + pins + "#3 1!",
       {{0, "!", {{3.0 * 1 / 1e9, 1}}}, {1, "\"", {}}},
       3.0 / 1e9},
      {"TimescaleTenPicoseconds",
       "$timescale\n 10ps\n$end " + pins + "#3 1!",
       {{0, "!", {{3.0 * 10 / 1e12, 1}}}, {1, "\"", {}}},
       3.0 * 10 / 1e12},
      {"TimescaleHundredFemtoseconds",
       "$timescale 100fs $end " + pins + "#3 1!",
       {{0, "!", {{3.0 * 100 / 1e15, 1}}}, {1, "\"", {}}},
       3.0 * 100 / 1e15},
      {"TimescaleSecondsMillisMicros",
       "$timescale 1 s $end " + pins + "#3 1! $timescale 1 ms $end #3 0! $timescale 1us $end #3 1!",
       {{0, "!", {{3.0, 1}, {3.0 / 1e3, 0}, {3.0 / 1e6, 1}}}, {1, "\"", {}}},
       3.0 / 1e6},
      {"UnknownTimescaleReadsPicoseconds",
       "$timescale 1 ns $end $timescale 1 xs $end " + pins + "#3 1!",
       {{0, "!", {{3.0 / 1e12, 1}}}, {1, "\"", {}}},
       3.0 / 1e12},
      {"TimeStampForms",
       pins + "#100abc 1! # 0! #-5 1! #abc 0! #1234567890123456789012345 1! "
              "#0000000000000000000000008 0! #18446744073709551615 1! #18446744073709551616 0!",
       {{0,
         "!",
         {{1e-10, 1},
          {1e-10, 0},
          {1e-10, 1},
          {1e-10, 0},
          {1e-10, 1},
          {8e-12, 0},
          {18446744073709551615.0 / 1e12, 1},
          {18446744073709551615.0 / 1e12, 0}}},
        {1, "\"", {}}},
       18446744073709551615.0 / 1e12},
      {"VectorValues",
       pins + "b1010 \" bx1 \" bzzzz \" b10000000000000000000000000000000 \" "
              "b110000000000000000000000000000011 \" b \"",
       {{0, "!", {}},
        {1,
         "\"",
         {{0.0, 10}, {0.0, 1}, {0.0, 0}, {0.0, INT32_MIN}, {0.0, INT32_MIN + 3}, {0.0, 0}}}},
       0.0},
      {"IgnoredValuesAndRealChanges",
       pins + "x! z! X! Z! U! r1.5 ! R2 1! 1",
       {{0, "!", {}}, {1, "\"", {}}},
       0.0},
      {"SkippedSectionsHideChanges",
       pins + "$comment #5 1! b1 \" $end $date 1! $end $version 1! $end $unknown 1! $end 0!",
       {{0, "!", {{0.0, 0}}}, {1, "\"", {}}},
       0.0},
      {"DumpSectionsAreRead",
       pins + "$dumpvars 1! $end $dumpall 0! $end $dumpoff 1! $end $dumpon 0! $end",
       {{0, "!", {{0.0, 1}, {0.0, 0}, {0.0, 1}, {0.0, 0}}}, {1, "\"", {}}},
       0.0},
      {"DeclarationWithoutEndStopsAtNextKeyword",
       "$var wire 1 ! d0id_q $var wire 1 % d2id_q [0:0] junk $upscope $end 1! 1%",
       {{0, "!", {{0.0, 1}}}, {2, "%", {{0.0, 1}}}},
       0.0},
      {"OnlyWiresBindAndCodesMatchExactly",
       "$var reg 1 ! d0id_q $end $var wire 1 a d1id_q $end $var wire 1 ab d2id_q $end "
       "$var wire 1 abcdefghijklmnopqrstuvwxyz0123456789 d3id_q $end "
       "1! 1a 1ab 1abc 1abcdefghijklmnopqrstuvwxyz0123456789",
       {{1, "a", {{0.0, 1}}},
        {2, "ab", {{0.0, 1}}},
        {3, "abcdefghijklmnopqrstuvwxyz0123456789", {{0.0, 1}}}},
       0.0},
      {"CutInsideDeclarationStillBinds", "$var wire 1 ! d0id_q", {{0, "!", {}}}, 0.0},
      {"EmptyInput", "", {}, 0.0},
  };
}

// Walks over every channel of the layout and not just the listed ones, so that a binding or a
// sample on the wrong channel fails as well. It returns void because ASSERT_EQ may be used only in
// such a function.
void checkChannels(const Reading& r, const ReaderCase& k) {
  for (int c = 0; c < kLayout.count(); ++c) {
    const Expected* want = nullptr;
    for (const Expected& e : k.channels) {
      if (e.channel == c) want = &e;
    }
    SCOPED_TRACE("channel " + std::to_string(c));
    // Without an entry for this channel, both the binding and the samples must be absent.
    if (!want) {
      EXPECT_FALSE(r.table.bound(c));
      EXPECT_TRUE(r.recording.samples(c).empty());
      continue;
    }
    EXPECT_EQ(r.table.code(c), want->code);
    const std::vector<Sample>& got = r.recording.samples(c);
    // The loop below indexes both lists by the same i, so their sizes must agree first. A mismatch
    // leaves this function at once, and the channels after this one and the final time are then
    // not checked.
    ASSERT_EQ(got.size(), want->samples.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].time, want->samples[i].time) << "sample " << i;
      EXPECT_EQ(got[i].value, want->samples[i].value) << "sample " << i;
    }
  }
  // The end time is checked apart from the samples, since a time stamp with no recorded change
  // after it moves the time but leaves no sample.
  EXPECT_EQ(r.result.curTime, k.curTime);
  EXPECT_TRUE(r.result.ok);
}

// Holds no state of its own; each test below runs once for each row of readerCases().
class ReaderTable : public ::testing::TestWithParam<ReaderCase> {};

// The baseline run: the default block of 1 MiB is larger than any input of the table, so the
// buffer never has to grow here.
TEST_P(ReaderTable, ChannelContents) {
  Reading r;
  readText(r, GetParam().input);
  checkChannels(r, GetParam());
}

// The block size stays at the default and only the source differs from the baseline. The table
// lists no console text, so the console of a plain read of the same input serves as the expected
// one.
TEST_P(ReaderTable, SameResultWhenDataTrickles) {
  Reading whole, trickled;
  readText(whole, GetParam().input);
  testing::PieceSource source(GetParam().input, 1);
  readInto(trickled, source);
  checkChannels(trickled, GetParam());
  EXPECT_EQ(trickled.console, whole.console);
}

// Blocks of a few bytes: every word straddles one, and the block grows for
// the words longer than it.
TEST_P(ReaderTable, SameResultWithSmallBlocks) {
  Reading whole;
  readText(whole, GetParam().input);
  // With a block of 1 the buffer starts with room for one byte; as soon as that byte is held as an
  // unfinished word the room doubles to 2, then to 4 and so on. The odd sizes shift where words
  // are cut, and 64 equals the chunk the scanner takes its whitespace masks from.
  for (std::size_t block : {1u, 2u, 3u, 7u, 64u}) {
    SCOPED_TRACE("block of " + std::to_string(block));
    Reading small;
    readText(small, GetParam().input, block);
    checkChannels(small, GetParam());
    EXPECT_EQ(small.console, whole.console);
  }
}

INSTANTIATE_TEST_SUITE_P(Traces, ReaderTable, ::testing::ValuesIn(readerCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The words of $timescale are joined without blanks before they are split into a number and a
// unit. So 1.5 ns gives the number 1 and the unit .5ns, which is unknown. A number of 0, or one
// too large such as 99999999999, which shows as 0, brings the same warning even with a known unit.
// The end of the input closes the section just as $end does.
TEST(VcdReader, TimescaleLines) {
  struct Case {
    const char* input;
    const char* console;
  } cases[] = {
      {"$timescale\n     1 ps\n$end\n", "TIMESCALE == 1 [ps]\n"},
      {"$timescale 10ns $end", "TIMESCALE == 10 [ns]\n"},
      {"$timescale 100 fs $end", "TIMESCALE == 100 [fs]\n"},
      {"$timescale 1 xs $end",
       "TIMESCALE == 1 [xs]\nWARNING, unknown timescale unit, time stamps read as picoseconds\n"},
      {"$timescale 0 ns $end",
       "TIMESCALE == 0 [ns]\nWARNING, unknown timescale unit, time stamps read as picoseconds\n"},
      {"$timescale $end",
       "TIMESCALE == 0 []\nWARNING, unknown timescale unit, time stamps read as picoseconds\n"},
      {"$timescale 1 ps $scope module m $end $var wire 1 ! x $end",
       "TIMESCALE == 1 [ps]\n" /* ended by the next keyword, which is read as usual */},
      {"$timescale 1.5 ns $end",
       "TIMESCALE == 1 [.5ns]\nWARNING, unknown timescale unit, time stamps read as picoseconds\n"},
      {"$timescale 99999999999 ps $end",
       "TIMESCALE == 0 [ps]\nWARNING, unknown timescale unit, time stamps read as picoseconds\n"},
      {"$timescale 1 ps", "TIMESCALE == 1 [ps]\n"},
  };
  for (const Case& k : cases) {
    Reading r;
    readText(r, k.input);
    // substr() from position 0 cuts no more than there is, so output that is too short makes the
    // comparison fail instead of throwing.
    std::string console = r.console;
    // The last case's declaration adds compare lines; only the start matters there.
    EXPECT_EQ(console.substr(0, std::strlen(k.console)), k.console) << k.input;
    // The comparison above looks at the start of the text alone. Comparing the whole text also
    // fails on anything printed after the expected lines, such as a second warning.
    if (std::string_view(k.input).find("$var") == std::string_view::npos) {
      EXPECT_EQ(console, k.console) << k.input;
    }
  }
}

TEST(VcdReader, ShortDeclarationsAreOfferedWithEmptyWords) {
  Reading r;
  readText(r, "$var wire 1 $end $var wire $end $var $end $var wire 1 ! $end");
  // Three wire declarations are offered (17 compare lines each), the one
  // without a type is not; none binds.
  std::size_t lines = 0;
  // Each compare line ends in one line break, and this trace prints nothing else, so 3
  // declarations times 17 channels must give exactly 51 breaks.
  for (char c : r.console) lines += c == '\n';
  EXPECT_EQ(lines, 3u * kLayout.count());
  // The empty key comes from a declaration that ends before its code, the key ! from the one that
  // has a code but ends before its name. Missing words are thus offered as empty ones and hold
  // nothing over from the declaration before.
  EXPECT_NE(r.console.find("VAR compare [] to [d0id_], key=[]\n"), std::string::npos);
  EXPECT_NE(r.console.find("VAR compare [] to [d0id_], key=[!]\n"), std::string::npos);
  EXPECT_EQ(r.console.find("MATCH"), std::string::npos);
}

// Words and lines many blocks long, with a block of 64 bytes: a code, a
// comment made of one word, and a line of words that look like time stamps
// and changes inside that comment; what follows is read as usual.
TEST(VcdReader, WordsAndLinesLongerThanABlock) {
  constexpr std::size_t kBlock = 64;
  // 160 bytes, so the code crosses at least two block borders. While it is held as one unfinished
  // word the buffer doubles from 64 to 128 and then to 256 bytes.
  std::string code(kBlock * 5 / 2, 'k');
  code[100] = '\0';  // NUL bytes are ordinary word characters
  // Joining std::string objects keeps the NUL byte inside the code, where a C string would end at
  // it. The last change names the same code without its first letter; it must match no binding,
  // which is why channel 9 ends up with a single sample.
  std::string text = "$comment " + std::string(kBlock * 3, 'c') + " $end\n" + "$var wire 1 " +
                     code + " d9id_long $end\n#42\n1" + code + "\n1" + code.substr(1) + "\n";
  text += "$comment " + std::string(kBlock * 40, 'x');
  // About 70,000 bytes of words that would do harm if the reader forgot, at some block border,
  // that it is inside a comment: the time would move to 999, channel 9 would gain samples and
  // channel 2 would be bound.
  for (int i = 0; i < 200; ++i) text += " #999 1" + code + " b1 " + code + " $var wire 1 ! d2id_q";
  text += " $end\n$var wire 1 ! d0id_q $end\n#50\n1!\n";
  for (std::size_t block : {kBlock, VcdReader::kBlockSize}) {
    SCOPED_TRACE("block of " + std::to_string(block));
    Reading r;
    readText(r, text, block);
    EXPECT_EQ(r.table.code(9), code);
    ASSERT_EQ(r.recording.samples(9).size(), 1u);
    EXPECT_EQ(r.recording.samples(9)[0].time, 42 / 1e12);
    ASSERT_EQ(r.recording.samples(0).size(), 1u);
    EXPECT_EQ(r.recording.samples(0)[0].time, 50 / 1e12);
    EXPECT_FALSE(r.table.bound(2));
    EXPECT_EQ(r.result.curTime, 50 / 1e12);
  }
}

TEST(VcdReader, ReadErrorKeepsWhatCameBefore) {
  // Delivers its text on the first call and reports an error on the second. A negative count means
  // an error to the scanner, whereas 0 would mean the regular end of the input.
  class Failing final : public ByteSource {
   public:
    std::ptrdiff_t read(char* out, std::size_t n) override {
      if (done_) return -1;
      done_ = true;
      // The blank after 1! matters: it completes the last change. On an error the scanner returns
      // without handing out the word it still holds, so without the blank the change would be lost
      // and no sample recorded.
      std::string_view text = "$var wire 1 ! d0id_q $end #5 1! ";
      std::size_t count = std::min(n, text.size());
      std::memcpy(out, text.data(), count);
      return static_cast<std::ptrdiff_t>(count);
    }

   private:
    bool done_ = false;
  } source;
  Reading r;
  // The default block takes the whole text in one call. With a smaller one the rest of the text
  // would never be delivered, because the source fails from its second call on.
  readInto(r, source);
  EXPECT_FALSE(r.result.ok);
  EXPECT_EQ(r.recording.samples(0).size(), 1u);
}

}  // namespace
}  // namespace tracedrive

namespace tracedrive {
namespace {

// Channels told to record z take a scalar z, a vector of z digits only and a
// selected z digit as z samples; the others read the same trace as always.
TEST(VcdReader, ChannelsThatRecordZTakeZSamples) {
  // Vector digits run from the highest bit to the lowest, so in bz1zz bit 2 is 1 and bit 1 is z.
  // Channel 2 selects bit 1 and therefore sees z, although the vector as a whole is not all z.
  const std::string trace =
      "$var wire 1 ! d0id_a $end $var wire 1 ! d3id_b $end\n"
      "$var wire 4 \" d1id_v $end $var wire 4 \" d4id_w $end $var wire 4 # bus $end\n"
      "#1 1! b0101 \" b0010 #\n"
      "#2 z! bzzzz \" bz1zz #\n"
      "#3 Z! bZZ \" bz1zz #\n"
      "#4 0! b1 \" b0 #\n";
  struct Want {
    int channel;
    std::vector<Sample> samples;
  };
  // Scalars and whole vectors record z again at #3, but the selected bit of channel 2 does not,
  // since a bit select yields a sample just when its bit changes. Channel 3 does not record z and
  // skips the z scalars, and channel 4 takes the z digits as 0.
  const std::vector<Want> wants = {
      {0, {{1e-12, 1}, {2e-12, 0, true}, {3e-12, 0, true}, {4e-12, 0}}},
      {1, {{1e-12, 5}, {2e-12, 0, true}, {3e-12, 0, true}, {4e-12, 1}}},
      {2, {{1e-12, 1}, {2e-12, 0, true}, {4e-12, 0}}},
      {3, {{1e-12, 1}, {4e-12, 0}}},
      {4, {{1e-12, 5}, {2e-12, 0}, {3e-12, 0}, {4e-12, 1}}},
  };
  for (std::size_t block : {std::size_t{3}, VcdReader::kBlockSize}) {
    SCOPED_TRACE("block " + std::to_string(block));
    Recording recording;
    ChannelBinder binder(recording);
    // Channel 2 is bound by name, as bus does not fit the pattern of names like d0id_a that binds
    // the other channels. The result of parseSignalName() is dereferenced unchecked, which holds
    // as long as the literal is a valid signal name.
    binder.nameChannels({{2, *parseSignalName("bus[1]")}});
    for (int c : {0, 1, 2}) binder.recordZ(c);
    StringSink console;
    MemorySource source(trace);
    ASSERT_TRUE(VcdReader(binder, console, block).read(source).ok);
    // The change happens at 2e-12 seconds, which six decimals show as 0.000000.
    EXPECT_NE(console.text().find("\nD0 ****>>> at Time=0.000000 val=z\n"), std::string::npos);
    for (const Want& w : wants) {
      SCOPED_TRACE("channel " + std::to_string(w.channel));
      const std::vector<Sample> got = recording.samples(w.channel);
      ASSERT_EQ(got.size(), w.samples.size());
      for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].time, w.samples[i].time) << i;
        EXPECT_EQ(got[i].value, w.samples[i].value) << i;
        // The flag has to be compared as well: a z sample carries the value 0 and would otherwise
        // look like an ordinary 0.
        EXPECT_EQ(got[i].z, w.samples[i].z) << i;
      }
    }
  }
}

// Channels told to take unknown changes as z (an enable's) take a scalar x,
// U or W and a selected x or - digit as z samples; a channel bound to the
// same codes that only records z passes the x scalar over and takes the
// selected x digit as 0, as always.
TEST(VcdReader, ChannelsThatTakeUnknownsTakeZSamples) {
  const std::string trace =
      "$var wire 1 ! a $end $var wire 4 \" bus $end\n"
      "#1 1! b0010 \"\n"
      "#2 x! b00x0 \"\n"
      "#3 0! b0010 \"\n"
      "#4 U! b00-0 \"\n"
      "#5 W! b0000 \"\n";
  struct Want {
    int channel;
    std::vector<Sample> samples;
  };
  // Channel 3 reads bit 1 as 1, 0, 1, 0, 0 over the five stamps, so it has no sample at #5, where
  // the bit stays 0. Channel 1 goes from z to 0 there and does have one.
  const std::vector<Want> wants = {
      {0, {{1e-12, 1}, {2e-12, 0, true}, {3e-12, 0}, {4e-12, 0, true}, {5e-12, 0, true}}},
      {1, {{1e-12, 1}, {2e-12, 0, true}, {3e-12, 1}, {4e-12, 0, true}, {5e-12, 0}}},
      {2, {{1e-12, 1}, {3e-12, 0}}},
      {3, {{1e-12, 1}, {2e-12, 0}, {3e-12, 1}, {4e-12, 0}}},
  };
  for (std::size_t block : {std::size_t{3}, VcdReader::kBlockSize}) {
    SCOPED_TRACE("block " + std::to_string(block));
    Recording recording;
    ChannelBinder binder(recording);
    // Channels 0 and 2 share one code, and channels 1 and 3 the other, so a single change in the
    // trace reaches two channels that treat it differently.
    binder.nameChannels({{0, *parseSignalName("a")},
                         {1, *parseSignalName("bus[1]")},
                         {2, *parseSignalName("a")},
                         {3, *parseSignalName("bus[1]")}});
    binder.recordUnknown(0);
    binder.recordUnknown(1);
    binder.recordZ(2);
    binder.recordZ(3);
    StringSink console;
    MemorySource source(trace);
    ASSERT_TRUE(VcdReader(binder, console, block).read(source).ok);
    for (const Want& w : wants) {
      SCOPED_TRACE("channel " + std::to_string(w.channel));
      const std::vector<Sample> got = recording.samples(w.channel);
      ASSERT_EQ(got.size(), w.samples.size());
      for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].time, w.samples[i].time) << i;
        EXPECT_EQ(got[i].value, w.samples[i].value) << i;
        EXPECT_EQ(got[i].z, w.samples[i].z) << i;
      }
    }
  }
}

// A vector with a digit that holds no level, bound whole to a channel that
// takes unknown changes (an enable's), is a z sample, whatever its other
// digits: its value is not known. A channel that only records z (a pin
// under --z=float) reads the same digits as always: x, u, w, - and z count
// as 0. A selected bit of a vector written shorter than its size takes the
// first digit when that is x or z ("bx" is all x).
TEST(VcdReader, VectorsWithUnknownDigitsAreUnknownOnWholeVectorEnables) {
  // One vector value and what each of the three channels makes of it. The times in the samples are
  // placeholders; the loop below fills in the time of the row.
  struct Row {
    const char* vector;
    Sample enable;  // channel 0: the whole vector, unknowns as z
    Sample pin;     // channel 1: the whole vector, z recorded
    int bit;        // channel 2: bit 2 of the vector, unknowns as z: 0, 1 or 2 for z
  };
  // A short vector is extended on the left: in bz1 the first digit is z, so bit 2 is z as well,
  // while b10 is extended with 0. In b1x0 bit 2 is a known 1, although the x makes the whole
  // vector unknown to channel 0. The pin reads the same digits as 100, which is 4.
  const std::vector<Row> rows = {
      {"b0001", {0, 1}, {0, 1}, 0},
      {"bxxxx", {0, 0, true}, {0, 0}, 2},
      {"b0000", {0, 0}, {0, 0}, 0},
      {"bx", {0, 0, true}, {0, 0}, 2},
      {"b0100", {0, 4}, {0, 4}, 1},
      {"b1x0", {0, 0, true}, {0, 4}, 1},
      {"bXXXX", {0, 0, true}, {0, 0}, 2},
      {"b0001", {0, 1}, {0, 1}, 0},
      {"bz1", {0, 0, true}, {0, 1}, 2},
      {"bUUUU", {0, 0, true}, {0, 0}, 2},
      {"b10", {0, 2}, {0, 2}, 0},
      {"b0-0w", {0, 0, true}, {0, 0}, 2},
      {"bzzzz", {0, 0, true}, {0, 0, true}, 2},
  };
  std::string trace = "$var wire 4 \" bus $end\n";
  std::vector<Sample> enable, pin, bit;
  // No row has the bit value -1, so the first row always adds a sample for the selected bit.
  int lastBit = -1;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const double t = static_cast<double>(i + 1) * 1e-12;
    trace += "#" + std::to_string(i + 1) + " " + rows[i].vector + " \"\n";
    enable.push_back({t, rows[i].enable.value, rows[i].enable.z});
    pin.push_back({t, rows[i].pin.value, rows[i].pin.z});
    // Whole vectors give a sample on each row, but the selected bit gives one just when it differs
    // from the row before. The 13 rows thus make 10 samples for channel 2.
    if (rows[i].bit != lastBit)
      bit.push_back({t, rows[i].bit == 2 ? 0 : rows[i].bit, rows[i].bit == 2});
    lastBit = rows[i].bit;
  }
  for (std::size_t block : {std::size_t{3}, VcdReader::kBlockSize}) {
    SCOPED_TRACE("block " + std::to_string(block));
    Recording recording;
    ChannelBinder binder(recording);
    binder.nameChannels({{0, *parseSignalName("bus")},
                         {1, *parseSignalName("bus")},
                         {2, *parseSignalName("bus[2]")}});
    binder.recordUnknown(0);
    binder.recordZ(1);
    binder.recordUnknown(2);
    StringSink console;
    MemorySource source(trace);
    ASSERT_TRUE(VcdReader(binder, console, block).read(source).ok);
    // The order follows the channel numbers, since the loop below uses the channel as the index.
    const std::vector<std::vector<Sample>> wants = {enable, pin, bit};
    for (int c = 0; c < 3; ++c) {
      SCOPED_TRACE("channel " + std::to_string(c));
      const std::vector<Sample> got = recording.samples(c);
      const std::vector<Sample>& want = wants[static_cast<std::size_t>(c)];
      ASSERT_EQ(got.size(), want.size());
      for (std::size_t i = 0; i < got.size(); ++i) {
        // The expected time is a multiple of 1e-12, which is itself rounded, while the reader
        // divides by 1e12. The two can differ in the last bits, so this comparison allows a few
        // units in the last place.
        EXPECT_DOUBLE_EQ(got[i].time, want[i].time) << i;
        EXPECT_EQ(got[i].value, want[i].value) << i;
        EXPECT_EQ(got[i].z, want[i].z) << i;
      }
    }
  }
}

}  // namespace
}  // namespace tracedrive

namespace tracedrive {
namespace {

// Codes and names up to 4096 bytes bind; a declaration with a longer one is
// left unbound, with one warning for the whole trace.
TEST(VcdReader, OverlongCodesAndNamesAreLeftUnbound) {
  // The four declarations stand on both sides of the limit, for codes and for names. The prefix
  // d2id_ has 5 bytes, so 4091 more make a name of exactly 4096, and 4092 make one of 4097.
  const std::string code4096(4096, 'c');
  const std::string code4097(4097, 'k');
  const std::string trace =
      "$var wire 1 " + code4096 + " d0id_a $end\n" + "$var wire 1 " + code4097 + " d1id_a $end\n" +
      "$var wire 1 ! d2id_" + std::string(4091, 'n') + " $end\n" + "$var wire 1 # d3id_" +
      std::string(4092, 'n') + " $end\n" + "#1 1" + code4096 + " 1" + code4097 + " 1! 1#\n";
  const std::string warning =
      "WARNING, declarations whose code or name is longer than 4096 bytes are left unbound\n";
  for (std::size_t block : {std::size_t{100}, VcdReader::kBlockSize}) {
    SCOPED_TRACE("block " + std::to_string(block));
    Recording recording;
    ChannelBinder binder(recording);
    StringSink console;
    MemorySource source(trace);
    ASSERT_TRUE(VcdReader(binder, console, block).read(source).ok);
    EXPECT_EQ(binder.code(0), code4096);
    EXPECT_EQ(binder.code(2), "!");
    EXPECT_FALSE(binder.bound(1));
    EXPECT_FALSE(binder.bound(3));
    EXPECT_EQ(recording.sampleCount(0), 1u);
    EXPECT_EQ(recording.sampleCount(2), 1u);
    const std::string& text = console.text();
    const std::size_t at = text.find(warning);
    ASSERT_NE(at, std::string::npos);
    // Searching on from just past the first match shows that the second overlong declaration adds
    // no further warning.
    EXPECT_EQ(text.find(warning, at + 1), std::string::npos);
    // Shown after the first declaration's compare lines, where the second ends.
    EXPECT_LT(text.find("MATCH!!!"), at);
    // An overlong declaration is not even offered to the binder, so no compare line may show its
    // name.
    EXPECT_EQ(text.find("VAR compare [d1id_a]"), std::string::npos);
  }
}

}  // namespace
}  // namespace tracedrive
