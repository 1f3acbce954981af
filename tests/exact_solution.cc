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
    : corners_(std::move(corners)), load_(load) {
  if (corners_.empty()) return;
  for (const Corner& c : corners_) breaks_.push_back(c.time);
  for (const auto& [from, to] : load_.released) {
    breaks_.push_back(from);
    breaks_.push_back(to);
  }
  std::sort(breaks_.begin(), breaks_.end());
  breaks_.erase(std::unique(breaks_.begin(), breaks_.end()), breaks_.end());
  start_.resize(breaks_.size());
  start_[0] = settled(breaks_[0], corners_.front().level);
  for (std::size_t i = 1; i < breaks_.size(); ++i) {
    start_[i] = along(i - 1, start_[i - 1], breaks_[i]);
  }
}

double RcResponse::series(double t) const {
  for (const auto& [from, to] : load_.released) {
    if (t >= from && t < to) return load_.releasedSeries;
  }
  return load_.series;
}

double RcResponse::settled(double t, double source) const {
  const double rs = series(t);
  const double g = 1.0 / rs + 1.0 / load_.load + 1.0 / load_.pull;
  const double pulled = std::isinf(load_.pull) ? 0.0 : load_.pullLevel / load_.pull;
  return (source / rs + pulled) / g;
}

// The node's voltage at t on piece `piece` (from break `piece` to the next,
// or held after the last one), from v0 at its start: the source is linear
// and the series resistance constant there.
double RcResponse::along(std::size_t piece, double v0, double t) const {
  const double a = breaks_[piece];
  double slope = 0.0;  // of the source
  if (piece + 1 < breaks_.size()) {
    const double b = breaks_[piece + 1];
    slope = (levelAt(corners_, b - (b - a) * 1e-9) - levelAt(corners_, a)) / ((b - a) * (1 - 1e-9));
  }
  const double rs = series(a);
  const double g = 1.0 / rs + 1.0 / load_.load + 1.0 / load_.pull;
  const double tau = load_.capacitance / g;
  const double m = slope / (rs * g);
  const double dt = t - a;
  const double u0 = settled(a, levelAt(corners_, a));
  return u0 + m * dt - m * tau + (v0 - u0 + m * tau) * std::exp(-dt / tau);
}

double RcResponse::at(double t) const {
  if (corners_.empty()) return settled(t, 0.0);
  if (t <= breaks_.front()) return start_[0];
  auto after = std::upper_bound(breaks_.begin(), breaks_.end(), t);
  const std::size_t piece = static_cast<std::size_t>(after - breaks_.begin()) - 1;
  return along(piece, start_[piece], t);
}

}  // namespace tracedrive::testing
