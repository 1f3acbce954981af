// SPDX-License-Identifier: MIT
#include "netlist/driver_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>


namespace tracedrive {
namespace {

// Samples to place on one channel: (time, value) pairs.
struct Feed {
  // 0 to 15 name the pins and 16 the processor state, which goes to the power-sense source.
  int channel;
  // Appended in the order listed, so a case can hand over a change that goes back in time.
  std::vector<Sample> samples;
};

// What one writeDriver() call left in its two sinks, kept as copies because the sinks end with
// write().
struct Written {
  std::string netlist;
  std::string console;
};

// Runs writeDriver() on a fresh recording without data files. The `testBench` argument overwrites
// settings.testBench, so setting that field in `settings` has no effect here; `settings` is taken
// by value for this reason.
Written write(const std::vector<Feed>& feeds, bool testBench = false,
              DriverSettings settings = {}) {
  Recording recording;
  for (const Feed& f : feeds) {
    // Channels are filled one after the other, not merged by time; the order within a channel is
    // the feed's.
    for (const Sample& s : f.samples) recording.append(f.channel, s);
  }
  StringSink out, console;
  settings.testBench = testBench;
  writeDriver(out, recording, settings, console);
  // text() flushes first. Without that, up to 4096 bytes still in a sink's buffer would be absent
  // from the result.
  return {out.text(), console.text()};
}

// Spelled out instead of taken from kNetlistFirstLine, so that a change to the constant shows up
// as a failure here.
const std::string kHead = "* schema.cir -- Simple Atmega SPICE model, driven by SystemC output\n";
// The writer puts a space on both sides of each port number, which gives two spaces between ports
// but one before 998. The default rise time of 1e-8 s reads 0.000000 because it is shown with six
// decimals unless riseTimeGiven is set.
const std::string kSubckt =
    ".subckt atmegadriver  1  2  3  4  5  6  7  8  9  10  11  12  13  14  15  16 998 999\n"
    "\n"
    "* Signal Generators driven by SystemC simulation follow\n"
    "* Output High=3.200000,  Output Impedance=100.000000, Risetime=0.000000\n";
// The two spaces after `.ends` are part of the format. NamedSubcircuitForGnucap cuts this text at
// its last "atmegadriver", so the name has to stay at the end.
const std::string kEnds =
    "Rpowerload 998 999 125.000000\n"
    "* Vpowersense represents the processor mode\n"
    ".ends  atmegadriver\n";

// The console text of a run without warnings: one line for each of the 16 pins in order, including
// those without samples. `counts` needs at least 16 entries; the state channel has no line.
std::string pinCounts(const std::vector<int>& counts) {
  std::string text;
  for (int p = 0; p < 16; ++p) {
    text += "Pin " + std::to_string(p) + "  samples = " + std::to_string(counts[p]) + "\n";
  }
  return text;
}

// `pin` must be 0 to 15: the state channel, 16, would index past the end of the vector.
std::vector<int> countsWith(int pin, int count) {
  std::vector<int> counts(16, 0);
  counts[pin] = count;
  return counts;
}

// A pin without samples gets neither a source nor an output resistor, and an unused state channel
// no power-sense source, so the head meets the tail directly. The count lines still appear, all
// with 0.
TEST(DriverWriter, NoSamples) {
  Written w = write({});
  EXPECT_EQ(w.netlist, kHead + kSubckt + kEnds);
  EXPECT_EQ(w.console, pinCounts(std::vector<int>(16, 0)));
}

// One channel with samples: its source and output resistance, between the
// fixed head and tail, and the sample counts on the console.
TEST(DriverWriter, OneChannelSource) {
  // Channel p becomes source VPin<p> on inner node 100 + p, with resistor Rr<p> leading to port p
  // + 1: pin 6 uses node 106 and port 7. Times have ten decimals, so 3e-10 s is still visible, and
  // levels six. The step at 2e-6 s has its pre-step point at 2e-6 - 1e-8 = 1.99e-6 s, holding the
  // old level. Values are multiplied by 3.2 with their sign: 3 gives 9.6 and -1 gives -3.2.
  struct Case {
    const char* name;
    int channel;
    std::vector<Sample> samples;
    std::string source;  // the lines between the head and the tail
  } cases[] = {
      {"one sample is one point",
       6,
       {{3e-10, 1}},
       "VPin6  106  0 PWL(0.0000000003 3.200000  )\n"
       "Rr6 106 7 100.000000\n"},
      {"a step gets a point one rise time before",
       0,
       {{1e-6, 0}, {2e-6, 1}},
       "VPin0  100  0 PWL(0.0000010000 0.000000  0.0000019900 0.000000  "
       "0.0000020000 3.200000  )\n"
       "Rr0 100 1 100.000000\n"},
      {"vector values scale signed",
       15,
       {{0.0, 3}, {1e-3, -1}},
       "VPin15  115  0 PWL(0.0000000000 9.600000  0.0009999900 9.600000  "
       "0.0010000000 -3.200000  )\n"
       "Rr15 115 16 100.000000\n"},
  };
  for (const Case& k : cases) {
    Written w = write({{k.channel, k.samples}});
    // The whole netlist is compared, so a stray line for another channel fails the case too.
    EXPECT_EQ(w.netlist, kHead + kSubckt + k.source + kEnds) << k.name;
    EXPECT_EQ(w.console, pinCounts(countsWith(k.channel, static_cast<int>(k.samples.size()))))
        << k.name;
  }
}

// States 0, 2 and 1 pick 0.01, 0.22 and 0.05 from the default table. 7, 16, -1 and both int32_t
// limits lie outside its four entries and take the last level, 1.0. A change that leaves the level
// the same still gets its pre-step point and its own point.
TEST(DriverWriter, StateChannelPlaysThePowerTable) {
  Written w = write({{16,
                      {{0.0, 0},
                       {1e-3, 2},
                       {2e-3, 1},
                       {3e-3, 7},
                       {4e-3, 16},
                       {5e-3, -1},
                       {6e-3, INT32_MIN},
                       {7e-3, INT32_MAX}}}});
  EXPECT_EQ(w.netlist, kHead + kSubckt +
                           "Vpowersense_16_17 998 999 PWL(0.0000000000 0.010000  "
                           "0.0009999900 0.010000  0.0010000000 0.220000  "
                           "0.0019999900 0.220000  0.0020000000 0.050000  "
                           "0.0029999900 0.050000  0.0030000000 1.000000  "
                           "0.0039999900 1.000000  0.0040000000 1.000000  "
                           "0.0049999900 1.000000  0.0050000000 1.000000  "
                           "0.0059999900 1.000000  0.0060000000 1.000000  "
                           "0.0069999900 1.000000  0.0070000000 1.000000  )\n" +
                           kEnds);
  // State samples are not counted on the console, so every pin reads 0.
  EXPECT_EQ(w.console, pinCounts(std::vector<int>(16, 0)));
}

// A pre-step point appears only when it is later than the last point written. A change at 1.005e-6
// s would have it at 0.995e-6 s, before the point at 1e-6 s, and one at 1.01e-6 s exactly on that
// point, so both go without. Times are compared as printed: 1e-6 + 1e-12 also reads 0.0000010000,
// so the two samples share one point with the later level.
TEST(DriverWriter, TimesStrictlyIncreaseAsWritten) {
  struct Case {
    const char* name;
    std::vector<Sample> samples;
    // Each point ends in two spaces, the last one too, so the closing bracket can follow directly.
    std::string points;
    // Merging samples into one point is silent; only a change that goes back in time is reported.
    std::string warnings;
  } cases[] = {
      {"change 100 ps after a sample at zero has no negative pre-step",
       {{0.0, 0}, {1e-10, 1}},
       "0.0000000000 0.000000  0.0000000001 3.200000  ",
       ""},
      {"change 5 ns after the previous ramps straight from it",
       {{1e-6, 1}, {1e-6 + 5e-9, 0}},
       "0.0000010000 3.200000  0.0000010050 0.000000  ",
       ""},
      {"change exactly one rise time later has no pre-step",
       {{1e-6, 1}, {1.01e-6, 0}},
       "0.0000010000 3.200000  0.0000010100 0.000000  ",
       ""},
      {"two samples at one time give one point with the later level",
       {{1e-6, 0}, {2e-6, 1}, {2e-6, 0}},
       "0.0000010000 0.000000  0.0000019900 0.000000  0.0000020000 0.000000  ",
       ""},
      {"times equal once written to ten decimals merge too",
       {{1e-6, 0}, {1e-6 + 1e-12, 1}},
       "0.0000010000 3.200000  ",
       ""},
      {"a change earlier than the last point is left out and reported",
       {{2e-6, 1}, {1e-6, 0}, {3e-6, 0}},
       "0.0000020000 3.200000  0.0000029900 3.200000  0.0000030000 0.000000  ",
       "WARNING, channel 4: change at 0.0000010000 s is earlier than the one before it, not "
       "written\n"},
      {"a change between a pre-step point and its step is left out",
       {{1e-6, 0}, {2e-6, 1}, {1.995e-6, 0}},
       "0.0000010000 0.000000  0.0000019900 0.000000  0.0000020000 3.200000  ",
       "WARNING, channel 4: change at 0.0000019950 s is earlier than the one before it, not "
       "written\n"},
  };
  for (const Case& k : cases) {
    Written w = write({{4, k.samples}});
    EXPECT_EQ(w.netlist, kHead + kSubckt + "VPin4  104  0 PWL(" + k.points +
                             ")\nRr4 104 5 100.000000\n" + kEnds)
        << k.name;
    // Samples that were merged or left out still count, so the number is that of the samples fed
    // in, not of the points written.
    std::string counts = pinCounts(countsWith(4, static_cast<int>(k.samples.size())));
    std::size_t after = counts.find("Pin 5 ");
    // A channel's warnings follow its own count line, so the expected text is split just before
    // the line of pin 5.
    EXPECT_EQ(w.console, counts.substr(0, after) + k.warnings + counts.substr(after)) << k.name;
  }
}

// The test bench's head: the instance, a load on every pin node, and the
// resistor on the power-sense node.
const std::string kTestBenchHead =
    "Xatsmega  1  2  3  4  5  6  7  8  9  10  11  12  13  14  15  16  99 0 atmegadriver\n"
    "* TESTING..\nRrld1 1 0 300.000000\nCcld1 1 0 0.00000001\n"
    "* TESTING..\nRrld2 2 0 300.000000\nCcld2 2 0 0.00000001\n"
    "* TESTING..\nRrld3 3 0 300.000000\nCcld3 3 0 0.00000001\n"
    "* TESTING..\nRrld4 4 0 300.000000\nCcld4 4 0 0.00000001\n"
    "* TESTING..\nRrld5 5 0 300.000000\nCcld5 5 0 0.00000001\n"
    "* TESTING..\nRrld6 6 0 300.000000\nCcld6 6 0 0.00000001\n"
    "* TESTING..\nRrld7 7 0 300.000000\nCcld7 7 0 0.00000001\n"
    "* TESTING..\nRrld8 8 0 300.000000\nCcld8 8 0 0.00000001\n"
    "* TESTING..\nRrld9 9 0 300.000000\nCcld9 9 0 0.00000001\n"
    "* TESTING..\nRrld10 10 0 300.000000\nCcld10 10 0 0.00000001\n"
    "* TESTING..\nRrld11 11 0 300.000000\nCcld11 11 0 0.00000001\n"
    "* TESTING..\nRrld12 12 0 300.000000\nCcld12 12 0 0.00000001\n"
    "* TESTING..\nRrld13 13 0 300.000000\nCcld13 13 0 0.00000001\n"
    "* TESTING..\nRrld14 14 0 300.000000\nCcld14 14 0 0.00000001\n"
    "* TESTING..\nRrld15 15 0 300.000000\nCcld15 15 0 0.00000001\n"
    "* TESTING..\nRrld16 16 0 300.000000\nCcld16 16 0 0.00000001\n"
    "* TESTING..\nRrld99 99 0 100.000000\n";

// The head stands between the first comment and `.subckt`, so the instance line comes before the
// subcircuit it names. The default stop rule gives the fixed `1S`.
TEST(DriverWriter, TestBenchWrapsTheSubcircuit) {
  Written w = write({{0, {{1e-6, 1}}}}, true);
  EXPECT_EQ(w.netlist, kHead + kTestBenchHead + kSubckt +
                           "VPin0  100  0 PWL(0.0000010000 3.200000  )\n"
                           "Rr0 100 1 100.000000\n" +
                           kEnds + "*TESTING...\n.TRAN 1US 1S\n.END\n");
}

TEST(DriverWriter, NamedSubcircuitForGnucap) {
  DriverSettings settings;
  settings.subcircuit = "mcu_a";
  settings.bench = Bench::kGnucap;
  // With a limit of 60 the point list starts on a `+` line and has no spaces before its closing
  // bracket. The `.print` line breaks after v(9): it is 56 characters long there, and " v(10)"
  // would make it 62.
  settings.wrap = 60;
  settings.stop = StopRule::kAt;
  settings.stopTime = 2.5e-3;
  Written w = write({{0, {{1e-6, 1}}}}, true, settings);
  std::string head = kTestBenchHead;
  // 12 is the length of "atmegadriver". The name stands once in the head, at the end of the
  // instance line.
  head.replace(head.find("atmegadriver"), 12, "mcu_a");
  EXPECT_EQ(w.netlist,
            kHead + head +
                ".subckt mcu_a  1  2  3  4  5  6  7  8  9  10  11  12  13  14  15  16 998 999\n" +
                kSubckt.substr(kSubckt.find('\n') + 1) +
                "VPin0  100  0 PWL(\n+ 0.0000010000 3.200000)\n"
                "Rr0 100 1 100.000000\n" +
                kEnds.substr(0, kEnds.rfind("atmegadriver")) +
                "mcu_a\n*TESTING...\n"
                ".print tran v(1) v(2) v(3) v(4) v(5) v(6) v(7) v(8) v(9)\n"
                "+ v(10) v(11) v(12) v(13) v(14) v(15) v(16) v(99)\n"
                ".options numdgt=10\n.tran 0 0.0025 1u dtmax=3.75e-07 trace alltime\n.END\n");
}

// The time from a channel's first sample to its second counts as a pulse as well, but here those
// are 100 us or longer. The 2 us pulse gives the expected print step of 2e-07 s.
TEST(DriverWriter, GnucapPrintsAtATenthOfTheShortestPulse) {
  DriverSettings settings;
  settings.bench = Bench::kGnucap;
  settings.stop = StopRule::kAt;
  settings.stopTime = 2.5e-3;
  // Pin 1's pulse of 2 us is the shortest; the state's 3 us one is longer.
  Written w = write({{0, {{0, 0}, {1e-3, 1}, {1.5e-3, 0}}},
                     {1, {{0, 0}, {1e-4, 1}, {1.02e-4, 0}}},
                     {16, {{0, 0}, {1e-3, 1}, {1.003e-3, 0}}}},
                    true, settings);
  EXPECT_NE(w.netlist.find(
                "\n.options numdgt=10\n.tran 0 0.0025 2e-07 dtmax=3.75e-07 trace alltime\n.END\n"),
            std::string::npos)
      << w.netlist.substr(w.netlist.rfind("*TESTING"));
  // A print step that is given is used as it stands, without looking at the trace's pulses.
  settings.printStep = 5e-9;
  Written given = write({{0, {{0, 0}, {1e-3, 1}}}}, true, settings);
  EXPECT_NE(given.netlist.find("\n.tran 0 0.0025 5e-09 dtmax=3.75e-07 trace alltime\n"),
            std::string::npos);
}

// gnucap's step is bounded by half its load's time constant seen through
// the output resistance, but never below half the rise time; a --tmax
// given wins. ngspice's bench takes half the rise time with --tmax=auto.
TEST(DriverWriter, StepBoundsOfTheBenches) {
  struct Case {
    const char* label;
    Bench bench;
    // In ohms, ohms, farads, seconds and seconds; a `tmax` of 0 means that no largest step is
    // given.
    double rout, loadR, loadC, rise, tmax;
    bool maxAuto;
    const char* tail;
  };
  const Case cases[] = {
      // 10 ohm || 300 ohm = 9.677 ohm, times 10 nF, halved.
      {"gnucap, fast load", Bench::kGnucap, 10, 300, 1e-8, 1e-8, 0, false,
       "\n.tran 0 0.0025 1u dtmax=4.83870967742e-08 trace alltime\n"},
      // 75 ohm times 10 pF, halved, is 375 ps: half the 10 ns rise time wins.
      {"gnucap, rise time wins", Bench::kGnucap, 100, 300, 1e-11, 1e-8, 0, false,
       "\n.tran 0 0.0025 1u dtmax=5e-09 trace alltime\n"},
      {"gnucap, given", Bench::kGnucap, 10, 300, 1e-8, 1e-8, 2e-6, false,
       "\n.tran 0 0.0025 1u dtmax=2e-06 trace alltime\n"},
      {"ngspice, auto", Bench::kNgspice, 100, 300, 1e-8, 2e-9, 0, true,
       "\n.TRAN 1US 0.0025 0 1e-09\n"},
      {"ngspice, none", Bench::kNgspice, 10, 300, 1e-8, 2e-9, 0, false, "\n.TRAN 1US 0.0025\n"},
  };
  for (const Case& c : cases) {
    DriverSettings settings;
    settings.bench = c.bench;
    settings.stop = StopRule::kAt;
    settings.stopTime = 2.5e-3;
    settings.outputImpedance = c.rout;
    settings.loadResistance = c.loadR;
    settings.loadCapacitance = c.loadC;
    settings.riseTime = c.rise;
    settings.maxStep = c.tmax;
    settings.maxStepAuto = c.maxAuto;
    // Fixes the print step, so the expected lines don't depend on the pulse lengths of the trace.
    settings.printStep = 1e-6;
    Written w = write({{0, {{0, 0}, {1e-3, 1}}}}, true, settings);
    // Each tail includes the line ends on both sides, so a match is a whole analysis line and an
    // extra field at its end would fail.
    EXPECT_NE(w.netlist.find(c.tail), std::string::npos)
        << c.label << "\n"
        << w.netlist.substr(w.netlist.rfind("*TESTING"));
  }
}

TEST(DriverWriter, AnnotationFollowsTheFirstLine) {
  DriverSettings settings;
  settings.annotation = "* Trace: t.vcd\n";
  settings.loadResistance = 10e3;
  settings.loadCapacitance = 15e-12;
  Written w = write({{0, {{1e-6, 1}}}}, true, settings);
  // 38 is the 15 bytes of the annotation with its line end plus the 23 of the instance line up to
  // port 5.
  EXPECT_EQ(w.netlist.substr(0, kHead.size() + 38),
            kHead + "* Trace: t.vcd\nXatsmega  1  2  3  4  5");
  EXPECT_NE(w.netlist.find("\nRrld16 16 0 10000.000000\nCcld16 16 0 1.5e-11\n"), std::string::npos);
}

// With the default wrap of 0 a list is never broken, however long: at 23 bytes a point this one is
// about 230 kB, far more than the sink's 4096-byte buffer.
TEST(DriverWriter, FullChannelStaysOnOneLine) {
  std::vector<Sample> samples;
  // The value alternates between 0 and 1 every microsecond, much longer than the 10 ns rise time,
  // so each sample after the first adds two points: 2 * 5000 - 1 = 9999.
  for (int i = 0; i < 5000; ++i) samples.push_back({i * 1e-6, i & 1});
  Written w = write({{2, samples}});
  std::size_t start = w.netlist.find("VPin2 ");
  std::size_t end = w.netlist.find('\n', start);
  std::string line = w.netlist.substr(start, end - start);
  std::size_t points = 0;
  for (std::size_t pos = line.find("  "); pos != std::string::npos;
       pos = line.find("  ", pos + 2)) {
    ++points;
  }
  // "VPin2  102  0 PWL(" holds two double spaces itself; each point ends in one.
  EXPECT_EQ(points - 2, 2u * 5000 - 1);
  // The last sample, i = 4999, is odd and so ends high; this shows that the list is complete up to
  // its bracket.
  EXPECT_TRUE(line.ends_with("0.0049990000 3.200000  )"));
}

}  // namespace
}  // namespace tracedrive
