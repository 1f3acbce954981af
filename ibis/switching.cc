// SPDX-License-Identifier: MIT
/*
 * The switching coefficients of an IBIS buffer.
 *
 * Between its rest states a buffer's pull-up and pull-down are scaled by
 * Ku(t) and Kd(t), so that the die current is
 *
 *   I(V) = Ku Ipu(Vpu - V) + Kd Ipd(V - Vpd) + Igc(V - Vgc) + Ipc(Vpc - V)
 *
 * (current into the pin). A waveform V(t) into a fixture (R_fixture to
 * V_fixture, C_fixture to ground) fixes, at each time point,
 *
 *   Ku Ipu(Vpu - V) + Kd Ipd(V - Vpd) = (Vfix - V)/Rfix - Cfix V' - Iclamps(V) - Ccomp V'
 *
 * Two waveforms of one direction give two such equations in Ku and Kd;
 * one gives one, with Kd = 1 - Ku; a [Ramp] gives a linear waveform from
 * the one settled level to the other into R_load, its 20-80 % time
 * stretched to the whole swing. The time grid is the union of the
 * waveforms' own time points; a waveform holds its last value beyond its
 * end.
 */
#include "ibis/switching.h"

#include <algorithm>
#include <cmath>

namespace tracedrive::ibis {

namespace {

// Linear interpolation of y over increasing x at `at`, the end value beyond.
double interpolate(const std::vector<double>& x, const std::vector<double>& y, double at) {
  if (x.empty()) return 0.0;
  if (at <= x.front()) return y.front();
  if (at >= x.back()) return y.back();
  const auto hi = std::upper_bound(x.begin(), x.end(), at);
  const std::size_t j = static_cast<std::size_t>(hi - x.begin());
  const double f = (at - x[j - 1]) / (x[j] - x[j - 1]);
  return y[j - 1] + f * (y[j] - y[j - 1]);
}

// A waveform at one corner: times and die voltages, and its fixture.
struct Trace {
  std::vector<double> t, v;
  double rFixture = 50.0, vFixture = 0.0, cFixture = 0.0;
  double at(double time) const { return interpolate(t, v, time); }
};

Trace traceOf(const Waveform& w, Corner corner) {
  Trace trace;
  trace.t = w.table.x;
  for (const Triple& y : w.table.y) trace.v.push_back(y.at(corner));
  trace.rFixture = w.rFixture;
  trace.vFixture = w.vFixture.at(corner);
  trace.cFixture = w.cFixture;
  return trace;
}

// The union of the traces' time points from 0 on.
std::vector<double> timeGrid(const std::vector<const Trace*>& traces) {
  std::vector<double> grid{0.0};
  for (const Trace* t : traces) {
    for (double x : t->t) {
      if (x > 0.0) grid.push_back(x);
    }
  }
  std::ranges::sort(grid);
  grid.erase(std::unique(grid.begin(), grid.end()), grid.end());
  return grid;
}

// One equation a Ku + b Kd = r of `trace` at grid point i.
struct Equation {
  double a, b, r;
};

Equation equationAt(const Buffer& buffer, const Trace& trace, const std::vector<double>& grid,
                    std::size_t i) {
  const double t = grid[i];
  const double v = trace.at(t);
  const std::size_t lo = i > 0 ? i - 1 : i;
  const std::size_t hi = i + 1 < grid.size() ? i + 1 : i;
  const double slope =
      hi > lo ? (trace.at(grid[hi]) - trace.at(grid[lo])) / (grid[hi] - grid[lo]) : 0.0;
  const double into = (trace.vFixture - v) / trace.rFixture - trace.cFixture * slope;
  return Equation{buffer.pullup.at(buffer.vPullup - v), buffer.pulldown.at(v - buffer.vPulldown),
                  into - buffer.clampCurrent(v) - buffer.cComp * slope};
}

// Ku and Kd over `grid` from the traces of one direction, starting from
// (ku, kd): a point where the equations do not fix them keeps the last.
void solveCourses(const Buffer& buffer, const std::vector<const Trace*>& traces,
                  const std::vector<double>& grid, double ku, double kd, Course& kuOut,
                  Course& kdOut) {
  const bool pullup = !buffer.pullup.empty();
  const bool pulldown = !buffer.pulldown.empty();
  for (std::size_t i = 0; i < grid.size(); ++i) {
    const Equation e1 = equationAt(buffer, *traces[0], grid, i);
    if (pullup && pulldown && traces.size() > 1) {
      const Equation e2 = equationAt(buffer, *traces[1], grid, i);
      const double det = e1.a * e2.b - e2.a * e1.b;
      if (std::fabs(det) > 1e-12 * (std::fabs(e1.a * e2.b) + std::fabs(e2.a * e1.b)) &&
          det != 0.0) {
        ku = (e1.r * e2.b - e2.r * e1.b) / det;
        kd = (e1.a * e2.r - e2.a * e1.r) / det;
      }
    } else if (pullup && pulldown) {
      const double d = e1.a - e1.b;
      if (std::fabs(d) > 1e-15) {
        ku = (e1.r - e1.b) / d;
        kd = 1.0 - ku;
      }
    } else if (pulldown) {
      ku = 0.0;
      if (std::fabs(e1.b) > 1e-15) kd = e1.r / e1.b;
    } else if (pullup) {
      kd = 0.0;
      if (std::fabs(e1.a) > 1e-15) ku = e1.r / e1.a;
    }
    kuOut.t.push_back(grid[i]);
    kuOut.k.push_back(ku);
    kdOut.t.push_back(grid[i]);
    kdOut.k.push_back(kd);
  }
}

// The waveform a [Ramp] stands for in one direction: linear from the one
// settled level to the other into R_load over the 20-80 % time / 0.6. The
// load goes to ground for a rising edge and to the pull-up's supply for a
// falling one (to the supply for both without a pull-up, to ground for
// both without a pull-down).
Trace rampTrace(const Buffer& buffer, const Ramp& ramp, Corner corner, bool rising) {
  Trace trace;
  trace.rFixture = ramp.rLoad;
  const double vHigh = buffer.pullup.empty() ? buffer.vPowerClamp : buffer.vPullup;
  trace.vFixture = buffer.pullup.empty()     ? vHigh
                   : buffer.pulldown.empty() ? buffer.vPulldown
                   : rising                  ? buffer.vPulldown
                                             : vHigh;
  const double kuHigh = buffer.pullup.empty() ? 0.0 : 1.0;
  const double kdLow = buffer.pulldown.empty() ? 0.0 : 1.0;
  const double from = settledVoltage(buffer, rising ? 0.0 : kuHigh, rising ? kdLow : 0.0,
                                     trace.rFixture, trace.vFixture);
  const double to = settledVoltage(buffer, rising ? kuHigh : 0.0, rising ? 0.0 : kdLow,
                                   trace.rFixture, trace.vFixture);
  const double duration = (rising ? ramp.riseTime : ramp.fallTime).at(corner) / 0.6;
  constexpr int kSteps = 20;
  for (int s = 0; s <= kSteps; ++s) {
    const double f = static_cast<double>(s) / kSteps;
    trace.t.push_back(f * duration);
    trace.v.push_back(from + f * (to - from));
  }
  // The edge then holds its level, so that the last point's slope (and
  // with it the die capacitance's current) is 0 and the coefficients end
  // at their rest values.
  trace.t.push_back(duration * (1.0 + 1.0 / kSteps));
  trace.v.push_back(to);
  return trace;
}

// Ku and Kd of one direction into `courses` from the model's waveforms of
// that direction (the first two), else its ramp; false when it has neither.
bool direction(const Model& model, const Buffer& buffer, Corner corner, bool rising, Course& ku,
               Course& kd, std::string& method) {
  std::vector<Trace> traces;
  for (const Waveform& w : model.waveforms) {
    if (w.rising == rising && traces.size() < 2) traces.push_back(traceOf(w, corner));
  }
  if (traces.empty()) {
    if (!model.ramp) return false;
    traces.push_back(rampTrace(buffer, *model.ramp, corner, rising));
    method = "ramp";
  } else {
    method = traces.size() > 1 ? "two waveforms" : "one waveform";
  }
  std::vector<const Trace*> used;
  for (const Trace& t : traces) used.push_back(&t);
  const std::vector<double> grid = timeGrid(used);
  const double kuStart = buffer.pullup.empty() || rising ? 0.0 : 1.0;
  const double kdStart = buffer.pulldown.empty() || !rising ? 0.0 : 1.0;
  solveCourses(buffer, used, grid, kuStart, kdStart, ku, kd);
  return true;
}

}  // namespace

double Curve::at(double x) const { return interpolate(v, i, x); }

Curve curveOf(const Table& table, Corner corner) {
  Curve c;
  c.v = table.x;
  for (const Triple& y : table.y) c.i.push_back(y.at(corner));
  return c;
}

double Buffer::clampCurrent(double v) const {
  return gndClamp.at(v - vGndClamp) + powerClamp.at(vPowerClamp - v);
}

double Buffer::current(double v, double ku, double kd) const {
  return ku * pullup.at(vPullup - v) + kd * pulldown.at(v - vPulldown) + clampCurrent(v);
}

Buffer bufferOf(const Model& model, Corner corner) {
  Buffer b;
  const double range = model.voltageRange ? model.voltageRange->at(corner) : 0.0;
  b.vPullup = model.pullupRef ? model.pullupRef->at(corner) : range;
  b.vPowerClamp = model.powerClampRef ? model.powerClampRef->at(corner) : range;
  b.vPulldown = model.pulldownRef ? model.pulldownRef->at(corner) : 0.0;
  b.vGndClamp = model.gndClampRef ? model.gndClampRef->at(corner) : 0.0;
  b.pullup = curveOf(model.pullup, corner);
  b.pulldown = curveOf(model.pulldown, corner);
  b.powerClamp = curveOf(model.powerClamp, corner);
  b.gndClamp = curveOf(model.gndClamp, corner);
  b.cComp = model.cComp ? model.cComp->at(corner) : 0.0;
  return b;
}

double settledVoltage(const Buffer& buffer, double ku, double kd, double r, double vLoad) {
  const double lo0 =
      std::min({buffer.vPullup, buffer.vPulldown, buffer.vPowerClamp, buffer.vGndClamp, vLoad});
  const double hi0 =
      std::max({buffer.vPullup, buffer.vPulldown, buffer.vPowerClamp, buffer.vGndClamp, vLoad});
  double lo = lo0 - 100.0, hi = hi0 + 100.0;
  // The net current into the die from the load, less what the buffer takes.
  auto net = [&](double v) { return (vLoad - v) / r - buffer.current(v, ku, kd); };
  for (int k = 0; k < 200 && hi - lo > 1e-12; ++k) {
    const double mid = 0.5 * (lo + hi);
    (net(mid) > 0.0 ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}

double Course::at(double tau) const { return interpolate(t, k, tau); }

std::optional<Switching> switchingOf(const Model& model, const Buffer& buffer, Corner corner,
                                     std::string& error) {
  Switching s;
  std::string rise, fall;
  if (!direction(model, buffer, corner, true, s.kuRise, s.kdRise, rise) ||
      !direction(model, buffer, corner, false, s.kuFall, s.kdFall, fall)) {
    error = "model " + model.name + " has no [Rising Waveform], [Falling Waveform] or [Ramp]";
    return std::nullopt;
  }
  s.method = rise == fall ? rise : rise + " rising, " + fall + " falling";
  return s;
}

Course simplified(const Course& course, double tolerance) {
  const std::size_t n = course.t.size();
  if (n <= 2) return course;
  std::vector<bool> keep(n, false);
  keep.front() = keep.back() = true;
  std::vector<std::pair<std::size_t, std::size_t>> spans{{0, n - 1}};
  while (!spans.empty()) {
    const auto [a, b] = spans.back();
    spans.pop_back();
    double worst = 0.0;
    std::size_t at = a;
    for (std::size_t i = a + 1; i < b; ++i) {
      const double f = (course.t[i] - course.t[a]) / (course.t[b] - course.t[a]);
      const double d = std::fabs(course.k[a] + f * (course.k[b] - course.k[a]) - course.k[i]);
      if (d > worst) {
        worst = d;
        at = i;
      }
    }
    if (worst > tolerance) {
      keep[at] = true;
      spans.emplace_back(a, at);
      spans.emplace_back(at, b);
    }
  }
  Course out;
  for (std::size_t i = 0; i < n; ++i) {
    if (!keep[i]) continue;
    out.t.push_back(course.t[i]);
    out.k.push_back(course.k[i]);
  }
  return out;
}

std::string drivingFault(const Model& model) {
  const std::string name = "model " + model.name;
  if (!model.fault.empty()) return model.fault;
  switch (model.type) {
    case ModelType::kInput:
    case ModelType::kTerminator:
      return name + " is an " + model.typeText + " model, which does not drive";
    case ModelType::kOther:
      return name + " has Model_type " + (model.typeText.empty() ? "(none)" : model.typeText) +
             ", which tracedrive does not drive";
    default:
      break;
  }
  if (model.pullup.empty() && model.pulldown.empty()) {
    return name + " has neither a [Pullup] nor a [Pulldown]";
  }
  const bool needsRange = (!model.pullup.empty() && !model.pullupRef) ||
                          (!model.powerClamp.empty() && !model.powerClampRef);
  if (needsRange && !model.voltageRange) return name + " has no [Voltage Range]";
  const auto has = [&](bool rising) {
    return std::ranges::any_of(model.waveforms,
                               [&](const Waveform& w) { return w.rising == rising; });
  };
  if (!model.ramp && (!has(true) || !has(false))) {
    return name + " has no [Rising Waveform], [Falling Waveform] or [Ramp] for both edges";
  }
  return "";
}

}  // namespace tracedrive::ibis
