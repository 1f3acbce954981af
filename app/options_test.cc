// SPDX-License-Identifier: MIT
#include "app/options.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "app/option_registry.h"

namespace tracedrive {
namespace {

// The first line of a message: the fault, before what a good value looks like.
std::string firstLine(const std::string& message) {
  // The newline stays in the result, which is why every expected line below ends in "\n". A
  // message without a newline gives "": find returns npos, and npos + 1 wraps to 0.
  return message.substr(0, message.find('\n') + 1);
}

// Parses as tracedrive, the default program. The list is taken by value so that a test can pass a
// braced list of words; tests of the checker call parseCommandLine themselves.
CommandLine parse(std::vector<std::string_view> args) { return parseCommandLine(args); }

// The number of positional words alone decides on the test bench: parseCommandLine sets it for
// exactly three, so two words and four words both leave it off. Options between the words, and the
// values they take, do not count.
TEST(CommandLineGrammar, PositionalWordsAndTheTestBench) {
  // `testBench` is compared just for rows that convert; in the usage rows its false is a filler.
  struct Case {
    std::vector<std::string_view> args;
    Command command;
    bool testBench;
  } cases[] = {
      {{"a.vcd", "b.cir"}, Command::kConvert, false},
      {{"a.vcd", "b.cir", "tb"}, Command::kConvert, true},
      {{"a.vcd", "b.cir", "tb", "x"}, Command::kConvert, false},
      {{"--vdd=5", "a.vcd", "--rise", "2n", "b.cir", "tb"}, Command::kConvert, true},
      {{"a.vcd", "--", "--b.cir"}, Command::kConvert, false},
      {{"a.vcd"}, Command::kUsage, false},
      {{}, Command::kUsage, false},
      {{"--vdd=5", "a.vcd"}, Command::kUsage, false},
  };
  for (const Case& k : cases) {
    CommandLine line = parse(k.args);
    // A failure prints the number of words in the row, "--" and options included, to help find it
    // in the table.
    EXPECT_EQ(line.command, k.command) << k.args.size();
    if (line.command == Command::kConvert) {
      EXPECT_EQ(line.options.driver.testBench, k.testBench);
      EXPECT_EQ(line.options.inputPath, "a.vcd");
    } else {
      // The whole message can be compared here. A missing positional word is a fault with no
      // option attached, so usageError puts no line about good values between the usage and the
      // pointer to --help.
      EXPECT_EQ(line.message,
                "usage: tracedrive [OPTION...] INPUT.vcd OUTPUT.cir [TESTBENCH]\n"
                "Try 'tracedrive --help'.\n");
    }
  }
  // The table does not look at the output path. This shows that the lone "--" is dropped and the
  // word after it is kept as a path, although it begins with "--".
  EXPECT_EQ(parse({"a.vcd", "--", "--b.cir"}).options.outputPath, "--b.cir");
  // A single "-" neither begins with "--" nor equals "-h", so splitWords keeps it as a positional
  // word.
  EXPECT_EQ(parse({"-", "b.cir"}).options.inputPath, "-");
}

// Each row holds one fault or shows which of several is reported. In {"--tmax", "a", "b"} the
// option takes "a" as its value, which leaves one positional word, yet the bad value is reported
// because positional words are checked last. In {"--vdd", "--rise=1n", ...} the next word is an
// option, so --vdd is left without a value.
TEST(CommandLineGrammar, ErrorsNameTheOptionAndTheValue) {
  // `message` is the fault line alone, with its newline. For pins beyond --pins and for --to not
  // above --from, that line comes from crossOptionFault after all words are read, so it names the
  // same option in whichever order the two were given.
  struct Case {
    std::vector<std::string_view> args;
    const char* message;
  } cases[] = {
      {{"--bogus", "a", "b"}, "Error, unknown option --bogus\n"},
      {{"--bogus=1", "a", "b"}, "Error, unknown option --bogus=1\n"},
      {{"a", "b", "--vdd"}, "Error, option --vdd needs a value\n"},
      {{"--vdd", "--rise=1n", "a", "b"}, "Error, option --vdd needs a value\n"},
      {{"--vdd=0", "a", "b"}, "Error, bad value for --vdd: 0\n"},
      {{"--vdd=-3", "a", "b"}, "Error, bad value for --vdd: -3\n"},
      {{"--vdd=", "a", "b"}, "Error, bad value for --vdd: \n"},
      {{"--rise", "fast", "a", "b"}, "Error, bad value for --rise: fast\n"},
      {{"--rise=1nV", "a", "b"}, "Error, bad value for --rise: 1nV\n"},
      {{"--rout=1e400", "a", "b"}, "Error, bad value for --rout: 1e400\n"},
      // Times are written to 1e-10 s.
      {{"--rise=40p", "a", "b"}, "Error, bad value for --rise: 40p\n"},
      {{"--rise=0.99e-10", "a", "b"}, "Error, bad value for --rise: 0.99e-10\n"},
      {{"--power=0.01,-0.05", "a", "b"}, "Error, bad value for --power: 0.01,-0.05\n"},
      {{"--power=-1e-9", "a", "b"}, "Error, bad value for --power: -1e-9\n"},
      {{"--power=", "a", "b"}, "Error, bad value for --power: \n"},
      {{"--power=0.1,,1", "a", "b"}, "Error, bad value for --power: 0.1,,1\n"},
      {{"--power=1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1", "a", "b"},
       "Error, bad value for --power: 1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1\n"},
      {{"--form=spice", "a", "b"}, "Error, bad value for --form: spice\n"},
      {{"--stop=0", "a", "b"}, "Error, bad value for --stop: 0\n"},
      {{"--stop=soon", "a", "b"}, "Error, bad value for --stop: soon\n"},
      {{"--tmax=0", "a", "b"}, "Error, bad value for --tmax: 0\n"},
      {{"--tmax=-1u", "a", "b"}, "Error, bad value for --tmax: -1u\n"},
      {{"--tmax=1uV", "a", "b"}, "Error, bad value for --tmax: 1uV\n"},
      {{"--tmax", "a", "b"}, "Error, bad value for --tmax: a\n"},
      {{"--wrap=39", "a", "b"}, "Error, bad value for --wrap: 39\n"},
      {{"--wrap=80x", "a", "b"}, "Error, bad value for --wrap: 80x\n"},
      {{"--pin", "16=led", "a", "b"}, "Error, bad value for --pin: 16=led\n"},
      {{"--pin", "led", "a", "b"}, "Error, bad value for --pin: led\n"},
      {{"--pin", "3=", "a", "b"}, "Error, bad value for --pin: 3=\n"},
      {{"--pin", "3=a..b", "a", "b"}, "Error, bad value for --pin: 3=a..b\n"},
      {{"--pin", "3=portb[x]", "a", "b"}, "Error, bad value for --pin: 3=portb[x]\n"},
      {{"--state=", "a", "b"}, "Error, bad value for --state: \n"},
      {{"--version=2", "a", "b"}, "Error, bad value for --version: 2\n"},
      {{"--from=-1ms", "a", "b"}, "Error, bad value for --from: -1ms\n"},
      {{"--to=-1", "a", "b"}, "Error, bad value for --to: -1\n"},
      {{"--to=later", "a", "b"}, "Error, bad value for --to: later\n"},
      {{"--to=0", "a", "b"}, "Error, bad value for --to: 0\n"},
      {{"--to=1ms", "--from=1ms", "a", "b"}, "Error, bad value for --to: 1ms\n"},
      {{"--from=2ms", "--to", "1ms", "a", "b"}, "Error, bad value for --to: 1ms\n"},
      {{"--pins=0", "a", "b"}, "Error, bad value for --pins: 0\n"},
      {{"--pins=65", "a", "b"}, "Error, bad value for --pins: 65\n"},
      {{"--pins=-1", "a", "b"}, "Error, bad value for --pins: -1\n"},
      {{"--pins=8", "--pin", "8=led", "a", "b"}, "Error, bad value for --pin: 8=led\n"},
      {{"--pins=48", "--pin", "48=x", "a", "b"}, "Error, bad value for --pin: 48=x\n"},
      {{"--enable", "24=oe", "--pins=24", "a", "b"}, "Error, bad value for --enable: 24=oe\n"},
      {{"--pins=24", "--open-drain=20-24", "a", "b"}, "Error, bad value for --open-drain: 20-24\n"},
      {{"--enable", "16=x", "a", "b"}, "Error, bad value for --enable: 16=x\n"},
      {{"--enable", "3=", "a", "b"}, "Error, bad value for --enable: 3=\n"},
      {{"--enable", "3=!", "a", "b"}, "Error, bad value for --enable: 3=!\n"},
      {{"--enable", "oe", "a", "b"}, "Error, bad value for --enable: oe\n"},
      {{"--enable=x=oe", "a", "b"}, "Error, bad value for --enable: x=oe\n"},
      {{"--open-drain=3,x", "a", "b"}, "Error, bad value for --open-drain: 3,x\n"},
      {{"--open-drain=", "a", "b"}, "Error, bad value for --open-drain: \n"},
      {{"--open-drain=4,", "a", "b"}, "Error, bad value for --open-drain: 4,\n"},
      {{"--open-drain=7-4", "a", "b"}, "Error, bad value for --open-drain: 7-4\n"},
      {{"--open-drain=4-16", "a", "b"}, "Error, bad value for --open-drain: 4-16\n"},
      {{"--open-drain=4-", "a", "b"}, "Error, bad value for --open-drain: 4-\n"},
      {{"--open-drain=-4", "a", "b"}, "Error, bad value for --open-drain: -4\n"},
      {{"--z=maybe", "a", "b"}, "Error, bad value for --z: maybe\n"},
      {{"--z=Float", "a", "b"}, "Error, bad value for --z: Float\n"},
      {{"--roff=0", "a", "b"}, "Error, bad value for --roff: 0\n"},
      {{"--roff=1Gv", "a", "b"}, "Error, bad value for --roff: 1Gv\n"},
      {{"a", "b", "--enable"}, "Error, option --enable needs a value\n"},
      {{"--subckt=1mcu", "a", "b"}, "Error, bad value for --subckt: 1mcu\n"},
      {{"--subckt=mcu-a", "a", "b"}, "Error, bad value for --subckt: mcu-a\n"},
      {{"--subckt=_mcu", "a", "b"}, "Error, bad value for --subckt: _mcu\n"},
      {{"--subckt=", "a", "b"}, "Error, bad value for --subckt: \n"},
      {{"--bench=spice", "a", "b"}, "Error, bad value for --bench: spice\n"},
      {{"--bench=gnucap", "--form=xspice", "a", "b"},
       "Error, bad value for --bench: gnucap (it has no XSPICE devices; use --form=pwl)\n"},
      // The first error is the one reported.
      {{"--vdd=x", "--bogus", "a", "b"}, "Error, bad value for --vdd: x\n"},
  };
  for (const Case& k : cases) {
    CommandLine line = parse(k.args);
    EXPECT_EQ(line.command, Command::kUsage) << k.message;
    // Only the fault line is compared. After a bad value the message goes on with what a good one
    // looks like, taken from the registry, and that text may change without touching this table.
    EXPECT_EQ(firstLine(line.message), k.message);
  }
}

// Follows values from their spelling to DriverSettings: scale suffixes, unit names after a number,
// lists, and keywords in place of a number. Both "--name=value" and "--name value" are used.
TEST(CommandLineGrammar, ValuesReachTheSettings) {
  CommandLine line =
      parse({"--form=xspice", "--stop", "2.5ms", "--wrap=80", "--vdd=5V", "--rise=2ns",
             "--rout=25ohm", "--power=0,1.5,2", "--tmax=50ns", "a", "b"});
  // Stops the test if the line was refused, since the options are meaningful just with kConvert.
  ASSERT_EQ(line.command, Command::kConvert);
  const DriverSettings& d = line.options.driver;
  EXPECT_EQ(d.form, DriverForm::kXspice);
  EXPECT_EQ(d.stop, StopRule::kAt);
  // Values with a scale suffix are compared with EXPECT_DOUBLE_EQ, which allows a few units in the
  // last place, because scaling 2.5 by a thousandth may round differently from the literal 2.5e-3.
  // Whole values such as 5V are compared exactly.
  EXPECT_DOUBLE_EQ(d.stopTime, 2.5e-3);
  EXPECT_EQ(d.wrap, 80u);
  EXPECT_EQ(d.outputHigh, 5.0);
  EXPECT_DOUBLE_EQ(d.riseTime, 2e-9);
  // The flag tells a rise time that was asked for from the default one; it stays false below when
  // --rise is absent.
  EXPECT_TRUE(d.riseTimeGiven);
  EXPECT_EQ(d.outputImpedance, 25.0);
  EXPECT_EQ(d.powerLevels, (std::vector<double>{0, 1.5, 2}));
  EXPECT_DOUBLE_EQ(d.maxStep, 50e-9);
  EXPECT_EQ(parse({"--stop=auto", "a", "b"}).options.driver.stop, StopRule::kAuto);
  // --tmax=auto asks for the bound of the rise time; the last --tmax wins.
  const DriverSettings automatic = parse({"--tmax=auto", "a", "b"}).options.driver;
  EXPECT_TRUE(automatic.maxStepAuto);
  EXPECT_EQ(automatic.maxStep, 0.0);
  // A number after "auto" has to clear the flag as well as set the step, or the earlier word would
  // still be in force.
  const DriverSettings later = parse({"--tmax=auto", "--tmax=1u", "a", "b"}).options.driver;
  EXPECT_FALSE(later.maxStepAuto);
  EXPECT_DOUBLE_EQ(later.maxStep, 1e-6);
  EXPECT_TRUE(parse({"--tmax=1u", "--tmax=auto", "a", "b"}).options.driver.maxStepAuto);

  // With no options, each setting shows its default. These checks fail when a default changes,
  // which would alter the netlist of every user who does not give that option.
  DriverSettings defaults = parse({"a", "b"}).options.driver;
  EXPECT_EQ(defaults.form, DriverForm::kPwl);
  EXPECT_EQ(defaults.stop, StopRule::kOneSecond);
  EXPECT_EQ(defaults.wrap, 0u);
  EXPECT_FALSE(defaults.riseTimeGiven);
  EXPECT_EQ(defaults.maxStep, 0.0);
  // The first three levels are 0.01, 0.05 and 0.22 rounded to single precision and widened to
  // double. The vectors are compared exactly, so writing 0.01 here would fail.
  EXPECT_EQ(defaults.powerLevels,
            (std::vector<double>{0.0099999997764825820922851562, 0.0500000007450580596923828125,
                                 0.2199999988079071044921875, 1.0}));
}

// The shortest rise time in each spelling, and a power-sense level of -0 as 0.
TEST(CommandLineGrammar, EdgesOfTheElectricalValues) {
  // The shortest rise time is itself allowed: 1e-10 passes here, while 0.99e-10 is refused in the
  // table of errors. The spellings reach the value by different scalings, and a rounding error in
  // one of them must not push it below the limit.
  for (const char* rise : {"--rise=100p", "--rise=0.1n", "--rise=1e-10", "--rise=100ps"}) {
    CommandLine line = parse({rise, "a", "b"});
    ASSERT_EQ(line.command, Command::kConvert) << rise;
    // The tolerance is 1e-15 of the value, less than eight steps between neighbouring doubles at
    // 1e-10, so it forgives rounding and nothing more.
    EXPECT_NEAR(line.options.driver.riseTime, 1e-10, 1e-25) << rise;
  }
  CommandLine line = parse({"--power=0,-0,1", "a", "b"});
  ASSERT_EQ(line.command, Command::kConvert);
  const std::vector<double>& levels = line.options.driver.powerLevels;
  // Guards the index below: a missing level ends the test instead of reading past the vector.
  ASSERT_EQ(levels.size(), 3u);
  // -0.0 == 0.0 is true, so an equality check could not tell the two apart; the sign bit can.
  EXPECT_FALSE(std::signbit(levels[1]));
}

TEST(CommandLineGrammar, SlicePinsSubcircuitAndBench) {
  CommandLine line = parse({"--from=1.2ms", "--to", "1300u", "--pins=5", "--pin", "4=led",
                            "--subckt=Mcu_2", "--bench=gnucap", "a", "b"});
  // Pin 4 is the highest that --pins=5 allows, because pins count from 0 and crossOptionFault
  // refuses a pin equal to the count.
  ASSERT_EQ(line.command, Command::kConvert) << line.message;
  const DriverSettings& d = line.options.driver;
  EXPECT_TRUE(d.slice.given);
  EXPECT_DOUBLE_EQ(d.slice.from, 1.2e-3);
  EXPECT_DOUBLE_EQ(d.slice.to, 1.3e-3);
  EXPECT_EQ(line.options.pinCount, 5);
  EXPECT_EQ(d.subcircuit, "Mcu_2");
  EXPECT_EQ(d.bench, Bench::kGnucap);
  EXPECT_EQ(d.wrap, 200u);  // gnucap's default
  // A --wrap that was given beats gnucap's 200 in either order. The default is filled in by
  // crossOptionFault once all words are read, and just when no --wrap was seen, so the place of
  // --bench does not matter.
  EXPECT_EQ(parse({"--bench=gnucap", "--wrap=80", "a", "b"}).options.driver.wrap, 80u);
  EXPECT_EQ(parse({"--wrap=80", "--bench=gnucap", "a", "b"}).options.driver.wrap, 80u);

  // Only --from: the slice runs to the trace's end.
  const TimeSlice from = parse({"--from=3", "a", "b"}).options.driver.slice;
  EXPECT_TRUE(from.given);
  EXPECT_EQ(from.from, 3.0);
  // An open end is infinity rather than a special case, so the check that --to lies above --from
  // holds for any finite start.
  EXPECT_TRUE(std::isinf(from.to));

  CommandLine defaults = parse({"a", "b"});
  EXPECT_FALSE(defaults.options.driver.slice.given);
  EXPECT_EQ(defaults.options.pinCount, 16);
  EXPECT_EQ(defaults.options.driver.subcircuit, "atmegadriver");
  EXPECT_EQ(defaults.options.driver.bench, Bench::kNgspice);
  // 64 is the largest count accepted; 65 is refused in the table of errors.
  EXPECT_EQ(parse({"--pins=64", "a", "b"}).options.pinCount, 64);
  // Pin numbers up to the pin count, whichever comes first.
  CommandLine wide =
      parse({"--pin", "47=led", "--enable", "47=oe", "--open-drain=40-47", "--pins=48", "a", "b"});
  // Pin 47 comes before --pins=48, while the count is still the default 16. The line is accepted
  // because pins are held against the count after the last word, not as each option is read.
  ASSERT_EQ(wide.command, Command::kConvert) << wide.message;
  EXPECT_EQ(wide.options.names.back().channel, 47);
  // Pins 40 to 47 are eight bits, 0xFF, moved up to bit 40. The literal is unsigned long long
  // because the shift would overflow a 32-bit int.
  EXPECT_EQ(wide.options.driver.openDrain, 0xFFull << 40);
  EXPECT_EQ(parse({"--pins=1", "a", "b"}).options.pinCount, 1);
}

TEST(CommandLineGrammar, NamedChannelsInChannelOrderLaterWins) {
  // "--pin=2=TOP.top.led" is split at the first "=", so the option's value is "2=TOP.top.led" with
  // its own "=" intact.
  CommandLine line = parse({"--state=cpu.mode", "--pin", "7=portb[3]", "--pin=2=TOP.top.led",
                            "--pin", "7=dut.tx", "a", "b"});
  ASSERT_EQ(line.command, Command::kConvert);
  const std::vector<ChannelName>& names = line.options.names;
  // Four options leave three names: the second --pin for pin 7 replaces the first instead of
  // adding an entry.
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0].channel, 2);
  // Dots separate the scopes, and the last part is the signal's name. The case of a scope is kept,
  // so "TOP" and "top" stay distinct.
  EXPECT_EQ(names[0].signal.scopes, (std::vector<std::string>{"TOP", "top"}));
  EXPECT_EQ(names[0].signal.name, "led");
  EXPECT_FALSE(names[0].signal.bit);
  EXPECT_EQ(names[1].channel, 7);
  EXPECT_EQ(names[1].signal.given, "dut.tx");
  // The state's channel follows the pins, so with the default 16 pins it is channel 16. Its entry
  // is appended after all words are read, which puts it last although --state came first; the pins
  // are below the count, so channel order holds.
  EXPECT_EQ(names[2].channel, 16);
  EXPECT_EQ(names[2].signal.given, "cpu.mode");
}

TEST(CommandLineGrammar, PinsThatLetGo) {
  CommandLine line = parse({"--z=float", "--enable", "7=!ddrb[3]", "--enable=2=top.oe", "--enable",
                            "7=dut.oe", "--open-drain=0,4-6,15", "--roff=10meg", "a", "b"});
  ASSERT_EQ(line.command, Command::kConvert);
  const DriverSettings& d = line.options.driver;
  EXPECT_EQ(d.z, ZRule::kFloat);
  // Pin 0 is 0x0001, pins 4 to 6 are 0x0070 and pin 15 is 0x8000, together 0x8071. A range
  // includes both of its ends.
  EXPECT_EQ(d.openDrain, 0x8071u);
  // "meg" is a million, as in SPICE, so 10meg is 1e7.
  EXPECT_DOUBLE_EQ(d.offResistance, 1e7);
  const std::vector<PinEnable>& enables = line.options.enables;
  // Three --enable options name two pins. The entries are in pin order, 2 before 7, although pin 7
  // was given first.
  ASSERT_EQ(enables.size(), 2u);
  EXPECT_EQ(enables[0].pin, 2);
  EXPECT_EQ(enables[0].signal.scopes, (std::vector<std::string>{"top"}));
  EXPECT_EQ(enables[0].signal.name, "oe");
  EXPECT_FALSE(enables[0].activeLow);
  // The later enable of a pin wins.
  EXPECT_EQ(enables[1].pin, 7);
  EXPECT_EQ(enables[1].signal.given, "dut.oe");
  // The replaced enable was "!ddrb[3]". Its "!" must go with it, or pin 7 would drive at the wrong
  // level of dut.oe.
  EXPECT_FALSE(enables[1].activeLow);

  CommandLine low = parse({"--enable", "3=!ddrb[3]", "--z=hold", "a", "b"});
  ASSERT_EQ(low.options.enables.size(), 1u);
  EXPECT_TRUE(low.options.enables[0].activeLow);
  EXPECT_EQ(low.options.enables[0].signal.name, "ddrb");
  // The bit is optional: it is compared as 3 here, and a name without brackets has none.
  EXPECT_EQ(low.options.enables[0].signal.bit, 3u);
  // The console names it as written.
  EXPECT_EQ(low.options.enables[0].signal.given, "!ddrb[3]");
  EXPECT_EQ(low.options.driver.z, ZRule::kHold);
  // An enable is no pin name.
  EXPECT_TRUE(low.options.names.empty());

  // No pin beyond the 16 the netlist drives.
  EXPECT_EQ(firstLine(parse({"--enable", "16=oe", "a", "b"}).message),
            "Error, bad value for --enable: 16=oe\n");
  // One bad pin refuses the whole list, and the message repeats the value as it was written, the
  // good pin 3 included.
  EXPECT_EQ(firstLine(parse({"--open-drain=3,64", "a", "b"}).message),
            "Error, bad value for --open-drain: 3,64\n");

  DriverSettings defaults = parse({"a", "b"}).options.driver;
  EXPECT_EQ(defaults.z, ZRule::kHold);
  EXPECT_EQ(defaults.openDrain, 0u);
  EXPECT_EQ(defaults.offResistance, 1e9);
}

// Every option that takes a value says, when the value is bad, what a good
// one looks like; every option is listed once, with help text.
TEST(OptionRegistry, EveryOptionHasItsHelpAndItsForm) {
  std::set<std::string_view> names;
  for (const OptionEntry& e : optionEntries()) {
    EXPECT_TRUE(names.insert(e.name).second) << e.name << " is listed twice";
    // An entry may carry the help text of one program alone, so it fails just when both texts are
    // empty.
    EXPECT_FALSE(e.help.empty() && e.checkHelp.empty()) << e.name;
    // An entry with a handler can report a bad value, even a plain flag: "--annotate=yes" is one.
    // Entries without a handler, such as --help, are exempt.
    if (e.handler != nullptr) {
      EXPECT_FALSE(e.form.empty()) << e.name;
    }
  }
}

// entryOf in options.cc looks an option up as the checker and dereferences the result without a
// test for null. That holds as long as the checker knows every option, which this test keeps true.
TEST(OptionRegistry, TheCheckerTakesEveryOptionOfTracedrive) {
  for (const OptionEntry& e : optionEntries()) {
    if (e.name == "--" || e.name.starts_with('@')) continue;
    // Compares addresses: the lookup must return the registry's own entry, not merely one with the
    // same name.
    EXPECT_EQ(findOption(e.name, Program::kChecker), &e) << e.name;
    // The converter finds an entry exactly when it is not marked for the checker alone.
    EXPECT_EQ(findOption(e.name, Program::kConverter) != nullptr, e.use != OptionUse::kChecker)
        << e.name;
  }
  // The alias must lead to the entry named "--help". readOption compares that name to choose
  // between help and version, so under another name "-h" would ask for the version.
  EXPECT_EQ(findOption("-h", Program::kConverter)->name, "--help");
  EXPECT_EQ(findOption("--", Program::kConverter), nullptr);
}

// A synopsis joins the value with "=", except where the value has an "=" of its own, as in "--pin
// N=NAME". The lookup goes through the checker, which accepts all the options.
TEST(OptionRegistry, SynopsesAsHelpWritesThem) {
  struct Case {
    const char* name;
    const char* synopsis;
  } cases[] = {{"--vdd", "--vdd=V"},
               {"--pin", "--pin N=NAME"},
               {"--form", "--form=pwl|xspice"},
               {"--help", "-h, --help"},
               {"--version", "--version"}};
  for (const Case& c : cases) {
    EXPECT_EQ(optionSynopsis(*findOption(c.name, Program::kChecker)), c.synopsis);
  }
}

// The checker reads its own options into the same options as tracedrive's.
TEST(CommandLineGrammar, TheCheckersOptions) {
  // The thresholds have to pass the checker's own cross check: vil below vih, here 1 below 2.5,
  // and vih not above the pins' high level, which is the default here.
  CommandLine line = parseCommandLine({"--node", "3=Out", "--vil=1", "--vih=2.5V", "--max-delay=2u",
                                       "--vcd=n.vcd", "--form=xspice", "in.vcd", "r.raw"},
                                      Program::kChecker);
  ASSERT_EQ(line.command, Command::kConvert) << line.message;
  const CheckOptions& c = line.options.check;
  // The node was given as "Out" and is stored in lower case.
  EXPECT_EQ(c.nodes[3], "out");
  EXPECT_EQ(c.vil, 1.0);
  EXPECT_EQ(c.vih, 2.5);
  EXPECT_DOUBLE_EQ(c.maxDelay, 2e-6);
  EXPECT_EQ(c.vcdPath, "n.vcd");
  EXPECT_EQ(c.resultPath, "r.raw");
  EXPECT_EQ(line.options.inputPath, "in.vcd");
  // Without the program argument the same option belongs to no one: tracedrive does not know
  // --vil. An unknown option has no registry entry, so the message has just two lines and is
  // compared whole.
  EXPECT_EQ(parseCommandLine({"--vil=1", "a", "b"}).message,
            "Error, unknown option --vil=1\nTry 'tracedrive --help'.\n");
}

}  // namespace
}  // namespace tracedrive

namespace tracedrive {
namespace {

// The bench's load, its print step and the annotation: what each takes and refuses.
TEST(CommandLineGrammar, LoadPrintStepAndAnnotate) {
  // --annotate stands right before the positional words to show that a flag leaves the next word
  // alone; if it took "a", two words would remain and there would be no test bench.
  CommandLine line = parse({"--load=10k,15p", "--print-step", "2ns", "--annotate", "a", "b", "tb"});
  ASSERT_EQ(line.command, Command::kConvert) << line.message;
  const DriverSettings& d = line.options.driver;
  EXPECT_DOUBLE_EQ(d.loadResistance, 10e3);
  EXPECT_DOUBLE_EQ(d.loadCapacitance, 15e-12);
  EXPECT_DOUBLE_EQ(d.printStep, 2e-9);
  EXPECT_TRUE(line.options.annotate);
  EXPECT_TRUE(d.testBench) << "--annotate takes no value: tb stays positional";
  // A resistance alone keeps the capacitor; a capacitance of 0 is none.
  EXPECT_DOUBLE_EQ(parse({"--load=4.7kohm", "a", "b"}).options.driver.loadCapacitance, 1e-8);
  // Zero is allowed for the capacitance but not for the resistance, which the table below refuses
  // with --load=0.
  EXPECT_EQ(parse({"--load=1meg,0", "a", "b"}).options.driver.loadCapacitance, 0.0);
  const DriverSettings defaults = parse({"a", "b"}).options.driver;
  EXPECT_EQ(defaults.loadResistance, 300.0);
  EXPECT_EQ(defaults.loadCapacitance, 1e-8);
  EXPECT_EQ(defaults.printStep, 0.0);
  EXPECT_FALSE(parse({"a", "b"}).options.annotate);

  // In the --load rows a bad or empty part on either side of the comma, or a third part, refuses
  // the whole value, and the message repeats all of it.
  struct Case {
    std::vector<std::string_view> args;
    const char* message;
  } cases[] = {
      {{"--load=0", "a", "b"}, "Error, bad value for --load: 0\n"},
      {{"--load=10k,-1p", "a", "b"}, "Error, bad value for --load: 10k,-1p\n"},
      {{"--load=10k,", "a", "b"}, "Error, bad value for --load: 10k,\n"},
      {{"--load=,15p", "a", "b"}, "Error, bad value for --load: ,15p\n"},
      {{"--load=10k,15p,1", "a", "b"}, "Error, bad value for --load: 10k,15p,1\n"},
      {{"--load=10kF", "a", "b"}, "Error, bad value for --load: 10kF\n"},
      {{"--print-step=0", "a", "b"}, "Error, bad value for --print-step: 0\n"},
      {{"--print-step=1nV", "a", "b"}, "Error, bad value for --print-step: 1nV\n"},
      {{"--annotate=yes", "a", "b"}, "Error, bad value for --annotate: yes\n"},
  };
  for (const Case& k : cases) {
    CommandLine refused = parse(k.args);
    EXPECT_EQ(refused.command, Command::kUsage) << k.message;
    EXPECT_EQ(firstLine(refused.message), k.message);
  }
}

// The words --annotate lists: the options and their values, not the paths.
TEST(CommandLineGrammar, OptionWordsLeaveOutThePaths) {
  // "5" is kept because --vdd has no "=" and so takes the next word. "--pin=0=led" carries its
  // value already, so "out.cir" after it is a path and is left out.
  const std::vector<std::string_view> args = {"--vdd",   "5",  "in.vcd", "--pin=0=led",
                                              "out.cir", "--", "tb"};
  // The "--" itself is kept, and the walk ends there: "tb" and whatever else followed could only
  // be positional.
  EXPECT_EQ(optionWords(args), (std::vector<std::string_view>{"--vdd", "5", "--pin=0=led", "--"}));
}

}  // namespace
}  // namespace tracedrive
