// SPDX-License-Identifier: MIT
#include "capture/channel_binder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tracedrive {
namespace {

// The channels of a run with the default pin count.
constexpr ChannelLayout kLayout{};

// The 17 name patterns, in channel order, as the console shows them.
const char* const kPatterns[kLayout.count()] = {
    "d0id_", "d1id_",  "d2id_",  "d3id_",  "d4id_",  "d5id_",  "d6id_",  "d7id_",      "d8id_",
    "d9id_", "d10id_", "d11id_", "d12id_", "d13id_", "d14id_", "d15id_", "app_stateid"};

// The compare lines of one declaration, with the match line after `matchAfter`.
std::string compareLines(std::string_view target, std::string_view key, int matchAfter = -1) {
  std::string text;
  for (int c = 0; c < kLayout.count(); ++c) {
    text += "VAR compare [" + std::string(target) + "] to [" + kPatterns[c] + "], key=[" +
            std::string(key) + "]\n";
    if (c == matchAfter) text += "MATCH!!!, key = " + std::string(key) + "\n";
  }
  return text;
}

TEST(ChannelBinder, StartsUnboundAndEmpty) {
  Recording recording;
  ChannelBinder table{recording};
  for (int c = 0; c < kLayout.count(); ++c) {
    EXPECT_FALSE(table.bound(c));
    EXPECT_TRUE(recording.samples(c).empty());
  }
  for (int c = 0; c < kLayout.count(); ++c) EXPECT_EQ(table.pattern(c), kPatterns[c]);
}

TEST(ChannelBinder, BindPrintsAllComparesAndMatchAfterItsChannel) {
  Recording recording;
  ChannelBinder table{recording};
  StringSink console;
  table.bind("d3id_clk", "#", console);
  // One declaration written out whole.
  EXPECT_EQ(console.text(),
            "VAR compare [d3id_clk] to [d0id_], key=[#]\n"
            "VAR compare [d3id_clk] to [d1id_], key=[#]\n"
            "VAR compare [d3id_clk] to [d2id_], key=[#]\n"
            "VAR compare [d3id_clk] to [d3id_], key=[#]\n"
            "MATCH!!!, key = #\n"
            "VAR compare [d3id_clk] to [d4id_], key=[#]\n"
            "VAR compare [d3id_clk] to [d5id_], key=[#]\n"
            "VAR compare [d3id_clk] to [d6id_], key=[#]\n"
            "VAR compare [d3id_clk] to [d7id_], key=[#]\n"
            "VAR compare [d3id_clk] to [d8id_], key=[#]\n"
            "VAR compare [d3id_clk] to [d9id_], key=[#]\n"
            "VAR compare [d3id_clk] to [d10id_], key=[#]\n"
            "VAR compare [d3id_clk] to [d11id_], key=[#]\n"
            "VAR compare [d3id_clk] to [d12id_], key=[#]\n"
            "VAR compare [d3id_clk] to [d13id_], key=[#]\n"
            "VAR compare [d3id_clk] to [d14id_], key=[#]\n"
            "VAR compare [d3id_clk] to [d15id_], key=[#]\n"
            "VAR compare [d3id_clk] to [app_stateid], key=[#]\n");
  EXPECT_EQ(table.code(3), "#");
  for (int c = 0; c < kLayout.count(); ++c) EXPECT_EQ(table.bound(c), c == 3) << c;
}

TEST(ChannelBinder, NamesBindByPrefixToOneChannelOnly) {
  struct Case {
    const char* name;
    int channel;  // -1: binds nothing
  } cases[] = {
      {"d1id_x", 1},  {"d10id_x", 10},     {"d15id_", 15},       {"d16id_x", -1},   {"d1id", -1},
      {"D1id_x", -1}, {"app_stateid", 16}, {"app_stateidx", 16}, {"app_state", -1}, {"xd1id_", -1},
      {"", -1}};
  for (const Case& k : cases) {
    Recording recording;
    ChannelBinder table{recording};
    StringSink console;
    table.bind(k.name, "code", console);
    EXPECT_EQ(console.text(), compareLines(k.name, "code", k.channel)) << k.name;
    for (int c = 0; c < kLayout.count(); ++c) EXPECT_EQ(table.bound(c), c == k.channel) << k.name;
  }
}

TEST(ChannelBinder, EmptyKeyNeverBinds) {
  Recording recording;
  ChannelBinder table{recording};
  StringSink console;
  table.bind("d2id_q", "", console);
  EXPECT_EQ(console.text(), compareLines("d2id_q", ""));
  EXPECT_FALSE(table.bound(2));
  table.record("", 1, 0.0, console);
  EXPECT_TRUE(recording.samples(2).empty());
}

// Changes record on every channel bound to exactly their code, each with a
// trace line, in channel order.
TEST(ChannelBinder, RecordsOnExactCodesWithTraceLines) {
  struct Change {
    const char* id;
    std::int32_t value;
    double time;
  };
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> binds;  // name, code
    std::vector<Change> changes;
    std::string trace;
    std::vector<Sample> expected[kLayout.count()];  // by channel; others stay empty
  };
  Case cases[] = {
      {"codes match whole, never a prefix or a tail",
       {{"d0id_a", "a"}, {"d1id_b", "ab"}},
       {{"ab", 1, 2.5e-10}, {"abc", 1, 1.0}, {"b", 1, 1.0}, {"a", -7, 1e-6}},
       "\nD1 ****>>> at Time=0.000000 val=1\n"
       "\nD0 ****>>> at Time=0.000001 val=-7\n",
       {{{1e-6, -7}}, {{2.5e-10, 1}}}},
      {"two channels on one code both record",
       {{"d4id_x", "!"}, {"app_stateid", "!"}},
       {{"!", 1, 0.5}},
       "\nD4 ****>>> at Time=0.500000 val=1\n"
       "\nD16 ****>>> at Time=0.500000 val=1\n",
       {{}, {}, {}, {}, {{0.5, 1}}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {{0.5, 1}}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Recording recording;
    ChannelBinder table{recording};
    StringSink console;
    for (auto [name, code] : k.binds) table.bind(name, code, console);
    StringSink trace;
    for (const Change& c : k.changes) table.record(c.id, c.value, c.time, trace);
    EXPECT_EQ(trace.text(), k.trace);
    for (int c = 0; c < kLayout.count(); ++c) {
      const std::vector<Sample>& got = recording.samples(c);
      ASSERT_EQ(got.size(), k.expected[c].size()) << "channel " << c;
      for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].time, k.expected[c][i].time) << "channel " << c;
        EXPECT_EQ(got[i].value, k.expected[c][i].value) << "channel " << c;
      }
    }
  }
}

TEST(ChannelBinder, RebindKeepsSamplesAndFollowsTheNewCode) {
  Recording recording;
  ChannelBinder table{recording};
  StringSink console;
  table.bind("d5id_first", "old", console);
  table.record("old", 1, 1.0, console);
  table.bind("d5id_second", "new", console);
  table.record("old", 0, 2.0, console);
  table.record("new", 0, 3.0, console);
  ASSERT_EQ(recording.samples(5).size(), 2u);
  EXPECT_EQ(recording.samples(5)[0].time, 1.0);
  EXPECT_EQ(recording.samples(5)[1].time, 3.0);
  EXPECT_EQ(table.code(5), "new");
}

TEST(ChannelBinder, ManyCodesSomeCollidingAllFoundExactly) {
  // Every channel bound to its own code among hundreds of unbound lookups:
  // whatever the hash does, only exact codes record.
  Recording recording;
  ChannelBinder table{recording};
  StringSink console;
  for (int c = 0; c < kLayout.count(); ++c) {
    table.bind(std::string(kPatterns[c]) + "q", "aaa" + std::string(1, char('a' + c)), console);
  }
  for (int i = 0; i < 26 * 26; ++i) {
    std::string code =
        "aa" + std::string(1, char('a' + i / 26)) + std::string(1, char('a' + i % 26));
    table.record(code, 1, 0.0, console);
  }
  for (int c = 0; c < kLayout.count(); ++c) EXPECT_EQ(recording.samples(c).size(), 1u) << c;
}

TEST(ChannelBinder, KeepsEveryChangeBeyondFourThousand) {
  Recording recording;
  ChannelBinder table{recording};
  StringSink console;
  table.bind("d7id_pwm", "p", console);
  for (int i = 0; i < 10000; ++i) table.record("p", i & 1, i * 1e-6, console);
  ASSERT_EQ(recording.samples(7).size(), 10000u);
  EXPECT_EQ(recording.samples(7)[9999].value, 1);
  EXPECT_EQ(console.text().find("WARNING"), std::string::npos);
}

}  // namespace
}  // namespace tracedrive
