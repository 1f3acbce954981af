// SPDX-License-Identifier: MIT
#pragma once

// The exact response of a resistive-capacitive load to a piecewise-linear
// source, to check simulated waveforms against.

#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

namespace tracedrive::testing {

/// One corner of a piecewise-linear waveform.
struct Corner {
  double time;   ///< seconds
  double level;  ///< volts
};

/// The level of the piecewise-linear waveform through `corners` (times not
/// decreasing; two corners at one time make a step) at `t`: the first level
/// before the first corner, the last after the last one.
double levelAt(const std::vector<Corner>& corners, double t);

/// A load node: the source drives it through `series` ohms; `load` ohms and
/// `capacitance` farads go from the node to ground, and `pull` ohms go from
/// the node to the level `pullLevel` (no pull-up when `pull` is infinite).
struct RcLoad {
  double series = 100.0;                                  ///< ohms from the source
  double load = 300.0;                                    ///< ohms to ground
  double capacitance = 10e-9;                             ///< farads to ground
  double pull = std::numeric_limits<double>::infinity();  ///< ohms to `pullLevel`
  double pullLevel = 0.0;                                 ///< volts
  /// Stretches [from, to) where the pin has let go: the source drives
  /// through `releasedSeries` ohms instead of `series` (its switch is open).
  std::vector<std::pair<double, double>> released{};
  double releasedSeries = std::numeric_limits<double>::infinity();  ///< ohms while let go
};

/// The load node's voltage v(t) for a source that follows `corners`, the
/// node starting at its settled value for the first level. On a linear piece
/// vs = s + k (t - t0) of the source, with a constant series resistance Rs
/// (`series`, or `releasedSeries` inside a released stretch), the node obeys
///   C v' = vs / Rs + Vp / Rp - v (1/Rs + 1/Rl + 1/Rp),
/// so with tau = C / G, G = 1/Rs + 1/Rl + 1/Rp, and the settled line
/// u(t) = (vs(t) / Rs + Vp / Rp) / G of slope m,
///   v(t) = u(t) - m tau + (v(t0) - u(t0) + m tau) exp(-(t - t0) / tau).
/// The pieces break at the corners and at the ends of the released stretches.
class RcResponse {
 public:
  /// The response of `load` to `corners` (times not decreasing).
  RcResponse(std::vector<Corner> corners, const RcLoad& load);
  /// v(t) at any time t >= 0.
  double at(double t) const;

 private:
  double series(double t) const;
  double settled(double t, double source) const;
  double along(std::size_t piece, double v0, double t) const;

  std::vector<Corner> corners_;
  RcLoad load_;
  std::vector<double> breaks_;  ///< where the pieces start, in order
  std::vector<double> start_;   ///< the node's voltage at each break
};

}  // namespace tracedrive::testing
