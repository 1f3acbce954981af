// SPDX-License-Identifier: MIT
// The event form's netlist and data files, as text.

#include "netlist/xspice_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "netlist/driver_writer.h"
#include "netlist/writer_test_support.h"

namespace tracedrive {
namespace {

using testing::Feed;
using testing::write;
using testing::Written;

// Starts from the default settings, which the expected texts rely on: 3.2 V output high, 100 ohms,
// a 10 ns rise time and power levels of 0.01, 0.22 and 1 V. A changed default shows up as a
// mismatch in these texts.
DriverSettings xspice() {
  DriverSettings s;
  s.form = DriverForm::kXspice;
  return s;
}

// The sample count lines, each pin's warnings after its line.
std::string counts(const std::vector<std::pair<int, int>>& nonZero,
                   const std::vector<std::pair<int, std::string>>& warnings = {}) {
  std::string text;
  // A count line comes for each of pins 0 to 15, with or without samples. Channel 16, the state
  // channel, has none, so a warning listed here for it would be dropped; callers append it after
  // the result instead.
  for (int p = 0; p < 16; ++p) {
    int n = 0;
    // A pin that is not listed counts 0; if one were listed twice, its last entry would win.
    for (const auto& [pin, count] : nonZero) n = pin == p ? count : n;
    text += "Pin " + std::to_string(p) + "  samples = " + std::to_string(n) + "\n";
    for (const auto& [pin, warning] : warnings) text += pin == p ? warning : "";
  }
  return text;
}

// The time is given as the console shows it, with ten decimals: a sample at 1e-6 s is
// "0.0000010000".
std::string goingBack(int channel, const char* time) {
  return "WARNING, channel " + std::to_string(channel) + ": change at " + time +
         " s is earlier than the one before it, not written\n";
}

// Fits the default settings only. The 1e-08 s rise time reads 0.000000 here because six decimals
// cannot show it, while the bridge models carry it as 1e-08. Tests that change the electrical
// settings therefore search the netlist for pieces instead of comparing it whole.
const std::string kTop =
    "* schema.cir -- Simple Atmega SPICE model, driven by SystemC output\n"
    ".subckt atmegadriver  1  2  3  4  5  6  7  8  9  10  11  12  13  14  15  16 998 999\n"
    "\n"
    "* Signal Generators driven by SystemC simulation follow\n"
    "* Output High=3.200000,  Output Impedance=100.000000, Risetime=0.000000\n";
const std::string kBreakNote =
    "* ngspice can start an edge up to a time step late unless the netlist that\n"
    "* includes this one sets \".options minbreak=1e-30\"\n";
const std::string kEnds =
    "Rpowerload 998 999 125.000000\n"
    "* Vpowersense represents the processor mode\n"
    ".ends  atmegadriver\n";
// Follows the column names. Each name brings its own leading space, so a header with columns has
// one space more after "time(s)" than a header without.
const std::string kPinsHeader = "   (a row starts the ramps to its states)\n";
const std::string kPowerHeader = "   (one-hot: the power-sense level that is on)\n";

// Pin 5 takes the value 3, so it is not digital and gets a PWL source at 3 * 3.2 = 9.6 V. That
// source is written while the pins are being placed, which puts it ahead of the shared Apins
// source of pins 0 and 2. Rows lie one rise time before their changes: 1 us - 10 ns gives
// 0.0000009900.
TEST(XspiceForm, DigitalPinsVectorPinAndPowerSense) {
  Written w = write({{0, {{0, 0}, {1e-6, 1}, {3e-6, 0}}},
                     {2, {{0, 1}, {1e-6, 0}}},
                     {5, {{0, 0}, {2e-6, 3}}},
                     {16, {{0, 0}, {2e-6, 2}, {4e-6, 7}, {5e-6, 3}}}},
                    xspice());
  EXPECT_EQ(w.netlist, kTop + kBreakNote +
                           "VPin5  105  0 PWL(0.0000000000 0.000000  0.0000019900 0.000000  "
                           "0.0000020000 9.600000  )\n"
                           "Rr5 105 6 100.000000\n"
                           "Apins [dpin0 dpin2] pinsrc\n"
                           ".model pinsrc d_source(input_file=\"/d/run.pins.dsrc\")\n"
                           "Apindac [dpin0 dpin2] [100 102] pindac\n"
                           ".model pindac dac_bridge(out_low=0 out_high=3.200000 t_rise=1e-08 "
                           "t_fall=1e-08)\n"
                           "Rr0 100 1 100.000000\n"
                           "Rr2 102 3 100.000000\n"
                           "Apower [dpwr0 dpwr1 dpwr2] pwrsrc\n"
                           ".model pwrsrc d_source(input_file=\"/d/run.power.dsrc\")\n"
                           "Apwrdac0 [dpwr0] [%vd(998 pw1)] pwrdac0\n"
                           ".model pwrdac0 dac_bridge(out_low=0 out_high=0.010000 t_rise=1e-08 "
                           "t_fall=1e-08)\n"
                           "Apwrdac1 [dpwr1] [%vd(pw1 pw2)] pwrdac1\n"
                           ".model pwrdac1 dac_bridge(out_low=0 out_high=0.220000 t_rise=1e-08 "
                           "t_fall=1e-08)\n"
                           "Apwrdac2 [dpwr2] [%vd(pw2 999)] pwrdac2\n"
                           ".model pwrdac2 dac_bridge(out_low=0 out_high=1.000000 t_rise=1e-08 "
                           "t_fall=1e-08)\n" +
                           kEnds);
  // Pins 0 and 2 change together at 1 us: one row.
  EXPECT_EQ(w.pins, "* time(s)     pin0 pin2" + kPinsHeader +
                        "0.0000000000 0s 1s\n"
                        "0.0000009900 1s 0s\n"
                        "0.0000029900 0s 0s\n");
  // States 7 and 3 both take the last level: no row at 5 us.
  EXPECT_EQ(w.power, "* time(s)     0.010000V 0.220000V 1.000000V" + kPowerHeader +
                         "0.0000000000 1s 0s 0s\n"
                         "0.0000019900 0s 1s 0s\n"
                         "0.0000039900 0s 0s 1s\n");
  // The four samples on channel 16 leave no trace on the console, since count lines are printed
  // for pins alone.
  EXPECT_EQ(w.console, counts({{0, 3}, {2, 2}, {5, 2}}));
}

// Without samples neither Apins nor Apower is written, yet both data files still get their header
// line.
TEST(XspiceForm, NoSamplesGiveHeadersOnly) {
  Written w = write({}, xspice());
  EXPECT_EQ(w.netlist, kTop + kBreakNote + kEnds);
  EXPECT_EQ(w.pins, "* time(s)    " + kPinsHeader);
  EXPECT_EQ(w.power, "* time(s)    " + kPowerHeader);
}

// How one digital pin's samples become rows: the PWL form's rules for
// written times, a row only where the level changes, the first state at 0
// and no other row before 2e-10 s.
struct RowCase {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  std::vector<Sample> samples;
  // The rows expected after the header line, each with its newline.
  std::string rows;
  // The console text expected right after pin 3's count line; empty when no sample is left out.
  std::string warnings;
};

class XspiceRows : public ::testing::TestWithParam<RowCase> {};

TEST_P(XspiceRows, OnePin) {
  const RowCase& c = GetParam();
  Written w = write({{3, c.samples}}, xspice());
  EXPECT_EQ(w.pins, "* time(s)     pin3" + kPinsHeader + c.rows);
  // The count covers all samples fed, including those left out for going back in time:
  // TimeGoingBack counts 4 although one of them is dropped.
  EXPECT_EQ(w.console, counts({{3, static_cast<int>(c.samples.size())}}, {{3, c.warnings}}));
}

const RowCase kRowCases[] = {
    {"FirstSampleLate", {{5e-6, 1}, {7e-6, 0}}, "0.0000000000 1s\n0.0000069900 0s\n", ""},
    {"SameTimeLastWins",
     {{0, 0}, {1e-6, 1}, {1e-6, 0}, {2e-6, 1}},
     "0.0000000000 0s\n0.0000019900 1s\n",
     ""},
    {"SameWrittenTime", {{0, 0}, {1e-6, 1}, {1e-6 + 1e-12, 0}}, "0.0000000000 0s\n", ""},
    {"RepeatedLevel", {{0, 1}, {1e-6, 1}, {2e-6, 0}}, "0.0000000000 1s\n0.0000019900 0s\n", ""},
    // The first state holds at 0; a ramp that would begin before 0 begins
    // at 2e-10 s: d_source plays each row 1e-10 s early, and would never
    // play one at 1e-10 s.
    {"WithinFirstRiseTime",
     {{0, 0}, {4e-9, 1}, {1e-6, 0}},
     "0.0000000000 0s\n0.0000000002 1s\n0.0000009900 0s\n",
     ""},
    {"FirstChangeAfterOneStep", {{0, 0}, {1e-10, 1}}, "0.0000000000 0s\n0.0000000002 1s\n", ""},
    {"FirstRampFromJustAfterZero",
     {{0, 0}, {1e-8 + 1.4e-10, 1}},
     "0.0000000000 0s\n0.0000000002 1s\n",
     ""},
    {"FirstSampleLateThenSoonAfter",
     {{5e-9, 1}, {8e-9, 0}},
     "0.0000000000 1s\n0.0000000002 0s\n",
     ""},
    {"TimeGoingBack",
     {{0, 0}, {2e-6, 1}, {1e-6, 0}, {3e-6, 0}},
     "0.0000000000 0s\n0.0000019900 1s\n0.0000029900 0s\n",
     goingBack(3, "0.0000010000")},
    {"CloserThanRiseTime",
     {{0, 0}, {1e-6, 1}, {1.005e-6, 0}},
     "0.0000000000 0s\n0.0000009900 1s\n0.0000009950 0s\n0.0000010150 0s\n",
     ""},
    // Only a pulse shorter than the rise time at the end gets a closing row:
    // one as long as the rise time, or one that later rows follow, gets none.
    {"FinalPulseOfOneRiseTime",
     {{0, 0}, {1e-6, 1}, {1.01e-6, 0}},
     "0.0000000000 0s\n0.0000009900 1s\n0.0000010000 0s\n",
     ""},
    {"ShortPulseBeforeTheEnd",
     {{0, 0}, {1e-6, 1}, {1.005e-6, 0}, {3e-6, 1}},
     "0.0000000000 0s\n0.0000009900 1s\n0.0000009950 0s\n0.0000029900 1s\n",
     ""},
};

INSTANTIATE_TEST_SUITE_P(, XspiceRows, ::testing::ValuesIn(kRowCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The three channels take different paths to the same warning: pin 1 is digital, pin 4 has a PWL
// source because of its value 5, and 16 is the state channel. The event form reads digital pins
// and states again for their rows, with no console, so that each warning comes once.
TEST(XspiceForm, WarningsAndCountsAsInThePwlForm) {
  std::vector<Feed> feeds = {{1, {{0, 0}, {2e-6, 1}, {1e-6, 0}}},
                             {4, {{0, 0}, {2e-6, 5}, {1e-6, 0}}},
                             {16, {{0, 1}, {3e-6, 2}, {1e-6, 0}}}};
  DriverSettings pwl;
  Written events = write(feeds, xspice());
  Written plain = write(feeds, pwl);
  // The state channel is read after all pins, so its warning follows the count line of pin 15.
  EXPECT_EQ(events.console, counts({{1, 3}, {4, 3}}, {{1, goingBack(1, "0.0000010000")},
                                                      {4, goingBack(4, "0.0000010000")}}) +
                                goingBack(16, "0.0000010000"));
  EXPECT_EQ(events.console, plain.console);
}

TEST(XspiceForm, ElectricalSettings) {
  DriverSettings s = xspice();
  // Gives every setting a value other than its default, so that a default left in the writer would
  // show.
  s.outputHigh = 1.8;
  s.riseTime = 2e-9;
  s.outputImpedance = 25;
  s.powerLevels = {0.5, 1.5};
  Written w = write({{0, {{0, 0}, {1e-6, 1}}}, {16, {{0, 0}, {1e-6, 1}, {2e-6, 9}}}}, s);
  EXPECT_NE(w.netlist.find(".model pindac dac_bridge(out_low=0 out_high=1.800000 t_rise=2e-09 "
                           "t_fall=2e-09)\nRr0 100 1 25.000000\n"),
            std::string::npos)
      << w.netlist;
  EXPECT_NE(w.netlist.find("Apower [dpwr0 dpwr1] pwrsrc\n"), std::string::npos) << w.netlist;
  EXPECT_NE(w.netlist.find(".model pwrdac1 dac_bridge(out_low=0 out_high=1.500000 t_rise=2e-09"),
            std::string::npos)
      << w.netlist;
  // With a 2 ns rise time the change at 1 us starts its ramp at 0.998 us.
  EXPECT_EQ(w.pins, "* time(s)     pin0" + kPinsHeader + "0.0000000000 0s\n0.0000009980 1s\n");
  // State 9 lies beyond the two levels given and takes the last one, 1.5 V, as state 1 does. The
  // change at 2 us thus alters no level and adds no row.
  EXPECT_EQ(w.power, "* time(s)     0.500000V 1.500000V" + kPowerHeader +
                         "0.0000000000 1s 0s\n0.0000009980 0s 1s\n");
}

// Levels that six decimals would write alike ("0.000000") keep their
// digits, and stay apart as the power sense's columns; the comment line
// shows a given rise time in seconds.
TEST(XspiceForm, SmallLevelsKeepTheirDigits) {
  DriverSettings s = xspice();
  // Six decimals would round this by far more than 1e-6 of its value, so the shortest form is
  // written.
  s.outputHigh = 2.5e-6;
  s.riseTime = 2e-9;
  // Makes the comment line show 2e-09; the rise time in the bridge models does not depend on it.
  s.riseTimeGiven = true;
  // Power columns are told apart by their written text, so two levels written alike would share
  // one column and one bridge.
  s.powerLevels = {1e-7, 2e-7};
  Written w = write({{0, {{0, 0}, {1e-6, 1}}}, {16, {{0, 0}, {1e-6, 1}}}}, s);
  EXPECT_NE(w.netlist.find("* Output High=2.5e-06,  Output Impedance=100.000000, Risetime=2e-09\n"),
            std::string::npos)
      << w.netlist;
  EXPECT_NE(w.netlist.find(".model pindac dac_bridge(out_low=0 out_high=2.5e-06 t_rise=2e-09 "),
            std::string::npos)
      << w.netlist;
  EXPECT_NE(w.netlist.find(".model pwrdac0 dac_bridge(out_low=0 out_high=1e-07 t_rise=2e-09 "),
            std::string::npos)
      << w.netlist;
  EXPECT_NE(w.netlist.find(".model pwrdac1 dac_bridge(out_low=0 out_high=2e-07 t_rise=2e-09 "),
            std::string::npos)
      << w.netlist;
  EXPECT_EQ(w.power, "* time(s)     1e-07V 2e-07V" + kPowerHeader +
                         "0.0000000000 1s 0s\n0.0000009980 0s 1s\n");
}

}  // namespace
}  // namespace tracedrive
