// SPDX-License-Identifier: MIT
// Traces written by real simulators, the blink example, and scripts/preview.
//
// Each design under tests/sim/ is built and run here, in a temporary folder,
// with the simulator it was written for. Its trace is read in-process and
// every channel is compared with the schedule the design documents: which
// declaration each channel binds to, and every change, with its time in
// seconds and its value. The trace is then converted with the test bench and
// simulated in ngspice, which must show the traced levels on the nodes.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "capture/channel_binder.h"
#include "capture/vcd_reader.h"
#include "io/byte_source.h"
#include "io/text_sink.h"
#include "tests/event_files.h"
#include "tests/ngspice_support.h"
#include "tests/sim_traces.h"
#include "tests/test_support.h"

namespace tracedrive::testing {
namespace {

// The channels of a run with the default pin count.
constexpr ChannelLayout kLayout{};

namespace fs = std::filesystem;

// SystemC is a library, not a program: its header stands for it.
bool haveSystemC() { return fs::exists("/usr/include/systemc.h"); }

constexpr double kHigh = 3.2;             // volts for a pin value of 1
constexpr double kLoadShare = 0.75;       // 100 ohm into 300 ohm
constexpr double kSettled = 8e-6;         // > 10 time constants of 75 ohm and 10 nF
constexpr double kTimeTolerance = 1e-15;  // far below the finest step, 1 ps

// Power-sense level of each processor state the designs use.
double powerLevel(int state) {
  static const double kLevels[] = {0.01, 0.05, 0.22, 1.0};
  return kLevels[state];
}

// ---------------------------------------------------------------------------
// What the designs promise

struct Change {
  std::int64_t ps;  // time in picoseconds
  int value;
};

// What a design's trace must give: per channel, the reference name of the
// declaration it binds to (empty: it stays unbound) and its changes in order,
// plus names that are declared but must bind nothing.
struct Expected {
  std::array<std::string, kLayout.count()> names;
  std::array<std::vector<Change>, kLayout.count()> changes;
  std::vector<std::string> notPins;
  std::int64_t endPs = 0;  // where the run stops
};

// The pin names the test designs give their sixteen pins.
const char* const kDesignPinNames[16] = {
    "d0id_uart_rx", "d1id_uart_tx", "d2id_int0",  "d3id_pwm",  "d4id_gpio", "d5id_led",
    "d6id_gpio",    "d7id_gpio",    "d8id_gpio",  "d9id_gpio", "d10id_cs",  "d11id_mosi",
    "d12id_miso",   "d13id_sclk",   "d14id_adc0", "d15id_adc1"};

constexpr std::int64_t kUs = 1000000;  // picoseconds in a microsecond

// The schedule of systemc_pins.cpp and icarus_pins.v: pin p is 1 from
// (p+1) us + p ticks to (p+20) us + 2p ticks; the state steps 0, 1, 2, 3, 0
// at 5, 15, 25 and 35 us; the run ends at 45 us.
Expected windowSchedule(std::int64_t tickPs, int pins) {
  Expected e;
  for (int p = 0; p < pins; ++p) {
    e.names[p] = kDesignPinNames[p];
    e.changes[p] = {{0, 0}, {(p + 1) * kUs + p * tickPs, 1}, {(p + 20) * kUs + 2 * p * tickPs, 0}};
  }
  e.names[kLayout.state()] = "app_stateid";
  e.changes[kLayout.state()] = {{0, 0}, {5 * kUs, 1}, {15 * kUs, 2}, {25 * kUs, 3}, {35 * kUs, 0}};
  e.endPs = 45 * kUs;
  return e;
}

// ---------------------------------------------------------------------------
// Reading a trace without the reader under test

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

struct Declaration {
  std::string type, code, name;
};

std::vector<Declaration> declarations(const std::string& vcd) {
  std::vector<Declaration> out;
  std::vector<std::string> w = words(vcd.substr(0, vcd.find("$enddefinitions")));
  for (std::size_t i = 0; i + 4 < w.size(); ++i) {
    if (w[i] == "$var") out.push_back({w[i + 1], w[i + 3], w[i + 4]});
  }
  return out;
}

// The words of the $timescale section, joined: "1ps", "10ps", "1ns".
std::string timescale(const std::string& vcd) {
  std::vector<std::string> w = words(vcd.substr(0, vcd.find("$enddefinitions")));
  std::string joined;
  for (std::size_t i = 0; i < w.size(); ++i) {
    if (w[i] != "$timescale") continue;
    for (std::size_t j = i + 1; j < w.size() && w[j] != "$end"; ++j) joined += w[j];
  }
  return joined;
}

const Declaration* find(const std::vector<Declaration>& decls, const std::string& name) {
  for (const Declaration& d : decls) {
    if (d.name == name) return &d;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Checks

void read(const std::string& vcd, ChannelBinder& table) {
  StringSink console;
  MemorySource source(vcd);
  ReadResult result = VcdReader(table, console).read(source);
  ASSERT_TRUE(result.ok);
}

// Every channel binds to the named wire's code (or stays unbound), no
// declared non-pin shares a channel's code, and every change is there.
void expectChannels(const std::string& vcd, const Expected& want) {
  const std::vector<Declaration> decls = declarations(vcd);
  Recording recording;
  ChannelBinder table{recording};
  ASSERT_NO_FATAL_FAILURE(read(vcd, table));

  std::set<std::string> boundCodes;
  for (int c = 0; c < kLayout.count(); ++c) {
    SCOPED_TRACE("channel " + std::to_string(c));
    if (want.names[c].empty()) {
      EXPECT_FALSE(table.bound(c)) << "bound to " << table.code(c);
      EXPECT_TRUE(recording.samples(c).empty());
      continue;
    }
    const Declaration* d = find(decls, want.names[c]);
    ASSERT_NE(d, nullptr) << want.names[c] << " is not declared in the trace";
    EXPECT_EQ(d->type, "wire");
    EXPECT_EQ(table.code(c), d->code) << want.names[c];
    boundCodes.insert(table.code(c));

    const std::vector<Sample>& got = recording.samples(c);
    const std::vector<Change>& changes = want.changes[c];
    ASSERT_EQ(got.size(), changes.size());
    for (std::size_t i = 0; i < changes.size(); ++i) {
      EXPECT_NEAR(got[i].time, static_cast<double>(changes[i].ps) * 1e-12, kTimeTolerance)
          << "change " << i;
      EXPECT_EQ(got[i].value, changes[i].value) << "change " << i;
    }
  }
  for (const std::string& name : want.notPins) {
    const Declaration* d = find(decls, name);
    ASSERT_NE(d, nullptr) << name << " is not declared in the trace";
    EXPECT_EQ(boundCodes.count(d->code), 0u) << name << " (" << d->code << ") was bound";
  }
}

// Converts `vcdName` in `dir` with the test bench and simulates it: in the
// middle of every flat stretch each driven pin's source node carries
// value x 3.2 V and node 99 the state's power-sense level; at the end of each
// stretch long enough to settle (and of the first, which starts settled) the
// load node carries 0.75 of the source level.
void expectLevelsInSpice(const TempDir& dir, const std::string& vcdName, const Expected& want) {
  CommandResult run = runTracedrive({vcdName, "bench.cir", "tb"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.output;
  const std::string netlist = readFile(dir / "bench.cir");

  std::vector<Probe> probes;
  std::vector<double> levels;
  std::vector<std::string> what;
  const double end = static_cast<double>(want.endPs) * 1e-12;
  for (int c = 0; c < kLayout.count(); ++c) {
    const std::vector<Change>& changes = want.changes[c];
    if (want.names[c].empty()) {
      if (c < kLayout.pins) {
        EXPECT_EQ(netlist.find("VPin" + std::to_string(c) + " "), std::string::npos)
            << "an unbound pin got a source";
      }
      continue;
    }
    for (std::size_t i = 0; i < changes.size(); ++i) {
      const double from = static_cast<double>(changes[i].ps) * 1e-12;
      const double to =
          i + 1 < changes.size() ? static_cast<double>(changes[i + 1].ps) * 1e-12 : end;
      const std::string at = " from " + std::to_string(from) + " s";
      if (c == kLayout.state()) {
        probes.push_back({"99", (from + to) / 2});
        levels.push_back(powerLevel(changes[i].value));
        what.push_back("power sense" + at);
        continue;
      }
      const double level = changes[i].value * kHigh;
      probes.push_back({"xatsmega." + std::to_string(100 + c), (from + to) / 2});
      levels.push_back(level);
      what.push_back("pin " + std::to_string(c) + " source" + at);
      if (i == 0 || to - from >= kSettled) {
        probes.push_back({std::to_string(c + 1), to - 50e-9});
        levels.push_back(kLoadShare * level);
        what.push_back("pin " + std::to_string(c) + " load node" + at);
      }
    }
  }

  SpiceRun spice = simulateAt(netlist, probes, end);
  ASSERT_TRUE(spice.ok) << spice.log;
  for (std::size_t i = 0; i < probes.size(); ++i) {
    EXPECT_NEAR(spice.values[i], levels[i], 0.005) << what[i] << " at " << probes[i].time;
  }
}

// ---------------------------------------------------------------------------
// SystemC

struct SystemCCase {
  const char* mode;       // argument of systemc_pins
  const char* timescale;  // what the trace file must declare
  std::int64_t tickPs;    // that unit in picoseconds
};

void PrintTo(const SystemCCase& c, std::ostream* os) { *os << c.mode; }

class ToolSystemC : public ::testing::TestWithParam<SystemCCase> {};

TEST_P(ToolSystemC, TimesComeOutInSeconds) {
  TRACEDRIVE_REQUIRE_TOOL("g++", "g++");
  TRACEDRIVE_REQUIRE(haveSystemC(), "/usr/include/systemc.h",
                     "install the Debian package libsystemc-dev");
  const SystemCCase& c = GetParam();
  TempDir dir;
  makeSystemCTrace(dir.path(), c.mode);
  ASSERT_FALSE(HasFailure());
  const std::string vcd = readFile(dir / "systemc_pins.vcd");
  ASSERT_EQ(timescale(vcd), c.timescale) << "SystemC did not write the time unit asked for";

  Expected want = windowSchedule(c.tickPs, 16);
  want.notPins = {"clk", "bus"};
  expectChannels(vcd, want);
  TRACEDRIVE_REQUIRE_TOOL("ngspice", "ngspice");
  expectLevelsInSpice(dir, "systemc_pins.vcd", want);
}

INSTANTIATE_TEST_SUITE_P(, ToolSystemC,
                         ::testing::Values(SystemCCase{"ps", "1ps", 1},
                                           SystemCCase{"ns", "1ns", 1000},
                                           SystemCCase{"resolution-ns", "1ns", 1000},
                                           SystemCCase{"10ps", "10ps", 10}),
                         [](const ::testing::TestParamInfo<SystemCCase>& info) {
                           std::string name = info.param.mode;
                           for (char& ch : name) {
                             if (ch == '-') ch = '_';
                           }
                           return "unit_" + name;
                         });

// ---------------------------------------------------------------------------
// Verilator

TEST(ToolVerilator, IndentedDeclarationsAndPunctuationCodesBind) {
  TRACEDRIVE_REQUIRE_TOOL("verilator", "verilator");
  TRACEDRIVE_REQUIRE_TOOL("make", "make");
  TRACEDRIVE_REQUIRE_TOOL("g++", "g++");
  TempDir dir;
  makeVerilatorTrace(dir.path());
  ASSERT_FALSE(HasFailure());
  const std::string vcd = readFile(dir / "verilator_pins.vcd");
  ASSERT_EQ(timescale(vcd), "1ps");
  ASSERT_NE(vcd.find("\n  $var wire  1 "), std::string::npos) << "declarations not indented";
  std::set<std::string> codes;
  for (const Declaration& d : declarations(vcd)) codes.insert(d.code);
  for (const char* code : {"#", "$", "0"}) {
    EXPECT_EQ(codes.count(code), 1u) << "no declaration has the code " << code;
  }

  // Rising edge n comes at (2n - 1) x 500003 ps and leaves count = n.
  const std::int64_t half = 500003;
  auto edge = [&](std::int64_t n) { return (2 * n - 1) * half; };
  Expected want;
  for (int p = 0; p < 16; ++p) {
    want.names[p] = kDesignPinNames[p];
    want.changes[p] = {{0, 0}, {edge(p + 1), 1}, {edge(p + 20), 0}};
  }
  want.names[kLayout.state()] = "app_stateid";
  want.changes[kLayout.state()] = {
      {0, 0}, {edge(5), 1}, {edge(15), 2}, {edge(25), 3}, {edge(35), 0}};
  want.notPins = {"clk", "count", "shift", "cycles"};
  want.endPs = 90 * half;
  expectChannels(vcd, want);
  TRACEDRIVE_REQUIRE_TOOL("ngspice", "ngspice");
  expectLevelsInSpice(dir, "verilator_pins.vcd", want);
}

// ---------------------------------------------------------------------------
// Icarus Verilog

TEST(ToolIcarus, WiresBindAndRegsDoNot) {
  TRACEDRIVE_REQUIRE_TOOL("iverilog", "iverilog");
  TRACEDRIVE_REQUIRE_TOOL("vvp", "iverilog");
  TempDir dir;
  makeIcarusTrace(dir.path());
  ASSERT_FALSE(HasFailure());
  const std::string vcd = readFile(dir / "icarus_pins.vcd");
  ASSERT_EQ(timescale(vcd), "1ps");
  const std::vector<Declaration> decls = declarations(vcd);
  for (const char* reg : {"d5id_led_q", "d15id_spare"}) {
    const Declaration* d = find(decls, reg);
    ASSERT_NE(d, nullptr) << reg;
    ASSERT_EQ(d->type, "reg") << reg;
  }

  // Pins 0 to 14 are wires on the window schedule in picosecond ticks; pin 15
  // has only a reg, and d5id_led_q (declared after the wire d5id_led) must
  // not take pin 5 over.
  Expected want = windowSchedule(1, 15);
  want.notPins = {"d5id_led_q", "d15id_spare", "drive", "state"};
  expectChannels(vcd, want);
  TRACEDRIVE_REQUIRE_TOOL("ngspice", "ngspice");
  expectLevelsInSpice(dir, "icarus_pins.vcd", want);
}

// ---------------------------------------------------------------------------
// GHDL

// GHDL writes a std_logic's weak levels as H and L, in scalars and vectors:
// they read as 1 and 0, where a pulled-up line once recorded nothing.
TEST(ToolGhdl, WeakLevelsReadAsStrongOnes) {
  TRACEDRIVE_REQUIRE_TOOL("ghdl", "ghdl");
  TempDir dir;
  makeGhdlTrace(dir.path());
  ASSERT_FALSE(HasFailure());
  const std::string vcd = readFile(dir / "ghdl_weak.vcd");
  ASSERT_NE(vcd.find("\nH!\n"), std::string::npos) << "GHDL no longer writes H:\n" << vcd;
  Recording recording;
  ChannelBinder binder(recording);
  binder.nameChannels({{0, *parseSignalName("irq")},
                       {1, *parseSignalName("port_b[3]")},
                       {2, *parseSignalName("port_b[1]")},
                       {3, *parseSignalName("ghdl_weak.port_b[0]")}});
  ASSERT_NO_FATAL_FAILURE(read(vcd, binder));
  const double ns = 1e-9;
  const std::vector<std::vector<Sample>> want = {
      {{0, 1}, {10 * ns, 0}, {20 * ns, 1}, {30 * ns, 0}, {40 * ns, 1}},
      {{0, 0}, {10 * ns, 1}},
      {{0, 0}, {20 * ns, 1}},
      {{0, 0}, {10 * ns, 1}, {20 * ns, 0}},
  };
  for (int c = 0; c < 4; ++c) {
    SCOPED_TRACE("channel " + std::to_string(c));
    const std::vector<Sample> got = recording.samples(c);
    ASSERT_EQ(got.size(), want[static_cast<std::size_t>(c)].size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].time, want[static_cast<std::size_t>(c)][i].time, 1e-15) << i;
      EXPECT_EQ(got[i].value, want[static_cast<std::size_t>(c)][i].value) << i;
    }
  }
}

// ---------------------------------------------------------------------------
// The blink example

const fs::path kBlinkDir = fs::path("examples") / "blink";

// Value of a channel at time t: its last change at or before t.
int levelAt(const std::vector<Sample>& samples, double t) {
  int value = -1;
  for (const Sample& s : samples) {
    if (s.time > t) break;
    value = s.value;
  }
  return value;
}

// Rising (or falling) edges of a channel, in time order.
std::vector<double> edges(const std::vector<Sample>& samples, int to) {
  std::vector<double> out;
  for (std::size_t i = 1; i < samples.size(); ++i) {
    if (samples[i].value == to && samples[i - 1].value != to) out.push_back(samples[i].time);
  }
  return out;
}

std::vector<double> timesOf(const std::vector<Sample>& samples) {
  std::vector<double> out;
  for (const Sample& s : samples) out.push_back(s.time);
  return out;
}

TEST(BlinkExample, CommittedTraceShowsTheFirmware) {
  const fs::path path = sourceDir() / kBlinkDir / "blink.vcd";
  const std::string vcd = readFile(path);
  ASSERT_FALSE(vcd.empty()) << path;
  EXPECT_LT(vcd.size(), 2u << 20);
  EXPECT_EQ(timescale(vcd), "1ns");

  Recording recording;
  ChannelBinder table{recording};
  StringSink console;
  MemorySource source(vcd);
  ReadResult result = VcdReader(table, console).read(source);
  ASSERT_TRUE(result.ok);
  EXPECT_LT(result.curTime, 2e-3);

  const std::vector<Declaration> decls = declarations(vcd);
  std::set<std::string> bound;
  for (int c = 0; c < kLayout.count(); ++c) {
    ASSERT_TRUE(table.bound(c)) << "channel " << c;
    bound.insert(table.code(c));
  }
  for (const char* internal : {"timer_clk", "data_bus", "uart_busy"}) {
    const Declaration* d = find(decls, internal);
    ASSERT_NE(d, nullptr) << internal;
    EXPECT_EQ(bound.count(d->code), 0u) << internal << " was bound";
  }

  // Processor state: sleep, idle, run, active, and back down.
  const std::vector<Sample>& state = recording.samples(kLayout.state());
  const std::vector<std::pair<double, int>> steps = {
      {0, 0}, {100e-6, 1}, {200e-6, 2}, {580e-6, 3}, {700e-6, 2}, {1300e-6, 1}, {1500e-6, 0}};
  ASSERT_EQ(state.size(), steps.size());
  for (std::size_t i = 0; i < steps.size(); ++i) {
    EXPECT_NEAR(state[i].time, steps[i].first, 1e-12) << "state step " << i;
    EXPECT_EQ(state[i].value, steps[i].second) << "state step " << i;
  }

  // LED: on at 100 us, toggling every 250 us until 1.5 ms.
  const std::vector<Sample>& led = recording.samples(5);
  ASSERT_EQ(led.size(), 7u);
  for (std::size_t i = 1; i < led.size(); ++i) {
    EXPECT_NEAR(led[i].time, 100e-6 + 250e-6 * static_cast<double>(i - 1), 1e-12);
    EXPECT_EQ(led[i].value, static_cast<int>(i % 2));
  }

  // PWM: 5 kHz, duty 10 % to 90 % in steps of 20.
  const std::vector<Sample>& pwm = recording.samples(3);
  const std::vector<double> rises = edges(pwm, 1);
  const std::vector<double> falls = edges(pwm, 0);
  ASSERT_EQ(rises.size(), 5u);
  ASSERT_EQ(falls.size(), 5u);
  for (std::size_t k = 0; k < 5; ++k) {
    EXPECT_NEAR(rises[k], 200e-6 + 200e-6 * static_cast<double>(k), 1e-9);
    EXPECT_NEAR((falls[k] - rises[k]) / 200e-6, 0.1 + 0.2 * static_cast<double>(k), 1e-3);
  }

  // UART: idle high, then "Hi" in 8N1 at 115200 baud, sampled mid-bit.
  const std::vector<Sample>& tx = recording.samples(1);
  const double bit = 1.0 / 115200;
  std::string text;
  double t = 0;
  for (double start : edges(tx, 0)) {
    if (start < t) continue;  // a falling edge inside the previous character
    int byte = 0;
    for (int b = 0; b < 8; ++b) byte |= levelAt(tx, start + (1.5 + b) * bit) << b;
    EXPECT_EQ(levelAt(tx, start + 9.5 * bit), 1) << "stop bit of character " << text.size();
    text += static_cast<char>(byte);
    t = start + 10 * bit;
  }
  EXPECT_EQ(text, "Hi");
  EXPECT_EQ(levelAt(recording.samples(0), 1e-3), 1) << "uart_rx idles high";

  // SPI: mode 0 under a low chip select, sampled on the clock's rising edges.
  const std::vector<Sample>& cs = recording.samples(10);
  const std::vector<double> csTimes = timesOf(cs);
  ASSERT_EQ(cs.size(), 3u);
  EXPECT_EQ(cs[0].value, 1);
  EXPECT_EQ(cs[1].value, 0);
  EXPECT_EQ(cs[2].value, 1);
  std::vector<int> mosi(2, 0), miso(2, 0);
  const std::vector<double> clocks = edges(recording.samples(13), 1);
  ASSERT_EQ(clocks.size(), 16u);
  for (std::size_t i = 0; i < clocks.size(); ++i) {
    EXPECT_GT(clocks[i], csTimes[1]);
    EXPECT_LT(clocks[i], csTimes[2]);
    mosi[i / 8] = mosi[i / 8] << 1 | levelAt(recording.samples(11), clocks[i]);
    miso[i / 8] = miso[i / 8] << 1 | levelAt(recording.samples(12), clocks[i]);
  }
  EXPECT_EQ(mosi, (std::vector<int>{0x9F, 0x00}));
  EXPECT_EQ(miso, (std::vector<int>{0x00, 0xEF}));

  // The unused pins stay low from the start.
  for (int p : {2, 4, 6, 7, 8, 9, 14, 15}) {
    ASSERT_EQ(recording.samples(p).size(), 1u) << "pin " << p;
    EXPECT_EQ(recording.samples(p)[0].value, 0) << "pin " << p;
  }
}

// The committed trace is what the model writes, apart from the date line.
TEST(ToolBlinkExample, ModelWritesTheCommittedTrace) {
  TRACEDRIVE_REQUIRE_TOOL("g++", "g++");
  TRACEDRIVE_REQUIRE(haveSystemC(), "/usr/include/systemc.h",
                     "install the Debian package libsystemc-dev");
  TempDir dir;
  mustRun({"g++", "-std=c++17", "-O0", "-o", "blink",
           (sourceDir() / kBlinkDir / "blink.cpp").string(), "-lsystemc"},
          dir.path());
  ASSERT_FALSE(HasFailure());
  mustRun({"./blink"}, dir.path());
  ASSERT_FALSE(HasFailure());
  auto withoutDate = [](std::string vcd) {
    std::size_t date = vcd.find("$date");
    std::size_t end = vcd.find("$end", date);
    if (date != std::string::npos && end != std::string::npos) vcd.erase(date, end - date);
    return vcd;
  };
  const std::string fresh = readFile(dir / "blink.vcd");
  ASSERT_FALSE(fresh.empty());
  EXPECT_TRUE(withoutDate(fresh) == withoutDate(readFile(sourceDir() / kBlinkDir / "blink.vcd")))
      << "examples/blink/blink.vcd is out of date: run examples/blink/regenerate";
}

// ---------------------------------------------------------------------------
// scripts/preview

// Pins 0, 5 and 15 and the state; the last change is at 400 us.
const char* kPreviewTrace =
    "$timescale 1 ns $end\n"
    "$scope module SystemC $end\n"
    "$var wire 1 ! d0id_led $end\n"
    "$var wire 1 \" d5id_pwm $end\n"
    "$var wire 1 # d15id_tx $end\n"
    "$var wire 4 $ app_stateid [3:0] $end\n"
    "$upscope $end\n$enddefinitions $end\n"
    "$dumpvars\n0!\n0\"\n1#\nb0 $\n$end\n"
    "#50000\n1!\nb1 $\n#100000\n1\"\n#150000\n0\"\n#200000\n0#\nb10 $\n"
    "#300000\n0!\n1#\n#400000\nb11 $\n";

fs::path previewScript() { return sourceDir() / "scripts" / "preview"; }

TEST(ToolPreview, DrawsTheTraceSpan) {
  TRACEDRIVE_REQUIRE_TOOL("bash", "bash");
  TRACEDRIVE_REQUIRE_TOOL("ngspice", "ngspice");
  TRACEDRIVE_REQUIRE_TOOL("gnuplot", "gnuplot-nox");
  TempDir dir;
  writeFile(dir / "trace.vcd", kPreviewTrace);
  CommandResult convert = runTracedrive({"trace.vcd", "bench.cir", "tb"}, dir.path());
  ASSERT_EQ(convert.status, 0) << convert.output;

  CommandResult run =
      runCommand({previewScript().string(), "bench.cir", "out.png"}, dir.path(), true);
  ASSERT_EQ(run.status, 0) << run.output;
  const std::string png = readFile(dir / "out.png");
  ASSERT_GT(png.size(), 1000u);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  // Three pins, simulated to 400 us plus the 5 % margin.
  EXPECT_NE(run.output.find("(3 pins, 0 to 0.00042 s)"), std::string::npos) << run.output;
}

// Folders with a space and a capital, for the netlist, the picture and the
// temporary files: the event form names its data files without a folder
// there, and ngspice's control lines end a name at a space.
TEST(ToolPreview, DrawsFromFoldersWithSpacesAndCapitals) {
  TRACEDRIVE_REQUIRE_TOOL("bash", "bash");
  TRACEDRIVE_REQUIRE_TOOL("ngspice", "ngspice");
  TRACEDRIVE_REQUIRE_TOOL("gnuplot", "gnuplot-nox");
  TempDir dir;
  fs::create_directories(dir / "My Runs");
  fs::create_directories(dir / "Tmp Dir");
  writeFile(dir / "My Runs" / "trace.vcd", kPreviewTrace);
  CommandResult convert = runTracedrive(
      {"--form=xspice", "--stop=auto", "trace.vcd", "bench.cir", "tb"}, dir / "My Runs");
  ASSERT_EQ(convert.status, 0) << convert.output;
  const EventFiles files = readEventFiles(dir / "My Runs" / "bench.cir");
  ASSERT_EQ(files.fault, "");
  ASSERT_EQ(files.references.size(), 2u);
  ASSERT_EQ(files.references[0], files.names[0]) << "named with its folder";

  CommandResult run = runCommand({"env", "TMPDIR=" + (dir / "Tmp Dir").string(),
                                  previewScript().string(), "bench.cir", "it's a picture.png"},
                                 dir / "My Runs", true);
  ASSERT_EQ(run.status, 0) << run.output;
  const std::string png = readFile(dir / "My Runs" / "it's a picture.png");
  ASSERT_GT(png.size(), 1000u);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_NE(run.output.find("(3 pins, 0 to 0.00041 s)"), std::string::npos) << run.output;
}

// An open-drain pin lets go on its 1s: the preview shades those stretches
// and names them; the pin that always drives has none.
TEST(ToolPreview, ShadesWhereAPinLetsGo) {
  TRACEDRIVE_REQUIRE_TOOL("bash", "bash");
  TRACEDRIVE_REQUIRE_TOOL("ngspice", "ngspice");
  TRACEDRIVE_REQUIRE_TOOL("gnuplot", "gnuplot-nox");
  TempDir dir;
  writeFile(dir / "trace.vcd",
            "$timescale 1 ns $end\n$scope module top $end\n$var wire 1 ! d0id_sda $end\n"
            "$var wire 1 \" d1id_led $end\n$upscope $end\n$enddefinitions $end\n"
            "#0\n1!\n0\"\n#10000\n0!\n#20000\n1\"\n#30000\n1!\n#40000\n");
  for (const char* form : {"--form=pwl", "--form=xspice"}) {
    // The tracedrive under test, wherever its build folder is.
    CommandResult run =
        runCommand({"env", "TRACEDRIVE=" + binaryPath().string(), previewScript().string(), form,
                    "--open-drain=0", "trace.vcd", "out.png"},
                   dir.path(), true);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(readFile(dir / "out.png").substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    // Released up to the 0 at 10 us and from the 1 at 30 us to the end (the
    // trace's 40 us and 10 us to settle).
    EXPECT_NE(run.output.find("(2 pins, 0 to 5e-05 s)\npreview: pin 0 lets go: 0 to 1e-05 s, "
                              "3e-05 to 5e-05 s\n"),
              std::string::npos)
        << form << "\n"
        << run.output;
    EXPECT_EQ(run.output.find("pin 1 lets go"), std::string::npos) << run.output;
  }
}

struct PreviewFailure {
  const char* name;
  std::vector<std::string> env;  // settings for env(1)
  bool testBench;                // convert with the test bench
  const char* message;           // what the error must say
};

void PrintTo(const PreviewFailure& c, std::ostream* os) { *os << c.name; }

class ToolPreviewFails : public ::testing::TestWithParam<PreviewFailure> {};

TEST_P(ToolPreviewFails, WithAClearMessage) {
  TRACEDRIVE_REQUIRE_TOOL("bash", "bash");
  const PreviewFailure& c = GetParam();
  TempDir dir;
  writeFile(dir / "trace.vcd", kPreviewTrace);
  std::vector<std::string> convertArgs = {"trace.vcd", "bench.cir"};
  if (c.testBench) convertArgs.push_back("tb");
  ASSERT_EQ(runTracedrive(convertArgs, dir.path()).status, 0);

  std::vector<std::string> argv = {"env"};
  argv.insert(argv.end(), c.env.begin(), c.env.end());
  argv.insert(argv.end(), {previewScript().string(), "bench.cir", "out.png"});
  CommandResult run = runCommand(argv, dir.path(), true);
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
  EXPECT_FALSE(fs::exists(dir / "out.png"));
}

INSTANTIATE_TEST_SUITE_P(
    , ToolPreviewFails,
    ::testing::Values(
        PreviewFailure{"no_ngspice",
                       {"NGSPICE=no-such-ngspice", "GNUPLOT=true"},
                       true,
                       "Debian package ngspice"},
        PreviewFailure{"no_gnuplot",
                       {"NGSPICE=true", "GNUPLOT=no-such-gnuplot"},
                       true,
                       "Debian package gnuplot-nox"},
        PreviewFailure{"no_test_bench", {"NGSPICE=true", "GNUPLOT=true"}, false, "no test bench"}),
    [](const ::testing::TestParamInfo<PreviewFailure>& info) { return info.param.name; });

// A wrong command line: the fault, one line that points at --help, status 2.
TEST(ToolPreviewCommandLine, FaultsPointAtHelp) {
  TRACEDRIVE_REQUIRE_TOOL("bash", "bash");
  struct Case {
    std::vector<std::string> args;
    const char* output;
  } cases[] = {
      {{}, "usage: preview [OPTION...] TRACE.vcd OUT.png\nTry 'preview --help'.\n"},
      {{"trace.vcd"}, "usage: preview [OPTION...] TRACE.vcd OUT.png\nTry 'preview --help'.\n"},
      {{"trace.vcd", "out.png", "--raw"},
       "preview: option --raw needs a value: --raw RESULT.raw\nTry 'preview --help'.\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::vector<std::string> argv = {previewScript().string()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    CommandResult run = runCommand(argv, dir.path(), true);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.output, c.output);
    EXPECT_TRUE(fs::is_empty(dir.path()));
  }
}

}  // namespace
}  // namespace tracedrive::testing
