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
  // With the default of -1 the loop index never equals `matchAfter`, so the text has compare lines
  // only. With 3 the match line follows the fourth compare line, and the lines for the later
  // channels still come after it.
  std::string text;
  for (int c = 0; c < kLayout.count(); ++c) {
    text += "VAR compare [" + std::string(target) + "] to [" + kPatterns[c] + "], key=[" +
            std::string(key) + "]\n";
    if (c == matchAfter) text += "MATCH!!!, key = " + std::string(key) + "\n";
  }
  return text;
}

// A binder over a fresh recording must need no setup call: each channel starts without a code and
// without samples.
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
  // The target begins with the pattern of channel 3 and carries a suffix, so this bind takes the
  // prefix path rather than an exact match.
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
  // Checking the other channels too catches a bind that spills over to a neighbour; the streamed
  // index tells which channel failed.
  for (int c = 0; c < kLayout.count(); ++c) EXPECT_EQ(table.bound(c), c == 3) << c;
}

// The near misses pin down the prefix rule. "d10id_x" must not bind channel 1, since its third
// character is '0' where "d1id_" has 'i'. "d1id" lacks the final underscore, "D1id_x" differs in
// case, and "xd1id_" holds the pattern but does not begin with it.
TEST(ChannelBinder, NamesBindByPrefixToOneChannelOnly) {
  struct Case {
    const char* name;
    int channel;  // -1: binds nothing
  } cases[] = {
      {"d1id_x", 1},  {"d10id_x", 10},     {"d15id_", 15},       {"d16id_x", -1},   {"d1id", -1},
      {"D1id_x", -1}, {"app_stateid", 16}, {"app_stateidx", 16}, {"app_state", -1}, {"xd1id_", -1},
      {"", -1}};
  for (const Case& k : cases) {
    // A new recording and binder per case keep a binding from an earlier name from showing up in
    // the check over the channels below.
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
  // The compare lines are still printed for an empty key, with nothing between the brackets, but
  // no match line follows although the name fits channel 2.
  EXPECT_EQ(console.text(), compareLines("d2id_q", ""));
  EXPECT_FALSE(table.bound(2));
  // An empty code is also how an unbound channel looks, so a lookup of "" must not be taken as a
  // hit on the channels without a code.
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
    // Indexed by channel number, so a case needs to list entries only up to its last recording
    // channel; aggregate initialization leaves the rest as empty vectors. The second case
    // therefore writes empty braces for channels 0 to 3 and 5 to 15.
    std::vector<Sample> expected[kLayout.count()];  // by channel; others stay empty
  };
  // In the first case the change at 2.5e-10 prints as 0.000000, because the trace has six
  // decimals, while the expected sample keeps the full time. "abc" and "b" leave neither a trace
  // line nor a sample: one extends the bound code "ab", the other is its tail.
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
    // A sink of its own keeps the compare and match lines of the binds out of the text compared
    // with the expected trace.
    StringSink trace;
    for (const Change& c : k.changes) table.record(c.id, c.value, c.time, trace);
    EXPECT_EQ(trace.text(), k.trace);
    for (int c = 0; c < kLayout.count(); ++c) {
      const std::vector<Sample>& got = recording.samples(c);
      // The size check has to be an ASSERT: the loop below indexes the expected samples by the
      // recorded count and would read past their end if more were recorded.
      ASSERT_EQ(got.size(), k.expected[c].size()) << "channel " << c;
      for (std::size_t i = 0; i < got.size(); ++i) {
        // Exact equality is right here, since the time is stored and read back without arithmetic.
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
  // Both names begin with "d5id_", so the later declaration replaces the code of channel 5 but
  // must leave the sample taken under "old" in place.
  table.bind("d5id_second", "new", console);
  table.record("old", 0, 2.0, console);
  table.record("new", 0, 3.0, console);
  // Of the three changes, the one at 2.0 is dropped because "old" no longer stands for any
  // channel; those at 1.0 and 3.0 remain, in that order.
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
  // The bound codes run from "aaaa" for channel 0 to "aaaq" for channel 16, so they differ only in
  // their last character.
  for (int c = 0; c < kLayout.count(); ++c) {
    table.bind(std::string(kPatterns[c]) + "q", "aaa" + std::string(1, char('a' + c)), console);
  }
  // The 676 codes run from "aaaa" to "aazz", each once. The first 17 are the bound ones, so a
  // correct lookup gives each channel exactly one sample; a false hit would give a second, and a
  // missed code none.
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
  // Values alternate 0, 1, 0, ..., so the last change, number 9999, has the value 1, which the
  // check on the final sample relies on.
  for (int i = 0; i < 10000; ++i) table.record("p", i & 1, i * 1e-6, console);
  ASSERT_EQ(recording.samples(7).size(), 10000u);
  EXPECT_EQ(recording.samples(7)[9999].value, 1);
  // The binder writes its trace lines to this same sink, so a warning about dropped changes would
  // show up here.
  EXPECT_EQ(console.text().find("WARNING"), std::string::npos);
}

// The pins are as many as the layout says: the compare lines and patterns
// follow, and the state comes right after the last pin.
TEST(ChannelBinder, PatternsFollowThePinCount) {
  struct Case {
    const char* name;
    int channel;  // -1: binds nothing
  } cases[] = {{"d0id_x", 0}, {"d2id_x", 2}, {"d3id_x", -1}, {"app_stateid", 3}};
  for (const Case& k : cases) {
    // Three pins and no enables give four channels: pins 0 to 2, then the state as channel 3.
    // "d3id_x", which would bind with the default layout, must therefore match nothing.
    Recording recording(ChannelLayout{3, false});
    ChannelBinder binder(recording);
    StringSink console;
    binder.bind(k.name, "c", console);
    std::string want = std::string("VAR compare [") + k.name + "] to [d0id_], key=[c]\n" +
                       (k.channel == 0 ? "MATCH!!!, key = c\n" : "") + "VAR compare [" + k.name +
                       "] to [d1id_], key=[c]\n" + "VAR compare [" + k.name +
                       "] to [d2id_], key=[c]\n" + (k.channel == 2 ? "MATCH!!!, key = c\n" : "") +
                       "VAR compare [" + k.name + "] to [app_stateid], key=[c]\n" +
                       (k.channel == 3 ? "MATCH!!!, key = c\n" : "");
    EXPECT_EQ(console.text(), want) << k.name;
    for (int c = 0; c < 4; ++c) EXPECT_EQ(binder.bound(c), c == k.channel) << k.name;
  }
}

// With 64 pins and their enables one code can stand for channels far apart:
// every one of them records, in channel order, and the console names them.
TEST(ChannelBinder, SixtyFourPinsWithEnablesShareACode) {
  const ChannelLayout layout{64, true};
  // 64 pins take channels 0 to 63, the state is 64, and the 64 enables take 65 to 128. That is
  // more channels than one 64-bit mask can hold.
  ASSERT_EQ(layout.count(), 129);
  Recording recording(layout);
  ChannelBinder binder(recording);
  std::vector<ChannelName> names;
  // These are pins 0, 40 and 63, the state, and the first and last enable, so the shared code
  // spans both sides of channel 64.
  for (int c : {0, 40, 63, 64, 65, 128}) names.push_back({c, *parseSignalName("top.sig")});
  // No declaration below is called "none", so this name stays unmatched and must lead to the
  // warning at the end.
  names.push_back({layout.enable(5), *parseSignalName("none")});
  // The names have to be in place before the declarations arrive, because matching happens as each
  // one is offered.
  binder.nameChannels(names);
  StringSink console;
  // The declaration takes its scopes as a span, which owns nothing, so the string needs a variable
  // that outlives the call.
  const std::string scope = "top";
  binder.declare({"wire", "1", "!", "sig", "", std::span<const std::string>(&scope, 1)}, console);
  binder.bind("d63id_q", "q", console);
  StringSink trace;
  binder.record("!", 1, 2e-6, trace);
  binder.record("q", 0, 3e-6, trace);
  binder.finish(4e-6, trace);
  // The text is cut where the second bind begins, leaving the output of the declaration alone.
  // Enables get no compare lines, only the pins and the state do, and the MAP lines come after the
  // last compare.
  EXPECT_EQ(
      console.text().substr(0, console.text().find("VAR compare [d63id_q]")),
      "VAR compare [sig] to [d0id_], key=[!]\n" +
          [] {
            std::string lines;
            for (int p = 1; p < 64; ++p) {
              lines += "VAR compare [sig] to [d" + std::to_string(p) + "id_], key=[!]\n";
            }
            return lines;
          }() +
          "VAR compare [sig] to [app_stateid], key=[!]\n"
          "MAP pin 0 = top.sig, key = !\n"
          "MAP pin 40 = top.sig, key = !\n"
          "MAP pin 63 = top.sig, key = !\n"
          "MAP state = top.sig, key = !\n"
          "MAP enable 0 = top.sig, key = !\n"
          "MAP enable 63 = top.sig, key = !\n");
  // A named channel is never bound by its pattern: d63id_q leaves pin 63 on "!".
  EXPECT_EQ(binder.code(63), "!");
  // The change of "q" at 3e-6 leaves no line, since no channel holds that code. The warning comes
  // from finish(), which also sets the end time checked below.
  EXPECT_EQ(trace.text(),
            "\nD0 ****>>> at Time=0.000002 val=1\n"
            "\nD40 ****>>> at Time=0.000002 val=1\n"
            "\nD63 ****>>> at Time=0.000002 val=1\n"
            "\nD64 ****>>> at Time=0.000002 val=1\n"
            "\nD65 ****>>> at Time=0.000002 val=1\n"
            "\nD128 ****>>> at Time=0.000002 val=1\n"
            "WARNING, enable 5 = none matched no variable\n");
  for (int c : {0, 40, 63, 64, 65, 128}) EXPECT_EQ(recording.sampleCount(c), 1u) << c;
  EXPECT_EQ(recording.sampleCount(1), 0u);
  EXPECT_EQ(recording.end(), 4e-6);
}

}  // namespace
}  // namespace tracedrive

namespace tracedrive {
namespace {

// The name each channel keeps of its signal: with its scopes, a selected
// bit, and only its end beyond 200 characters.
TEST(ChannelBinder, KeepsTheBoundSignalsName) {
  Recording recording;
  ChannelBinder binder(recording);
  // The name gives no scope, so it matches "portb" inside top.dut; the name kept for the channel
  // is nevertheless the full path with the selected bit.
  binder.nameChannels({{3, *parseSignalName("portb[2]")}});
  StringSink console;
  const std::vector<std::string> scopes = {"top", "dut"};
  binder.declare({"wire", "1", "!", "d0id_led", "", scopes}, console);
  // The range [7:0] contains bit 2, which the named channel selects. The name fits no pattern, so
  // only nameChannels() can bind it.
  binder.declare({"reg", "8", "\"", "portb", "[7:0]", scopes}, console);
  const std::vector<std::string> deep = {std::string(300, 's'), "mid"};
  binder.declare({"wire", "1", "#", "d1id_tx", "", deep}, console);
  EXPECT_EQ(binder.boundName(0), "top.dut.d0id_led");
  EXPECT_EQ(binder.boundName(3), "top.dut.portb[2]");
  // The full name has 300 + 12 = 312 characters. Its last 200 are 188 of the 's' and the 12 of
  // ".mid.d1id_tx"; the three dots come on top, making 203.
  EXPECT_EQ(binder.boundName(1), "..." + std::string(188, 's') + ".mid.d1id_tx");
  EXPECT_EQ(binder.boundName(2), "");
}

}  // namespace
}  // namespace tracedrive
