// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ibis/ibis_model.h"

namespace tracedrive::ibis {

/// A V-I table of one corner: current into the pin against the voltage
/// across it, linear between points and the end value beyond the ends.
struct Curve {
  std::vector<double> v;  ///< increasing
  std::vector<double> i;  ///< amperes into the pin at each v
  bool empty() const { return v.empty(); }
  /// The current at `x`; 0 for an empty curve.
  double at(double x) const;
};

/// Column `corner` of `table`.
Curve curveOf(const Table& table, Corner corner);

/// A model's buffer at one corner: its four V-I tables, their reference
/// voltages and the die capacitance. The pull-up and power clamp tables
/// are in `reference - V(pin)`, the pull-down and ground clamp tables in
/// `V(pin) - reference`.
struct Buffer {
  double vPullup = 0.0, vPulldown = 0.0, vPowerClamp = 0.0, vGndClamp = 0.0;
  Curve pullup, pulldown, powerClamp, gndClamp;
  double cComp = 0.0;  ///< farads from the die to ground

  /// The current into the pin at die voltage `v` with the pull-up scaled by
  /// `ku` and the pull-down by `kd`; the clamps always conduct.
  double current(double v, double ku, double kd) const;
  /// The clamps' current into the pin at `v`.
  double clampCurrent(double v) const;
};

/// The buffer of `model` at `corner`. The pull-up and power clamp refer to
/// [Pullup Reference] / [POWER Clamp Reference], else [Voltage Range]; the
/// pull-down and ground clamp to their references, else 0 V.
Buffer bufferOf(const Model& model, Corner corner);

/// The die voltage at which the buffer (scaled by ku, kd) and a resistor
/// `r` to `vLoad` carry no net current, by bisection.
double settledVoltage(const Buffer& buffer, double ku, double kd, double r, double vLoad);

/// One coefficient's course over an edge, from the edge's start: time
/// points from 0 and the coefficient at each.
struct Course {
  std::vector<double> t;  ///< seconds from the change, increasing from 0
  std::vector<double> k;  ///< the coefficient at each time
  double duration() const { return t.empty() ? 0.0 : t.back(); }
  /// The coefficient at `tau` seconds into the edge; the last value beyond.
  double at(double tau) const;
};

/// The switching coefficients of a model: how the pull-up's Ku and the
/// pull-down's Kd move on a rising and on a falling edge.
struct Switching {
  Course kuRise, kdRise;  ///< Ku 0 -> 1 and Kd 1 -> 0 on a rising edge
  Course kuFall, kdFall;  ///< Ku 1 -> 0 and Kd 0 -> 1 on a falling edge
  std::string method;     ///< "two waveforms", "one waveform", "ramp" (rising, falling)
};

/// The switching coefficients of `model` at `corner` for `buffer`: per
/// direction from two waveforms by the two-equation method, from one with
/// Kd = 1 - Ku, or from [Ramp] (20-80 % over dt into R_load, extended to
/// 0-100 %). A pull-up the model lacks has Ku = 0 throughout, a pull-down
/// Kd = 0. Nothing, with `error` set, when a direction has no waveform and
/// there is no ramp.
std::optional<Switching> switchingOf(const Model& model, const Buffer& buffer, Corner corner,
                                     std::string& error);

/// `course` with the points that linear interpolation between their
/// neighbours gives within `tolerance` left out (its ends kept).
Course simplified(const Course& course, double tolerance);

}  // namespace tracedrive::ibis

namespace tracedrive::ibis {

/// Why `model` cannot drive a pin ("model io6_in is an Input model", a
/// fault of its tables, no waveform or ramp, ...), "" when it can.
std::string drivingFault(const Model& model);

}  // namespace tracedrive::ibis
