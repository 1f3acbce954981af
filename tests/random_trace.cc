// SPDX-License-Identifier: MIT
/*
 * The random trace generator. It writes a VCD in picoseconds:
 *
 *   $timescale 1 ps $end
 *   $var wire 1 a d3id_x $end ...  $var wire 2 s app_stateid [1:0] $end
 *   #0 $dumpvars 0a ... b10 s $end
 *   #<ps> 1a 0c ...
 *
 * and, beside it, the corners of each source as the trace defines them.
 * Random numbers come from std::mt19937_64, whose sequence the C++
 * standard fixes, so a seed gives the same trace everywhere.
 */
#include "tests/random_trace.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace tracedrive::testing {

namespace {

constexpr double kTick = 1e-10;                 // seconds: the trace's time grid
constexpr std::int64_t kRiseTicks = 100;        // 10 ns, the default rise time
constexpr std::int64_t kEnableRampTicks = 1;    // 100 ps, the ramp of a switch's enable
constexpr std::int64_t kEndTicks = 20'000'000;  // 2 ms
constexpr double kHigh = 3.2;
constexpr double kPowerLevels[] = {0.01, 0.05, 0.22, 1.0};

class Random {
 public:
  explicit Random(std::uint64_t seed) : engine_(seed) {}
  // Uniform in [0, 1).
  double unit() { return static_cast<double>(engine_() >> 11) * 0x1p-53; }
  // Uniform in [0, n).
  std::int64_t below(std::int64_t n) {
    return std::min<std::int64_t>(n - 1,
                                  static_cast<std::int64_t>(unit() * static_cast<double>(n)));
  }
  bool chance(double p) { return unit() < p; }

 private:
  std::mt19937_64 engine_;
};

struct Change {
  std::int64_t tick;
  double level;
};

// The corners of a source whose first change is its level at 0, each
// change ramping over `rampTicks`.
std::vector<Corner> cornersOf(const std::vector<Change>& changes,
                              std::int64_t rampTicks = kRiseTicks) {
  std::vector<Corner> corners;
  std::int64_t last = 0;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const Change& c = changes[i];
    if (i > 0) {
      const std::int64_t pre = c.tick - rampTicks;
      if (pre > last) corners.push_back({static_cast<double>(pre) * kTick, changes[i - 1].level});
    }
    corners.push_back({static_cast<double>(c.tick) * kTick, c.level});
    last = c.tick;
  }
  return corners;
}

// The stretches where a switch whose enable makes `changes` (1 closed, 0
// open; closed at 0) is open: it opens and closes at the changes themselves.
std::vector<std::pair<double, double>> openStretches(const std::vector<Change>& changes) {
  std::vector<std::pair<double, double>> open;
  bool closed = true;
  double from = 0.0;
  for (const Change& c : changes) {
    const bool closes = c.level > 0.5;
    if (closes == closed) continue;
    const double t = static_cast<double>(c.tick) * kTick;
    if (closes) {
      open.emplace_back(from, t);
    } else {
      from = t;
    }
    closed = closes;
  }
  if (!closed) open.emplace_back(from, 1e9);
  return open;
}

}  // namespace

RandomTrace makeRandomTrace(std::uint64_t seed, bool letGo) {
  Random random(seed);
  RandomTrace trace;
  const int pinCount = 2 + static_cast<int>(random.below(3));
  while (static_cast<int>(trace.pins.size()) < pinCount) {
    const int pin = static_cast<int>(random.below(16));
    if (std::find(trace.pins.begin(), trace.pins.end(), pin) == trace.pins.end()) {
      trace.pins.push_back(pin);
    }
  }
  std::sort(trace.pins.begin(), trace.pins.end());

  std::string& vcd = trace.vcd;
  vcd = "$timescale 1 ps $end\n$scope module SystemC $end\n";
  for (int i = 0; i < pinCount; ++i) {
    vcd += "$var wire 1 " + std::string(1, static_cast<char>('a' + i)) + " d" +
           std::to_string(trace.pins[static_cast<std::size_t>(i)]) + "id_pin $end\n";
  }
  vcd += "$var wire 2 s app_stateid [1:0] $end\n$upscope $end\n$enddefinitions $end\n";

  std::vector<int> value(static_cast<std::size_t>(pinCount));
  std::vector<bool> released(static_cast<std::size_t>(pinCount));
  std::vector<std::vector<Change>> pinChanges(static_cast<std::size_t>(pinCount));
  std::vector<std::vector<Change>> enableChanges(static_cast<std::size_t>(pinCount));
  std::vector<Change> powerChanges;
  int state = static_cast<int>(random.below(4));
  std::int64_t lastStateTick = 0;
  vcd += "#0\n$dumpvars\n";
  for (int i = 0; i < pinCount; ++i) {
    const auto k = static_cast<std::size_t>(i);
    value[k] = static_cast<int>(random.below(2));
    pinChanges[k].push_back({0, value[k] * kHigh});
    enableChanges[k].push_back({0, 1.0});
    vcd += std::to_string(value[k]) + static_cast<char>('a' + i) + "\n";
  }
  vcd += std::string("b") + static_cast<char>('0' + state / 2) +
         static_cast<char>('0' + state % 2) + " s\n$end\n";
  powerChanges.push_back({0, kPowerLevels[state]});

  auto toggle = [&](std::int64_t tick, const std::vector<int>& which) {
    vcd += "#" + std::to_string(tick * 100) + "\n";
    for (int i : which) {
      const auto k = static_cast<std::size_t>(i);
      ++trace.changes;
      if (letGo && !released[k] && random.chance(1.0 / 6)) {
        // The level source holds its level; the switch opens.
        released[k] = true;
        enableChanges[k].push_back({tick, 0.0});
        vcd += std::string("z") + static_cast<char>('a' + i) + "\n";
        ++trace.releases;
        continue;
      }
      if (released[k]) {
        released[k] = false;
        value[k] = static_cast<int>(random.below(2));
        enableChanges[k].push_back({tick, 1.0});
      } else {
        value[k] ^= 1;
      }
      pinChanges[k].push_back({tick, value[k] * kHigh});
      vcd += std::to_string(value[k]) + static_cast<char>('a' + i) + "\n";
    }
  };

  // The first change comes 0.1 to 10 ns after 0.
  std::int64_t tick = 1 + random.below(kRiseTicks);
  while (tick < kEndTicks) {
    std::vector<int> which;
    if (random.chance(0.5)) {
      which.push_back(static_cast<int>(random.below(pinCount)));
    } else {
      for (int i = 0; i < pinCount; ++i) {
        if (random.chance(0.6)) which.push_back(i);
      }
      if (which.empty()) which.push_back(0);
    }
    toggle(tick, which);
    // State changes stay a rise time apart: the power sense drives node 99
    // directly, and closer changes are where the event form's fixed-slope
    // ramps cannot follow the PWL form's.
    if (tick - lastStateTick >= kRiseTicks && random.chance(0.05)) {
      lastStateTick = tick;
      const int next = (state + 1 + static_cast<int>(random.below(3))) % 4;
      state = next;
      vcd += std::string("b") + static_cast<char>('0' + state / 2) +
             static_cast<char>('0' + state % 2) + " s\n";
      powerChanges.push_back({tick, kPowerLevels[state]});
    }
    if (random.chance(0.1)) {
      // A pulse shorter than the rise time: the same pins change back 0.1 to 9.9 ns later.
      tick += 1 + random.below(kRiseTicks - 1);
      toggle(tick, which);
    }
    // The gap to the next change: 1 ns to 100 us, evenly on a log scale.
    const double gap = std::pow(10.0, -9.0 + 5.0 * random.unit());
    tick += std::max<std::int64_t>(10, std::llround(gap / kTick));
  }

  for (const std::vector<Change>& changes : pinChanges) {
    trace.pinCorners.push_back(cornersOf(changes));
  }
  if (letGo) {
    for (const std::vector<Change>& changes : enableChanges) {
      trace.enableCorners.push_back(cornersOf(changes, kEnableRampTicks));
      trace.pinReleased.push_back(openStretches(changes));
    }
  }
  trace.powerCorners = cornersOf(powerChanges);
  return trace;
}

}  // namespace tracedrive::testing

namespace tracedrive::testing {

namespace {

// Writes the changes of one time stamp into a wide trace, one pin's
// identifier per pin: "p<index>".
class WideWriter {
 public:
  WideWriter(RandomTrace& trace, std::vector<std::vector<Change>>& changes, std::vector<int>& value)
      : trace_(trace), changes_(changes), value_(value) {}

  // Sets pin `i` (an index into the traced pins) to `level` (0 or 1) at
  // `tick`; a change to the level it has is left out.
  void set(std::int64_t tick, std::size_t i, int level) {
    if (value_[i] == level) return;
    if (tick > stampTick_) {
      trace_.vcd += "#" + std::to_string(tick * 100) + "\n";
      stampTick_ = tick;
    }
    value_[i] = level;
    changes_[i].push_back({tick, level * kHigh});
    trace_.vcd += std::to_string(level) + "p" + std::to_string(i) + "\n";
    ++trace_.changes;
  }
  void toggle(std::int64_t tick, std::size_t i) { set(tick, i, value_[i] ^ 1); }
  // The latest time stamp written.
  std::int64_t last() const { return stampTick_; }
  // A stamp for the state, which may share the latest one.
  void stamp(std::int64_t tick) {
    if (tick <= stampTick_) return;
    trace_.vcd += "#" + std::to_string(tick * 100) + "\n";
    stampTick_ = tick;
  }

 private:
  RandomTrace& trace_;
  std::vector<std::vector<Change>>& changes_;
  std::vector<int>& value_;
  std::int64_t stampTick_ = -1;
};

// The pins a wide trace traces, ascending: `count` of the first `netlistPins`.
std::vector<int> widePins(Random& random, int count, int netlistPins) {
  std::vector<int> pins;
  while (static_cast<int>(pins.size()) < count) {
    const int pin = static_cast<int>(random.below(netlistPins));
    if (std::find(pins.begin(), pins.end(), pin) == pins.end()) pins.push_back(pin);
  }
  std::sort(pins.begin(), pins.end());
  return pins;
}

// Evenly on a log scale between `low` and `high`.
double logUniform(Random& random, double low, double high) {
  return low * std::pow(high / low, random.unit());
}

}  // namespace

WideTrace makeWideTrace(std::uint64_t seed) {
  Random random(seed);
  WideTrace wide;
  RandomTrace& trace = wide.trace;
  const int count = 1 + static_cast<int>(random.below(48));
  wide.netlistPins = count > 16 || random.chance(0.3) ? 48 : 16;
  trace.pins = widePins(random, count, wide.netlistPins);
  const std::int64_t riseTicks =
      std::max<std::int64_t>(1, std::llround(logUniform(random, 1, 100)));
  wide.riseTime = static_cast<double>(riseTicks) * kTick;
  wide.rout = std::round(logUniform(random, 10, 100));
  const std::int64_t endTicks = std::llround((10e-3 + 40e-3 * random.unit()) / kTick);
  wide.end = static_cast<double>(endTicks) * kTick;

  std::string& vcd = trace.vcd;
  vcd = "$timescale 1 ps $end\n$scope module SystemC $end\n";
  for (std::size_t i = 0; i < trace.pins.size(); ++i) {
    vcd += "$var wire 1 p" + std::to_string(i) + " d" + std::to_string(trace.pins[i]) +
           "id_pin $end\n";
  }
  vcd += "$var wire 2 s app_stateid [1:0] $end\n$upscope $end\n$enddefinitions $end\n";
  const auto n = static_cast<std::size_t>(count);
  std::vector<int> value(n);
  std::vector<std::vector<Change>> changes(n);
  vcd += "#0\n$dumpvars\n";
  for (std::size_t i = 0; i < n; ++i) {
    value[i] = static_cast<int>(random.below(2));
    changes[i].push_back({0, value[i] * kHigh});
    vcd += std::to_string(value[i]) + "p" + std::to_string(i) + "\n";
  }
  int state = static_cast<int>(random.below(4));
  std::vector<Change> power = {{0, kPowerLevels[state]}};
  vcd += std::string("b") + static_cast<char>('0' + state / 2) +
         static_cast<char>('0' + state % 2) + " s\n$end\n";
  WideWriter out(trace, changes, value);

  // Chip select, clock and data of the SPI bursts: the first three pins,
  // when there are that many; the others change at random.
  const bool spi = n >= 3;
  const std::size_t others = spi ? 3 : 0;
  if (spi) {
    out.set(1, 0, 1);  // chip select idles high, the clock low
    out.set(1, 1, 0);
  }
  std::int64_t nextBurst = spi ? std::llround(logUniform(random, 2e-4, 5e-3) / kTick) : endTicks;
  std::int64_t nextOther = std::llround(logUniform(random, 1e-6, 5e-3) / kTick);
  std::int64_t lastState = 0;
  const std::int64_t stop = endTicks - 2 * riseTicks - 2;
  while (std::min(nextBurst, nextOther) < stop) {
    std::int64_t tick = std::min(nextBurst, nextOther);
    if (tick == nextBurst) {
      // A burst: select, then per bit the data at the clock's fall and the
      // clock's rise half a period later, then deselect.
      const double half = 0.5 / logUniform(random, 1e6, 20e6);
      const auto halfTicks = std::max<std::int64_t>(riseTicks + 1, std::llround(half / kTick));
      const int bits = 8 + static_cast<int>(random.below(25));
      out.set(tick, 0, 0);
      for (int b = 0; b < bits && tick + 2 * halfTicks < stop; ++b) {
        tick += halfTicks;
        out.set(tick, 1, 0);
        out.set(tick, 2, static_cast<int>(random.below(2)));
        tick += halfTicks;
        out.set(tick, 1, 1);
      }
      tick += halfTicks;
      out.set(tick, 1, 0);
      out.set(tick, 0, 1);
      ++wide.spiBursts;
      nextBurst = tick + std::llround(logUniform(random, 2e-4, 5e-3) / kTick);
      nextOther = std::max(nextOther, tick + 1);
    } else {
      if (n > others) {
        const std::size_t i =
            others + static_cast<std::size_t>(random.below(static_cast<std::int64_t>(n - others)));
        out.toggle(tick, i);
        if (riseTicks > 1 && random.chance(0.1)) {
          tick += 1 + random.below(riseTicks - 1);
          out.toggle(tick, i);
        }
      }
      nextOther = tick + std::llround(logUniform(random, 1e-6, 5e-3) / kTick);
      nextBurst = std::max(nextBurst, tick + 1);
    }
    if (tick - lastState >= riseTicks && random.chance(0.1)) {
      lastState = tick;
      state = (state + 1 + static_cast<int>(random.below(3))) % 4;
      out.stamp(tick);
      vcd += std::string("b") + static_cast<char>('0' + state / 2) +
             static_cast<char>('0' + state % 2) + " s\n";
      power.push_back({tick, kPowerLevels[state]});
    }
  }
  // About half the traces end with a pulse shorter than the rise time.
  if (riseTicks > 1 && random.chance(0.5)) {
    const std::size_t i = static_cast<std::size_t>(random.below(count));
    const std::int64_t tick = std::max(stop, out.last()) + 1;
    out.toggle(tick, i);
    out.toggle(tick + 1 + random.below(riseTicks - 1), i);
    wide.finalShortPulse = true;
  }
  out.stamp(std::max(endTicks, out.last() + 1));
  wide.end = static_cast<double>(out.last()) * kTick;

  for (const std::vector<Change>& c : changes) trace.pinCorners.push_back(cornersOf(c, riseTicks));
  trace.powerCorners = cornersOf(power, riseTicks);
  return wide;
}

}  // namespace tracedrive::testing
