// SPDX-License-Identifier: MIT
/*
 * Closed-form response of an RC load node to a piecewise-linear source:
 * each linear piece of the source is solved exactly from the node's
 * voltage at the piece's start, so the error does not grow along the
 * waveform.
 */
#include "tests/exact_solution.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tracedrive::testing {

double levelAt(const std::vector<Corner>& corners, double t) {
  if (corners.empty()) return 0.0;
  // The first corner later than t; a step's later level holds at its time.
  auto after = std::upper_bound(corners.begin(), corners.end(), t,
                                [](double x, const Corner& c) { return x < c.time; });
  if (after == corners.begin()) return corners.front().level;
  if (after == corners.end()) return corners.back().level;
  const Corner& a = *(after - 1);
  const Corner& b = *after;
  return a.level + (b.level - a.level) * (t - a.time) / (b.time - a.time);
}

RcResponse::RcResponse(std::vector<Corner> corners, const RcLoad& load)
    : corners_(std::move(corners)) {
  const double g = 1.0 / load.series + 1.0 / load.load + 1.0 / load.pull;
  tau_ = load.capacitance / g;
  gain_ = 1.0 / (load.series * g);
  offset_ = std::isinf(load.pull) ? 0.0 : load.pullLevel / (load.pull * g);
  start_.resize(corners_.size());
  if (corners_.empty()) return;
  start_[0] = settled(corners_[0].level);
  for (std::size_t i = 1; i < corners_.size(); ++i) {
    start_[i] = along(i - 1, start_[i - 1], corners_[i].time);
  }
}

double RcResponse::settled(double source) const { return gain_ * source + offset_; }

// The node's voltage at t on piece `piece` (from corner `piece` to the next,
// or held at the last level after the last corner), from v0 at its start.
double RcResponse::along(std::size_t piece, double v0, double t) const {
  const Corner& a = corners_[piece];
  double slope = 0.0;  // of the source
  if (piece + 1 < corners_.size()) {
    const Corner& b = corners_[piece + 1];
    if (b.time > a.time) slope = (b.level - a.level) / (b.time - a.time);
  }
  const double m = gain_ * slope;
  const double dt = t - a.time;
  const double u0 = settled(a.level);
  return u0 + m * dt - m * tau_ + (v0 - u0 + m * tau_) * std::exp(-dt / tau_);
}

double RcResponse::at(double t) const {
  if (corners_.empty()) return offset_;
  if (t <= corners_.front().time) return start_[0];
  auto after = std::upper_bound(corners_.begin(), corners_.end(), t,
                                [](double x, const Corner& c) { return x < c.time; });
  const std::size_t piece = static_cast<std::size_t>(after - corners_.begin()) - 1;
  return along(piece, start_[piece], t);
}

}  // namespace tracedrive::testing
