/*
 * Checks how a table ties trace codes to channels by signal name and then stores value changes
 * under those codes. bind() compares a declared name with the channel patterns and prints each
 * comparison; record() looks up a change's code, stores a sample on the channels bound to it and
 * prints a trace line for each. The tests compare the exact sink text as well as the samples.
 * Binding has to come first, because a change under an unbound code leaves no sample.
 */
#include "capture/channel_table.h"

#include <gtest/gtest.h>

#include <string>

namespace tracedrive {
namespace {

// Builds the console text expected from one bind() call, in channel order. The default matchAfter
// of -1 equals no channel, so no match line is added.
std::string compareLines(std::string_view target, std::string_view key, int matchAfter = -1) {
  std::string text;
  for (int c = 0; c < kChannelCount; ++c) {
    text += "VAR compare [" + std::string(target) + "] to [" +
            std::string(ChannelTable::pattern(c)) + "], key=[" + std::string(key) + "]\n";
    // The loop goes on after a match, so the compare lines of the later channels are still
    // expected.
    if (c == matchAfter) text += "MATCH!!!, key = " + std::string(key) + "\n";
  }
  return text;
}

TEST(ChannelTable, StartsUnboundAndEmpty) {
  ChannelTable table;
  for (int c = 0; c < kChannelCount; ++c) {
    EXPECT_FALSE(table.bound(c));
    EXPECT_TRUE(table.samples(c).empty());
  }
  EXPECT_EQ(ChannelTable::pattern(0), "d0id_");
  EXPECT_EQ(ChannelTable::pattern(15), "d15id_");
  EXPECT_EQ(ChannelTable::pattern(kStateChannel), "app_stateid");
}

TEST(ChannelTable, BindPrintsAllComparesAndMatchAfterItsChannel) {
  ChannelTable table;
  StringSink console;
  table.bind("d3id_clk", "#", console);
  EXPECT_EQ(console.text(), compareLines("d3id_clk", "#", 3));
  EXPECT_EQ(table.code(3), "#");
  for (int c = 0; c < kChannelCount; ++c) EXPECT_EQ(table.bound(c), c == 3) << c;
}

TEST(ChannelTable, NamesBindByPrefixToOneChannelOnly) {
  // A name must start with a channel's whole pattern. d10id_x cannot also bind channel 1, since
  // d1id_ differs from it at the third character; app_stateidx binds 16 because that pattern has
  // no closing underscore.
  struct Case {
    const char* name;
    int channel;  // -1: binds nothing
  } cases[] = {
      {"d1id_x", 1},  {"d10id_x", 10},     {"d15id_", 15},       {"d16id_x", -1},   {"d1id", -1},
      {"D1id_x", -1}, {"app_stateid", 16}, {"app_stateidx", 16}, {"app_state", -1}, {"xd1id_", -1},
      {"", -1}};
  for (const Case& k : cases) {
    ChannelTable table;
    StringSink console;
    table.bind(k.name, "code", console);
    EXPECT_EQ(console.text(), compareLines(k.name, "code", k.channel)) << k.name;
    for (int c = 0; c < kChannelCount; ++c) EXPECT_EQ(table.bound(c), c == k.channel) << k.name;
  }
}

TEST(ChannelTable, EmptyKeyNeverBinds) {
  ChannelTable table;
  StringSink console;
  table.bind("d2id_q", "", console);
  EXPECT_EQ(console.text(), compareLines("d2id_q", ""));
  EXPECT_FALSE(table.bound(2));
  // An empty code must not reach channel 2, which the empty key left unbound.
  table.record("", 1, 0.0, console);
  EXPECT_TRUE(table.samples(2).empty());
}

TEST(ChannelTable, RecordsOnExactCodeOnlyWithTraceLine) {
  ChannelTable table;
  StringSink console;
  table.bind("d0id_a", "a", console);
  table.bind("d1id_b", "ab", console);
  console.text();
  StringSink trace;
  table.record("ab", 1, 2.5e-10, trace);
  // Neither an extension of a bound code nor its tail may record.
  table.record("abc", 1, 1.0, trace);
  table.record("b", 1, 1.0, trace);
  table.record("a", -7, 1e-6, trace);
  EXPECT_EQ(trace.text(),
            "\nD1 ****>>> at Time=0.000000 val=1\n"
            "\nD0 ****>>> at Time=0.000001 val=-7\n");
  ASSERT_EQ(table.samples(1).size(), 1u);
  // The trace line prints six decimals, so 2.5e-10 shows there as 0.000000, but the stored time
  // keeps its value.
  EXPECT_EQ(table.samples(1)[0].time, 2.5e-10);
  ASSERT_EQ(table.samples(0).size(), 1u);
  EXPECT_EQ(table.samples(0)[0].value, -7);
}

TEST(ChannelTable, ChannelsSharingACodeBothRecord) {
  ChannelTable table;
  StringSink console;
  table.bind("d4id_x", "!", console);
  table.bind("app_stateid", "!", console);
  StringSink trace;
  // One call stores a sample on both channels and traces them in rising channel order.
  table.record("!", 1, 0.5, trace);
  EXPECT_EQ(trace.text(),
            "\nD4 ****>>> at Time=0.500000 val=1\n"
            "\nD16 ****>>> at Time=0.500000 val=1\n");
  EXPECT_EQ(table.samples(4).size(), 1u);
  EXPECT_EQ(table.samples(16).size(), 1u);
}

TEST(ChannelTable, RebindKeepsSamplesAndFollowsTheNewCode) {
  ChannelTable table;
  StringSink console;
  table.bind("d5id_first", "old", console);
  table.record("old", 1, 1.0, console);
  table.bind("d5id_second", "new", console);
  // The old code is no longer bound, so the change at 2.0 is dropped.
  table.record("old", 0, 2.0, console);
  table.record("new", 0, 3.0, console);
  ASSERT_EQ(table.samples(5).size(), 2u);
  EXPECT_EQ(table.samples(5)[0].time, 1.0);
  EXPECT_EQ(table.samples(5)[1].time, 3.0);
  EXPECT_EQ(table.code(5), "new");
}

TEST(ChannelTable, ManyCodesSomeCollidingAllFoundExactly) {
  // Every channel bound to its own code among hundreds of unbound lookups:
  // whatever the hash does, only exact codes record.
  ChannelTable table;
  StringSink console;
  for (int c = 0; c < kChannelCount; ++c) {
    table.bind(std::string(ChannelTable::pattern(c)) + "q", "aaa" + std::string(1, char('a' + c)),
               console);
  }
  for (int i = 0; i < 26 * 26; ++i) {
    // The codes run from aaaa to aazz, each once: i = 2 gives aaac, bound to channel 2, while i =
    // 28 gives aabc, bound to none.
    std::string code =
        "aa" + std::string(1, char('a' + i / 26)) + std::string(1, char('a' + i % 26));
    table.record(code, 1, 0.0, console);
  }
  for (int c = 0; c < kChannelCount; ++c) EXPECT_EQ(table.samples(c).size(), 1u) << c;
}

TEST(ChannelTable, KeepsEveryChangeBeyondFourThousand) {
  ChannelTable table;
  StringSink console;
  table.bind("d7id_pwm", "p", console);
  for (int i = 0; i < 10000; ++i) table.record("p", i & 1, i * 1e-6, console);
  ASSERT_EQ(table.samples(7).size(), 10000u);
  EXPECT_EQ(table.samples(7)[9999].value, 1);
  EXPECT_EQ(console.text().find("WARNING"), std::string::npos);
}

TEST(ChannelTable, ResetUnbindsAndEmpties) {
  ChannelTable table;
  StringSink console;
  table.bind("d0id_q", "!", console);
  table.record("!", 1, 0.0, console);
  table.reset();
  EXPECT_FALSE(table.bound(0));
  EXPECT_TRUE(table.samples(0).empty());
  // The same code must find nothing now, which shows that the lookup was cleared along with the
  // samples.
  table.record("!", 1, 0.0, console);
  EXPECT_TRUE(table.samples(0).empty());
}

}  // namespace
}  // namespace tracedrive
