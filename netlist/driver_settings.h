// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "capture/time_slice.h"

namespace tracedrive {

/// How the subcircuit drives its pins and its power sense.
enum class DriverForm {
  kPwl,     ///< one PWL voltage source per pin (any SPICE simulator)
  kXspice,  ///< XSPICE d_source events through dac_bridge (ngspice)
};

/// Where the test bench's transient analysis stops.
enum class StopRule {
  kOneSecond,  ///< `.TRAN 1US 1S`
  kAuto,       ///< the end of the trace plus time for the loads to settle
  kAt,         ///< `stopTime`
};

/// What a `z` in the trace does to a pin.
enum class ZRule {
  kHold,   ///< records nothing: the pin keeps driving its last level
  kFloat,  ///< the pin lets go until its next 0 or 1, and until its first one
};

/// The shortest rise time: the netlist writes times to 1e-10 s, and a
/// shorter ramp would put the pre-step point on the change it leads to.
inline constexpr double kShortestRiseTime = 1e-10;

/// Which simulator the test bench is written for.
enum class Bench {
  kNgspice,  ///< ngspice's analysis line (and control block for XSPICE devices)
  kGnucap,   ///< a print of every port and gnucap's analysis line, for `gnucap -b`
};

struct IbisDrive;

// Everything about the netlist that the command line can set; the defaults
// give the netlist tracedrive has always written, byte for byte.
struct DriverSettings {
  bool testBench = false;          ///< wrap the subcircuit in the test bench
  double outputHigh = 3.2;         ///< volts: a pin's level is its value times this
  double riseTime = 1e-8;          ///< seconds from the pre-step point to the change
  bool riseTimeGiven = false;      ///< the comment line shows riseTime in seconds, not "%f"
  double outputImpedance = 100.0;  ///< ohms behind each pin source
  /// Power-sense level for state 0, 1, ...; a state beyond the list, or a
  /// negative one, takes the last level. The default keeps the
  /// single-precision table.
  std::vector<double> powerLevels{static_cast<double>(0.01f), static_cast<double>(0.05f),
                                  static_cast<double>(0.22f), static_cast<double>(1.0f)};
  DriverForm form = DriverForm::kPwl;    ///< how the pins are driven
  StopRule stop = StopRule::kOneSecond;  ///< where the analysis ends
  double stopTime = 1.0;                 ///< seconds, with StopRule::kAt
  double maxStep = 0.0;  ///< seconds: the test bench's largest time step; 0 leaves it to ngspice
  bool maxStepAuto = false;       ///< --tmax=auto: the largest step that keeps every edge's corners
  double loadResistance = 300.0;  ///< ohms from each pin node to ground in the test bench
  double loadCapacitance = 1e-8;  ///< farads beside it
  /// Seconds between the analysis's printed points; 0 keeps ngspice's 1US
  /// and gives gnucap the step that resolves the trace's fastest edge.
  double printStep = 0.0;
  /// Comment lines (each "* ..." and its line end) written after the
  /// netlist's first line; empty for none.
  std::string annotation;
  std::size_t wrap = 0;    ///< longest line of a point list; 0 keeps each list on one line
  ZRule z = ZRule::kHold;  ///< what a `z` does to a pin
  /// Bit p set: pin p is open drain, pulling to 0 on a 0 and letting go on a 1.
  std::uint64_t openDrain = 0;
  double offResistance = 1e9;  ///< ohms of a pin that has let go
  /// Bit p set: pin p has an enable channel and drives only while it enables the pin.
  std::uint64_t enabled = 0;
  /// Bit p set: pin p's enable is active low, enabling the pin at 0.
  std::uint64_t enabledLow = 0;
  std::string subcircuit = "atmegadriver";  ///< the subcircuit's name
  Bench bench = Bench::kNgspice;            ///< the simulator the test bench is for
  TimeSlice slice;                          ///< the part of the trace in the netlist
  /// The pins that the part's IBIS models drive; none when null.
  std::shared_ptr<const IbisDrive> ibis;
  /// For one slice of a split trace: its number (from 1) and how many there
  /// are, 0 otherwise; its share of the trace begins at `shareFrom`
  /// (seconds of the trace), and the netlist's time before it is warm-up.
  int sliceIndex = 0;
  int sliceCount = 0;
  double shareFrom = 0.0;
};

/// Level of a pin sample: value times the output high level.
double pinLevel(std::int32_t value, const DriverSettings& settings);

/// Level of a state sample: its entry in the power levels, the last level
/// for a value beyond them or below 0.
double stateLevel(std::int32_t value, const DriverSettings& settings);

}  // namespace tracedrive
