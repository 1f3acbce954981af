// SPDX-License-Identifier: MIT
#pragma once

// Seeded random traces with the PWL corners they define, for checking
// simulated waveforms against the exact response of the test bench's load.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/exact_solution.h"

namespace tracedrive::testing {

/// One generated trace.
struct RandomTrace {
  std::string vcd;                              ///< the trace, in picoseconds
  std::vector<int> pins;                        ///< the traced pins (0 to 15), ascending
  std::vector<std::vector<Corner>> pinCorners;  ///< per pin of `pins`: its source's corners
  std::vector<Corner> powerCorners;             ///< the power-sense source's corners
  std::size_t changes = 0;                      ///< pin changes after time 0
  /// With letGo: per pin of `pins`, the stretches [from, to) where its switch
  /// is open (converted with --z=float), and the corners of its enable source.
  std::vector<std::vector<std::pair<double, double>>> pinReleased;
  std::vector<std::vector<Corner>> enableCorners;
  std::size_t releases = 0;  ///< changes to z
};

/// A trace of 2 to 4 pins over about 2 ms, the same for the same seed: gaps
/// between changes from 1 ns to 100 us, spread evenly on a log scale; changes
/// that several pins share; the first change within one rise time (10 ns)
/// of 0; pulses shorter than the rise time; a few processor-state changes,
/// at least one rise time apart.
/// Times lie on a 100 ps grid, so the netlist's ten decimals carry them
/// exactly. The corners are those of the PWL form with the default
/// electrical values: a pin's level is its value times 3.2 V, each change is
/// preceded by a corner at the previous level one rise time earlier unless
/// that is not later than the corner before it, in which case the source
/// ramps straight from that corner.
/// With `letGo`, about one change in six of a pin is to z instead (the pin
/// lets go under --z=float; its level source holds its level), and the next
/// change from z is to 0 or 1 at random. The pin's enable source is 1 V
/// where it drives, 0 V where it has let go, with the corners of the same
/// rule for a ramp of 100 ps; its switch opens and closes at the changes.
RandomTrace makeRandomTrace(std::uint64_t seed, bool letGo = false);

/// A long trace over many pins, with the electrical values it is converted with.
struct WideTrace {
  RandomTrace trace;             ///< the trace and its corners (levels of 3.2 V)
  int netlistPins = 16;          ///< --pins: 16, or 48 when a traced pin is above 15
  double riseTime = 1e-8;        ///< --rise, seconds: 100 ps to 10 ns on the 100 ps grid
  double rout = 100;             ///< --rout, ohms: 10 to 100
  double end = 0;                ///< seconds: the last time stamp, 10 to 50 ms
  std::size_t spiBursts = 0;     ///< SPI bursts written
  bool finalShortPulse = false;  ///< the trace ends with a pulse shorter than the rise time
};

/// A trace of 1 to 48 pins over 10 to 50 ms, the same for the same seed:
/// SPI bursts (chip select, clock and data on three of the pins, 8 to 32
/// bits at 1 to 20 MHz) every 0.2 to 5 ms; the other pins change at gaps
/// from 1 us to 5 ms, evenly on a log scale, now and then with a pulse
/// shorter than the rise time; about half the traces end with such a pulse
/// on one pin. The rise time (100 ps to 10 ns) and the output resistance
/// (10 to 100 ohm) are drawn evenly on a log scale. The corners follow the
/// rule of makeRandomTrace() with that rise time; processor-state changes
/// stay a rise time apart.
WideTrace makeWideTrace(std::uint64_t seed);

}  // namespace tracedrive::testing
