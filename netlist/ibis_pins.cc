// SPDX-License-Identifier: MIT
/*
 * Pins driven by the part's IBIS buffer models.
 *
 * Each model used has one shared block: its supplies as ideal sources and
 * its V-I tables as functions, written once however many pins use it,
 *
 *   Vibis1_vpu ibis1_vpu 0 DC 3.3               pull-up supply (likewise vpc,
 *                                               and vpd, vgc where not 0 V)
 *   .func ibis1_pu(x) {pwl(x, V I, ...)}         the pull-up table in Vpu - V(die)
 *   .func ibis1_pd(x) {pwl(x, ...)}              the pull-down table in V(die) - Vpd
 *   .func ibis1_gc(x) / ibis1_pc(x)              the clamps, likewise
 *
 * and each pin a buffer of B-sources whose currents flow into the pin:
 *
 *   Bpu0 die0 ibis1_vpu I=v(ku0)*ibis1_pu(v(ibis1_vpu,die0))
 *   Bpd0 die0 0 I=v(kd0)*ibis1_pd(v(die0))
 *   Bgc0 die0 0 I=ibis1_gc(v(die0))    Bpc0 die0 ibis1_vpc I=ibis1_pc(...)
 *   Cc0 die0 0 <C_comp>
 *   Rpkg0 die0 pk0 <R>  Lpkg0 pk0 1 <L>  Cpkg0 1 0 <C>   with a package;
 *                                                       else die0 is the port
 *
 * The tables are linear between points and keep their end values beyond
 * (a pwl() function extends its end segments, so a flat point is added
 * 1 kV beyond each end). Ku and Kd are node voltages: in the PWL form a
 * PWL source each, from the coefficients' courses at every change; in the
 * event form a B-source each, from a phase node that a dac_bridge ramps
 * from 0 to 1 over the course's duration as the trace changes (through the
 * pins' d_source) and a direction node that follows the change at once:
 *
 *   Bku0 ku0 0 V=v(uku0)*ibis1_kuup(v(phku0))+(1-v(uku0))*ibis1_kudn(v(phku0))
 */
#include "netlist/ibis_pins.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "netlist/pin_drive.h"
#include "netlist/pwl_sources.h"

namespace tracedrive {

namespace {

// A step of one written time, for a course that has no duration.
constexpr double kShortestCourse = 1e-10;
// A table's end values hold this far beyond its ends.
constexpr double kFlatBeyond = 1000.0;
// The decimals of a coefficient's PWL times, and the steps per second they give.
constexpr int kCourseDecimals = 13;
constexpr double kCourseSteps = 1e13;
// Ku and Kd are written to within this of their courses.
constexpr double kCourseTolerance = 1e-3;

std::string prefix(std::size_t model) { return "ibis" + std::to_string(model + 1); }

const char* cornerName(ibis::Corner c) {
  return c == ibis::Corner::kMin ? "min" : c == ibis::Corner::kMax ? "max" : "typ";
}

// A course as the netlist writes it: to within kCourseTolerance, its
// values to 1e-6, ending where it settles (a waveform table often holds
// its last level for a while; the event form's phase then spans the
// switching alone), with at least two points, so that it has a duration.
ibis::Course usable(const ibis::Course& c) {
  ibis::Course out = ibis::simplified(c, kCourseTolerance);
  if (out.t.empty()) out = ibis::Course{{0.0}, {0.0}};
  for (double& k : out.k) k = std::round(k * 1e6) / 1e6 + 0.0;
  std::size_t last = out.k.size() - 1;
  while (last > 0 && std::fabs(out.k[last - 1] - out.k.back()) <= kCourseTolerance) --last;
  out.t.resize(last + 1);
  out.k.erase(out.k.begin() + static_cast<std::ptrdiff_t>(last), out.k.end() - 1);
  if (out.t.size() < 2 || out.duration() <= 0.0) {
    out.t = {0.0, kShortestCourse};
    out.k = {out.k.front(), out.k.back()};
  }
  return out;
}

// "pwl(x, x0 y0, ...)" with flat points beyond the ends.
void putTable(TextSink& out, const std::vector<double>& x, const std::vector<double>& y,
              double beyond) {
  out.put("pwl(x, ");
  putShortest(out, x.front() - beyond);
  out.put(',');
  putShortest(out, y.front());
  for (std::size_t i = 0; i < x.size(); ++i) {
    out.put(", ");
    putShortest(out, x[i]);
    out.put(',');
    putShortest(out, y[i]);
  }
  out.put(", ");
  putShortest(out, x.back() + beyond);
  out.put(',');
  putShortest(out, y.back());
  out.put(')');
}

void putFunction(TextSink& out, const std::string& name, const std::vector<double>& x,
                 const std::vector<double>& y, double beyond) {
  out.put(".func ");
  out.put(name);
  out.put("(x) {");
  putTable(out, x, y, beyond);
  out.put("}\n");
}

// The node of a model's reference `which` ("vpu", ...), "0" at 0 V.
std::string supplyNode(std::size_t model, double volts, std::string_view which) {
  if (volts == 0.0) return "0";
  return prefix(model) + "_" + std::string(which);
}

void putSupply(TextSink& out, std::size_t model, double volts, std::string_view which) {
  if (volts == 0.0) return;
  const std::string node = supplyNode(model, volts, which);
  out.put('V');
  out.put(node);
  out.put(' ');
  out.put(node);
  out.put(" 0 DC ");
  putShortest(out, volts);
  out.put('\n');
}

// A phase function of one course: the course against its elapsed time as a
// fraction of its duration, rising (0 to 1 as time goes on) or falling.
void putPhaseFunction(TextSink& out, const std::string& name, const ibis::Course& course,
                      bool rising) {
  const ibis::Course c = usable(course);
  std::vector<double> x, y;
  const double d = c.duration();
  for (std::size_t i = 0; i < c.t.size(); ++i) {
    x.push_back(rising ? c.t[i] / d : 1.0 - c.t[i] / d);
    y.push_back(c.k[i]);
  }
  if (!rising) {
    std::ranges::reverse(x);
    std::ranges::reverse(y);
  }
  putFunction(out, name, x, y, 1.0);
}

void putNode(TextSink& out, std::string_view name, int pin) {
  out.put(name);
  out.putInt(pin);
}

// The die node of a pin: the port without a package.
std::string dieNode(const IbisPinUse& use) {
  const bool package = use.r > 0.0 || use.l > 0.0;
  return package ? "die" + std::to_string(use.pin) : std::to_string(use.pin + 1);
}

// "v(a,b)" or "v(a)" with b at ground: the voltage of a over b.
std::string voltage(const std::string& a, const std::string& b) {
  return b == "0" ? "v(" + a + ")" : "v(" + a + "," + b + ")";
}

// The B-sources, die capacitance and package of a pin, with its
// coefficients at nodes ku<p> and kd<p>.
void writeBuffer(TextSink& out, const IbisPinUse& use, const IbisDrive& drive) {
  const IbisModelUse& m = drive.models[use.model];
  const ibis::Buffer& b = m.buffer;
  const std::string fn = prefix(use.model);
  const std::string die = dieNode(use);
  const std::string p = std::to_string(use.pin);
  struct Part {
    std::string ref;
    const char* name;
    const char* scale;
    bool present;
    bool refFirst;  // the table's voltage is ref - die
  };
  const Part parts[] = {
      {supplyNode(use.model, b.vPullup, "vpu"), "pu", "ku", !b.pullup.empty(), true},
      {supplyNode(use.model, b.vPulldown, "vpd"), "pd", "kd", !b.pulldown.empty(), false},
      {supplyNode(use.model, b.vGndClamp, "vgc"), "gc", nullptr, !b.gndClamp.empty(), false},
      {supplyNode(use.model, b.vPowerClamp, "vpc"), "pc", nullptr, !b.powerClamp.empty(), true},
  };
  for (const Part& part : parts) {
    if (!part.present) continue;
    out.put('B');
    out.put(part.name);
    out.put(p);
    out.put(' ');
    out.put(die);
    out.put(' ');
    out.put(part.ref);
    out.put(" I=");
    if (part.scale != nullptr) {
      out.put("v(");
      out.put(part.scale);
      out.put(p);
      out.put(")*");
    }
    out.put(fn);
    out.put('_');
    out.put(part.name);
    out.put('(');
    out.put(part.refFirst ? voltage(part.ref, die) : voltage(die, part.ref));
    out.put(")\n");
  }
  if (b.cComp > 0.0) {
    out.put("Cc");
    out.put(p);
    out.put(' ');
    out.put(die);
    out.put(" 0 ");
    putShortest(out, b.cComp);
    out.put('\n');
  }
  const std::string port = std::to_string(use.pin + 1);
  if (use.c > 0.0) {
    out.put("Cpkg" + p + " " + port + " 0 ");
    putShortest(out, use.c);
    out.put('\n');
  }
  if (die == port) return;
  const std::string mid = use.r > 0.0 && use.l > 0.0 ? "pk" + p : (use.r > 0.0 ? port : die);
  if (use.r > 0.0) {
    out.put("Rpkg" + p + " " + die + " " + mid + " ");
    putShortest(out, use.r);
    out.put('\n');
  }
  if (use.l > 0.0) {
    out.put("Lpkg" + p + " " + mid + " " + port + " ");
    putShortest(out, use.l);
    out.put('\n');
  }
}

void putPinComment(TextSink& out, const IbisPinUse& use, const IbisDrive& drive) {
  out.put("* pin ");
  out.putInt(use.pin);
  out.put(": IBIS model ");
  out.put(drive.models[use.model].name);
  if (!use.ibisPin.empty()) {
    out.put(", [Pin] ");
    out.put(use.ibisPin);
    out.put(" (");
    out.put(use.signal);
    out.put(") with its package");
  } else {
    out.put(" at the die");
  }
  out.put('\n');
}

// Writes "V<name><p> <name><p> 0 PWL(...)" of a coefficient's points.
void writeCoefficient(TextSink& out, std::string_view name, int pin,
                      const std::vector<std::pair<double, double>>& points, std::size_t wrap) {
  out.put('V');
  putNode(out, name, pin);
  out.put(' ');
  putNode(out, name, pin);
  out.put(" 0 ");
  PointList list(out, wrap);
  double last = -1.0;
  for (const auto& [t, k] : points) {
    // An edge's course has points picoseconds apart: its times are written
    // to 1e-13 s, strictly increasing as written, as the simulator needs.
    const double steps = std::round(t * kCourseSteps);
    if (steps <= last) continue;
    last = steps;
    char text[kTimeTextSize];
    list.add(std::string_view(text, formatFixed(t, kCourseDecimals, text)), k);
  }
  list.close();
  out.put('\n');
}

// "<a><p> <b><p> ..." over the pins `pins`, for each of `names`.
void putEach(TextSink& out, const std::vector<int>& pins,
             std::initializer_list<const char*> names) {
  bool first = true;
  for (int p : pins) {
    for (const char* name : names) {
      if (!first) out.put(' ');
      first = false;
      out.put(name);
      out.putInt(p);
    }
  }
}

// A model's phase bridges for the Ku and the Kd of its pins `pins`: a
// dac_bridge has one rise and one fall time, and Kd rises on the falling
// edge.
void writePhaseBridges(TextSink& out, const ibis::Switching& s, const std::string& fn,
                       const std::vector<int>& pins) {
  const double durations[][2] = {{usable(s.kuRise).duration(), usable(s.kuFall).duration()},
                                 {usable(s.kdFall).duration(), usable(s.kdRise).duration()}};
  for (const char* c : {"ku", "kd"}) {
    const std::string d = std::string("d") + c;
    const std::string ph = std::string("ph") + c;
    out.put("A" + fn + c + " [");
    putEach(out, pins, {d.c_str()});
    out.put("] [");
    putEach(out, pins, {ph.c_str()});
    out.put("] " + fn + "_ph" + c + "\n.model " + fn + "_ph" + c +
            " dac_bridge(out_low=0 out_high=1 t_rise=");
    const double* duration = durations[c[1] == 'u' ? 0 : 1];
    putShortest(out, duration[0]);
    out.put(" t_fall=");
    putShortest(out, duration[1]);
    out.put(")\n");
  }
}

}  // namespace

const IbisPinUse* IbisDrive::find(int pin) const {
  for (const IbisPinUse& u : pins) {
    if (u.pin == pin) return &u;
  }
  return nullptr;
}

const IbisPinUse* ibisPin(const DriverSettings& settings, int pin) {
  return settings.ibis ? settings.ibis->find(pin) : nullptr;
}

void ibisTargets(const Recording& recording, const DriverSettings& settings, int pin,
                 TextSink* console, std::vector<Target>& ku, std::vector<Target>& kd) {
  // The changes that go back in time are reported as for any pin.
  WrittenSamples warnings(
      samplesOf(recording.cursor(pin)), [](std::int32_t v) { return static_cast<double>(v); }, pin,
      console);
  for (WrittenSample s; warnings.next(s);) {
  }
  DriveChangeCursor changes(recording.cursor(pin), enableCursor(recording, settings, pin),
                            pinRelease(settings, pin));
  ku.clear();
  kd.clear();
  for (DriveChange c{}; changes.next(c);) {
    const bool up = c.drives && c.value != 0;
    const bool down = c.drives && c.value == 0;
    if (ku.empty() || ku.back().on != up) ku.push_back({c.time, up});
    if (kd.empty() || kd.back().on != down) kd.push_back({c.time, down});
  }
}

std::vector<std::pair<double, double>> coefficientPoints(const std::vector<Target>& targets,
                                                         const ibis::Course& upCourse,
                                                         const ibis::Course& downCourse) {
  std::vector<std::pair<double, double>> points;
  if (targets.empty()) return points;
  const ibis::Course up = usable(upCourse);
  const ibis::Course down = usable(downCourse);
  const ibis::Course* course = nullptr;  // the running course, none at rest
  double start = 0.0, offset = 0.0;
  double rest = targets.front().on ? up.k.back() : down.k.back();
  std::size_t next = 0;  // the running course's next point
  auto value = [&](double t) {
    if (course == nullptr) return rest;
    const double tau = t - start;
    const double d = course->duration();
    return course->at(tau) + (tau < d ? offset * (1.0 - tau / d) : 0.0);
  };
  points.emplace_back(0.0, rest);
  for (std::size_t i = 1; i < targets.size(); ++i) {
    const double t = targets[i].time;
    // The running course's points before this change.
    while (course != nullptr && next < course->t.size() && start + course->t[next] < t) {
      points.emplace_back(start + course->t[next], value(start + course->t[next]));
      ++next;
    }
    const double reached = value(t);
    if (points.back().first < t) points.emplace_back(t, reached);
    course = targets[i].on ? &up : &down;
    start = t;
    offset = reached - course->k.front();
    next = 1;
  }
  while (course != nullptr && next < course->t.size()) {
    points.emplace_back(start + course->t[next], value(start + course->t[next]));
    ++next;
  }
  for (auto& point : points) point.second = std::round(point.second * 1e6) / 1e6 + 0.0;
  return points;
}

void writeIbisModels(TextSink& out, const IbisDrive& drive, bool events) {
  out.put("* Pins driven by IBIS models of file ");
  out.put(drive.path);
  out.put(", component ");
  out.put(drive.component);
  out.put(", corner ");
  out.put(cornerName(drive.corner));
  out.put('\n');
  for (std::size_t k = 0; k < drive.models.size(); ++k) {
    const IbisModelUse& m = drive.models[k];
    const ibis::Buffer& b = m.buffer;
    const std::string fn = prefix(k);
    out.put("* " + fn + ": model " + m.name + " (" + m.typeText + "), edges from " +
            m.switching.method + ", C_comp ");
    putShortest(out, b.cComp);
    out.put('\n');
    if (!b.pullup.empty()) putSupply(out, k, b.vPullup, "vpu");
    if (!b.pulldown.empty()) putSupply(out, k, b.vPulldown, "vpd");
    if (!b.gndClamp.empty()) putSupply(out, k, b.vGndClamp, "vgc");
    if (!b.powerClamp.empty()) putSupply(out, k, b.vPowerClamp, "vpc");
    const std::pair<const ibis::Curve*, const char*> curves[] = {
        {&b.pullup, "_pu"}, {&b.pulldown, "_pd"}, {&b.gndClamp, "_gc"}, {&b.powerClamp, "_pc"}};
    for (const auto& [curve, suffix] : curves) {
      if (!curve->empty()) putFunction(out, fn + suffix, curve->v, curve->i, kFlatBeyond);
    }
    if (!events) continue;
    const ibis::Switching& s = m.switching;
    putPhaseFunction(out, fn + "_kuup", s.kuRise, true);
    putPhaseFunction(out, fn + "_kudn", s.kuFall, false);
    putPhaseFunction(out, fn + "_kdup", s.kdFall, true);
    putPhaseFunction(out, fn + "_kddn", s.kdRise, false);
  }
}

void writeIbisPwlPin(TextSink& out, const IbisPinUse& use, const IbisDrive& drive,
                     const std::vector<Target>& ku, const std::vector<Target>& kd,
                     std::size_t wrap) {
  const ibis::Switching& s = drive.models[use.model].switching;
  putPinComment(out, use, drive);
  writeCoefficient(out, "ku", use.pin, coefficientPoints(ku, s.kuRise, s.kuFall), wrap);
  writeCoefficient(out, "kd", use.pin, coefficientPoints(kd, s.kdFall, s.kdRise), wrap);
  writeBuffer(out, use, drive);
}

void writeIbisEventPin(TextSink& out, const IbisPinUse& use, const IbisDrive& drive) {
  putPinComment(out, use, drive);
  const std::string fn = prefix(use.model);
  const std::string p = std::to_string(use.pin);
  for (const char* k : {"ku", "kd"}) {
    const std::string dir = std::string("u") + k + p;
    const std::string phase = std::string("ph") + k + p;
    out.put(std::string("B") + k + p + " " + k + p + " 0 V=v(" + dir + ")*" + fn + "_" + k +
            "up(v(" + phase + "))+(1-v(" + dir + "))*" + fn + "_" + k + "dn(v(" + phase + "))\n");
  }
  writeBuffer(out, use, drive);
}

void writeIbisBridges(TextSink& out, const IbisDrive& drive, const std::vector<int>& pins) {
  if (pins.empty()) return;
  // The direction nodes follow the targets within a picosecond: while one
  // moves, its coefficient mixes the rising and the falling course.
  out.put("Aibisdir [");
  putEach(out, pins, {"dku", "dkd"});
  out.put("] [");
  putEach(out, pins, {"uku", "ukd"});
  out.put("] ibisdir\n.model ibisdir dac_bridge(out_low=0 out_high=1 t_rise=1e-12 t_fall=1e-12)\n");
  for (std::size_t k = 0; k < drive.models.size(); ++k) {
    std::vector<int> used;
    for (int pin : pins) {
      if (drive.find(pin)->model == k) used.push_back(pin);
    }
    if (!used.empty()) writePhaseBridges(out, drive.models[k].switching, prefix(k), used);
  }
}

}  // namespace tracedrive
