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

constexpr double kTick = 1e-10;             // seconds: the trace's time grid
constexpr std::int64_t kRiseTicks = 100;    // 10 ns, the default rise time
constexpr std::int64_t kEnableRampTicks = 1;  // 100 ps, the ramp of a switch's enable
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
    return std::min<std::int64_t>(n - 1, static_cast<std::int64_t>(unit() * static_cast<double>(n)));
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
  vcd += std::string("b") + static_cast<char>('0' + state / 2) + static_cast<char>('0' + state % 2) +
         " s\n$end\n";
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
