// SPDX-License-Identifier: MIT
// Channels bound by name (--pin N=NAME, --state=NAME): which declarations
// match, what a bit select records, and what the console shows.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "capture/channel_binder.h"
#include "capture/signal_name.h"
#include "capture/vcd_reader.h"
#include "io/byte_source.h"
#include "io/text_sink.h"
#include "tests/test_support.h"

namespace tracedrive {
namespace {

// The channels of a run with the default pin count.
constexpr ChannelLayout kLayout{};

// One row of the table below: a trace, the names given to channels, and what the binder must print
// and record. The console lines and the samples are compared as whole lists, so their order
// counts, and an empty list means that nothing may appear.
struct NameCase {
  // Also the last part of the generated test's name, so it must be unique in the table and hold
  // only letters, digits and underscores.
  const char* name;
  // Pins are given by number and the state by kLayout.state(), which is channel 16 here; its line
  // in `samples` therefore starts with "16:".
  std::vector<std::pair<int, const char*>> names;  // channel, signal name
  // The test puts a 1 ns timescale in front, so a stamp such as #10 means 10 ns and shows up as
  // "@10" in `samples`.
  std::string body;                                // declarations and changes, after the timescale
  // The console's MAP, MATCH and WARNING lines, in order.
  std::vector<std::string> lines;
  // Every channel that records: "channel: value@ns value@ns ...".
  std::vector<std::string> samples;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in a
// failure message, not the raw bytes of the struct.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

// Turns the table's texts into the parsed names that nameChannels() takes, in table order.
std::vector<ChannelName> channelNames(const NameCase& c) {
  std::vector<ChannelName> out;
  for (const auto& [channel, text] : c.names) {
    std::optional<SignalName> parsed = parseSignalName(text);
    // EXPECT lets the loop go on after a failure, so the check on the next line is what keeps an
    // empty optional from being dereferenced.
    EXPECT_TRUE(parsed.has_value()) << text;
    if (parsed) out.push_back({channel, *parsed});
  }
  return out;
}

// The console lines that binding prints.
std::vector<std::string> bindingLines(const std::string& console) {
  // Keeps the order of the console, because the cases also check which message comes first, such
  // as the MAP lines before the WARNING for a name without a match.
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < console.size()) {
    std::size_t end = console.find('\n', at);
    // A last line without a newline still counts: `end` becomes the size, and `at` then moves one
    // past it, which ends the loop.
    if (end == std::string::npos) end = console.size();
    std::string line = console.substr(at, end - at);
    // Other console output, such as the timescale line, is left out, so a case lists binding
    // messages only.
    if (line.starts_with("MAP ") || line.starts_with("MATCH") || line.starts_with("WARNING")) {
      out.push_back(line);
    }
    at = end + 1;
  }
  return out;
}

// Writes a recording in the form of NameCase::samples. The recording must have the default layout,
// since the channels are counted by kLayout.
std::vector<std::string> recorded(const Recording& recording) {
  std::vector<std::string> out;
  for (int c = 0; c < kLayout.count(); ++c) {
    // A channel without samples gets no line, so a case also proves that channels it doesn't list
    // recorded nothing.
    if (recording.sampleCount(c) == 0) continue;
    std::string line = std::to_string(c) + ":";
    SampleCursor cursor = recording.cursor(c);
    Sample s;
    while (cursor.next(s)) {
      char buf[64];
      // Times are stored in seconds; %.0f rounds away the floating-point error of scaling to ns,
      // so value 1 at 5e-9 s gives " 1@5". Times need to be whole nanoseconds to compare exactly.
      // The `z` flag isn't printed, so a released signal reads as 0.
      std::snprintf(buf, sizeof buf, " %d@%.0f", s.value, s.time * 1e9);
      line += buf;
    }
    out.push_back(line);
  }
  return out;
}

// Needs no members of its own; the base class supplies GetParam().
class NameBinding : public ::testing::TestWithParam<NameCase> {};

TEST_P(NameBinding, BindsAndRecordsWhatTheNameSelects) {
  const NameCase& c = GetParam();
  const std::string trace = "$timescale 1ns $end\n" + c.body;
  // Whole, and in pieces so that every word straddles blocks.
  for (std::size_t block : {VcdReader::kBlockSize, std::size_t{3}}) {
    SCOPED_TRACE("block size " + std::to_string(block));
    // Made anew for each block size, or the second pass would append its samples after those of
    // the first.
    Recording recording;
    ChannelBinder table{recording};
    // Names are set before the read, because the declarations they are matched with go by during
    // it.
    table.nameChannels(channelNames(c));
    StringSink console;
    MemorySource source(trace);
    // ASSERT stops here, as comparing the output of a failed read would only add noise.
    ASSERT_TRUE(VcdReader(table, console, block).read(source).ok);
    EXPECT_EQ(bindingLines(console.text()), c.lines);
    EXPECT_EQ(recorded(recording), c.samples);
  }
}

// Shared by several cases. The range is a word of its own, apart from the name. Values shorter
// than eight digits are aligned at the right: b1000 sets bit 3 and leaves bits 4 to 7 at 0.
const char* const kPortb =
    "$scope module top $end\n"
    "$var reg 8 ! portb [7:0] $end\n"
    "$upscope $end\n$enddefinitions $end\n"
    "#0 b0 !\n#10 b1000 !\n#20 b1001 !\n#30 bx1z0 !\n#40 b11110000 !\n";

// A select counts in the declared range: for w [11:8], b0010 sets the second digit from the right,
// 8 + 1 = 9, so w[9] is 1; for v [0:3], b1000 sets v[0]. A plain scalar ignores x (nothing at 7 ns
// in the first case), but an x digit in a vector counts as 0, so b1x1 is 5. When two declarations
// match, both print MAP and the later one supplies the samples.
INSTANTIATE_TEST_SUITE_P(
    , NameBinding,
    ::testing::Values(
        NameCase{"reg_scalar_takes_values_as_a_wire",
                 {{2, "led"}},
                 "$var reg 1 ! led $end\n$enddefinitions $end\n#0 0!\n#5 1!\n#7 x!\n#9 0!\n",
                 {"MAP pin 2 = led, key = !"},
                 {"2: 0@0 1@5 0@9"}},
        NameCase{"integer_vector_without_select_is_its_number",
                 {{kLayout.state(), "mode"}},
                 "$var integer 32 # mode $end\n$enddefinitions $end\n#0 b11 #\n#4 b1x1 #\n"
                 "#6 b11111111111111111111111111111110 #\n",
                 {"MAP state = mode, key = #"},
                 {"16: 3@0 5@4 -2@6"}},
        NameCase{"separate_range_descending",
                 {{3, "portb[3]"}},
                 kPortb,
                 {"MAP pin 3 = portb[3], key = !"},
                 // b1000 sets bit 3; b1001 keeps it (not recorded); bx1z0 has
                 // x at bit 3; b11110000 clears it again.
                 {"3: 0@0 1@10 0@30"}},
        NameCase{"short_vector_and_x_z_count_zero",
                 {{0, "portb[0]"}, {1, "portb[1]"}, {2, "portb[2]"}, {7, "portb[7]"}},
                 kPortb,
                 {"MAP pin 0 = portb[0], key = !", "MAP pin 1 = portb[1], key = !",
                  "MAP pin 2 = portb[2], key = !", "MAP pin 7 = portb[7], key = !"},
                 {"0: 0@0 1@20 0@30", "1: 0@0", "2: 0@0 1@30 0@40", "7: 0@0 1@40"}},
        NameCase{"weak_levels_in_a_bit_select",
                 {{0, "portb[0]"}, {1, "portb[1]"}},
                 "$var reg 8 ! portb [7:0] $end\n$enddefinitions $end\n"
                 "#0 b0 !\n#10 bHL !\n#20 blh !\n#30 bLL !\n",
                 {"MAP pin 0 = portb[0], key = !", "MAP pin 1 = portb[1], key = !"},
                 {"0: 0@0 1@20 0@30", "1: 0@0 1@10 0@20"}},
        NameCase{"joined_range",
                 {{4, "data[5]"}},
                 "$var wire 8 % data[7:0] $end\n$enddefinitions $end\n"
                 "#0 b100000 %\n#1 b0 %\n",
                 {"MAP pin 4 = data[5], key = %"},
                 {"4: 1@0 0@1"}},
        NameCase{"ascending_range_counts_from_the_left",
                 {{0, "v[0]"}, {1, "v[3]"}},
                 "$var wire 4 & v [0:3] $end\n$enddefinitions $end\n#0 b1000 &\n#2 b0001 &\n",
                 {"MAP pin 0 = v[0], key = &", "MAP pin 1 = v[3], key = &"},
                 {"0: 1@0 0@2", "1: 0@0 1@2"}},
        NameCase{"offset_range",
                 {{0, "w[9]"}, {1, "w[2]"}},
                 "$var wire 4 & w [11:8] $end\n$enddefinitions $end\n#0 b0010 &\n",
                 {"MAP pin 0 = w[9], key = &", "WARNING, pin 1 = w[2] matched no variable"},
                 {"0: 1@0"}},
        NameCase{"bit_out_of_range_does_not_match",
                 {{5, "portb[8]"}},
                 kPortb,
                 {"WARNING, pin 5 = portb[8] matched no variable"},
                 {}},
        NameCase{"scalar_bit_zero_and_one_bit_range",
                 {{0, "clk[0]"}, {1, "q[3]"}},
                 "$var wire 1 ! clk $end\n$var wire 1 \" q [3] $end\n$enddefinitions $end\n"
                 "#0 0! 1\"\n#1 1! 1\"\n#2 0! 0\"\n",
                 {"MAP pin 0 = clk[0], key = !", "MAP pin 1 = q[3], key = \""},
                 {"0: 0@0 1@1 0@2", "1: 1@0 0@2"}},
        NameCase{"dotted_name_matches_innermost_scopes",
                 {{0, "top.led"}, {1, "TOP.top.led"}, {2, "led"}, {3, "dut.led"}},
                 "$scope module TOP $end\n$scope module top $end\n"
                 "$var wire 1 ! led $end\n$upscope $end\n"
                 "$var wire 1 \" led $end\n$upscope $end\n$enddefinitions $end\n#0 1! 0\"\n",
                 {"MAP pin 0 = top.led, key = !", "MAP pin 1 = TOP.top.led, key = !",
                  "MAP pin 2 = led, key = !", "MAP pin 2 = led, key = \"",
                  "WARNING, pin 3 = dut.led matched no variable"},
                 {"0: 1@0", "1: 1@0", "2: 0@0"}},
        NameCase{"scope_is_left_at_upscope",
                 {{0, "a.x"}, {1, "b.x"}},
                 "$scope module a $end\n$upscope $end\n$scope module b $end\n"
                 "$var wire 1 ! x $end\n$upscope $end\n$enddefinitions $end\n#0 1!\n",
                 {"MAP pin 1 = b.x, key = !", "WARNING, pin 0 = a.x matched no variable"},
                 {"1: 1@0"}},
        NameCase{"two_declarations_the_last_binds",
                 {{6, "top.led"}},
                 "$scope module TOP $end\n$var wire 1 ! led $end\n$scope module top $end\n"
                 "$var wire 1 ! led $end\n$var wire 1 \" led $end\n$upscope $end\n$upscope $end\n"
                 "$enddefinitions $end\n#0 1! 0\"\n#1 1\"\n",
                 {"MAP pin 6 = top.led, key = !", "MAP pin 6 = top.led, key = \""},
                 {"6: 0@0 1@1"}},
        NameCase{"named_channel_is_not_taken_by_its_pattern",
                 {{3, "foo"}},
                 "$var wire 1 ! d3id_pin $end\n$var wire 1 \" d4id_pin $end\n"
                 "$var reg 1 # foo $end\n$enddefinitions $end\n#0 1! 1\" 0#\n",
                 {"MATCH!!!, key = \"", "MAP pin 3 = foo, key = #"},
                 {"3: 0@0", "4: 1@0"}},
        NameCase{"pattern_wire_can_be_named_too",
                 {{kLayout.state(), "d3id_pin"}},
                 "$var wire 1 ! d3id_pin $end\n$enddefinitions $end\n#0 1!\n",
                 {"MATCH!!!, key = !", "MAP state = d3id_pin, key = !"},
                 {"3: 1@0", "16: 1@0"}},
        NameCase{"no_match_warns_pins_first_then_state",
                 {{1, "nothing"}, {9, "none"}, {kLayout.state(), "cpu.mode"}},
                 "$var wire 1 ! d0id_a $end\n$enddefinitions $end\n#0 1!\n",
                 {"MATCH!!!, key = !", "WARNING, pin 1 = nothing matched no variable",
                  "WARNING, pin 9 = none matched no variable",
                  "WARNING, state = cpu.mode matched no variable"},
                 {"0: 1@0"}},
        NameCase{"declaration_without_code_binds_nothing",
                 {{0, "led"}},
                 "$var reg 1 $end\n$var reg 1 ! $end\n$enddefinitions $end\n#0 1!\n",
                 {"WARNING, pin 0 = led matched no variable"},
                 {}},
        NameCase{"dotted_reference_name",
                 {{0, "core.led"}},
                 "$scope module SystemC $end\n$var wire 1 ! core.led $end\n$upscope $end\n"
                 "$enddefinitions $end\n#0 1!\n",
                 {"MAP pin 0 = core.led, key = !"},
                 {"0: 1@0"}}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return info.param.name; });

// A bit beyond the last 32 digits of a long vector.
TEST(NameBindingLongVector, SelectsBitsBeyondThirtyTwoDigits) {
  // The leftmost digit is bit 69, so bit n stands at index 70 - 1 - n: bit 65 at index 4 and bit 3
  // at index 66.
  std::string ones(70, '0');
  ones[70 - 1 - 65] = '1';  // bit 65
  ones[70 - 1 - 3] = '1';   // bit 3
  // The value at #2 is a 1 and 65 zeros, 66 digits in all, so its first digit is bit 65 although
  // the word is shorter than the variable.
  const std::string trace =
      "$timescale 1ns $end $var wire 70 ! wide [69:0] $end\n$enddefinitions $end\n#0 b" + ones +
      " !\n#1 b0 !\n#2 b1" + std::string(65, '0') + " !\n";
  // With five-byte blocks the 70-digit value spans many reads, so bit 65 has to be picked out
  // before the last digits arrive.
  for (std::size_t block : {VcdReader::kBlockSize, std::size_t{5}}) {
    Recording recording;
    ChannelBinder table{recording};
    // Three channels share one variable: two select single bits, the third takes the whole vector
    // as a number.
    table.nameChannels({{0, *parseSignalName("wide[65]")},
                        {1, *parseSignalName("wide[3]")},
                        {2, *parseSignalName("wide")}});
    StringSink console;
    MemorySource source(trace);
    ASSERT_TRUE(VcdReader(table, console, block).read(source).ok);
    // The whole vector reads as its low 32 bits: bit 3 gives 8 at 0 ns, and bit 65 doesn't show,
    // so 2 ns gives 0. That repeated 0 is recorded, while a bit select records only when its bit
    // changes: wide[3] has no sample at 2 ns.
    EXPECT_EQ(recorded(recording),
              (std::vector<std::string>{"0: 1@0 0@1 1@2", "1: 1@0 0@1", "2: 8@0 0@1 0@2"}));
  }
}

}  // namespace
}  // namespace tracedrive
