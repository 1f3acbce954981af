// SPDX-License-Identifier: MIT
/*
 * The comparison of a simulated node with its pin's trace, and the report.
 *
 * The report has one line per checked pin:
 *
 *   pin 3: 24 changes, rise max 1.204us at 0.000512s, fall max 0.903us at
 *   0.000101s, 0 missed, 0 glitches, high >= 2.398V, low <= 0.002V
 *
 * (on one line): the changes of level, the longest delay to each level and
 * the change it followed ("rise max none" without one), the missed changes
 * and the glitches, and the lowest voltage a high stretch ended on and the
 * highest a low stretch ended on (what the node reached before the next
 * change). Then "PASS, N pins followed the trace" or "FAIL, F of N pins did
 * not follow the trace", and for each failing pin its first three failures:
 *
 *   pin 5: rise at 0.000100s missed
 *   pin 5: fall at 0.000350s glitched at 0.000351s
 *   pin 5: rise at 0.000600s took 2.512us, over 2.000us
 *
 * Last, for each pin that let go where nothing says what the board makes of
 * it, how many such stretches were not checked:
 *
 *   pin 5: 12 released stretches not checked
 */
#include "check/pin_check.h"

#include <algorithm>
#include <cmath>

namespace tracedrive {

namespace {

constexpr std::size_t kFailuresKept = 3;

}  // namespace

PinCheck::PinCheck(int pin, ChangeSource& changes, const CheckSettings& settings)
    : changes_(changes), settings_(settings) {
  result_.pin = pin;
  haveLookahead_ = changes_.next(lookahead_);
  advance();
}

void PinCheck::advance() {
  havePending_ = haveLookahead_;
  if (!havePending_) return;
  pending_ = lookahead_;
  // Changes at one time are one change: the state after the last of them.
  while ((haveLookahead_ = changes_.next(lookahead_)) && lookahead_.time <= pending_.time)
    pending_.expect = lookahead_.expect;
}

void PinCheck::fail(FailureKind kind, double at) {
  Failure failure{kind, expect_ == Expect::kHigh, changeTime_};
  switch (kind) {
    case FailureKind::kMissed:
      ++result_.missed;
      break;
    case FailureKind::kGlitch:
      ++result_.glitches;
      failure.glitchTime = at;
      break;
    case FailureKind::kLate:
      ++result_.late;
      failure.delay = at;
      break;
  }
  if (result_.failures.size() < kFailuresKept) result_.failures.push_back(failure);
  if (every_ != nullptr && every_->size() < everyMost_) every_->push_back(failure);
}

void PinCheck::closeWindow(double endVolts) {
  // A window that opened where the next one opens showed nothing.
  if (!windowOpen_ || !followed_ || expect_ == Expect::kNone) return;
  if (phase_ == Phase::kWaiting) fail(FailureKind::kMissed, changeTime_);
  // What the node reached by the end of the stretch.
  if (expect_ == Expect::kHigh) {
    result_.highMin = std::min(result_.highMin, endVolts);
  } else {
    result_.lowMax = std::max(result_.lowMax, endVolts);
  }
}

void PinCheck::openWindow(double volts) {
  const ExpectedChange c = pending_;
  // A repeated level is no change: its window goes on.
  if (opened_ == 0 || c.expect != expect_) {
    closeWindow(volts);
    counted_ = opened_ > 0 && c.expect != Expect::kNone;
    expect_ = c.expect;
    changeTime_ = c.time;
    phase_ = Phase::kWaiting;
    windowOpen_ = true;
    followed_ = false;
  }
  ++opened_;
  advance();
}

void PinCheck::row(double time, double volts) {
  if (!havePrev_) {
    // Every window that opens by the first row opens at it; the last holds.
    while (havePending_ && (opened_ == 0 || pending_.time - settings_.rise <= time))
      openWindow(volts);
    follow(time, volts, time, volts);
  } else {
    // The line from the last row to this one, parted where windows open.
    double t0 = prevTime_, v0 = prevVolts_;
    while (havePending_ && pending_.time - settings_.rise <= time) {
      const double at = std::max(pending_.time - settings_.rise, t0);
      const double v = time > t0 ? v0 + (volts - v0) * (at - t0) / (time - t0) : v0;
      follow(t0, v0, at, v);
      openWindow(v);
      t0 = at;
      v0 = v;
    }
    follow(t0, v0, time, volts);
  }
  prevTime_ = time;
  prevVolts_ = volts;
  havePrev_ = true;
}

// The node has come into the expected band at `at`: the delay is from the change.
void PinCheck::arrive(bool high, double at) {
  phase_ = Phase::kIn;
  if (!counted_) return;
  const double delay = at - changeTime_;
  double& worst = high ? result_.riseMax : result_.fallMax;
  if (delay > worst) {
    worst = delay;
    (high ? result_.riseMaxAt : result_.fallMaxAt) = changeTime_;
  }
  if (delay > settings_.maxDelay) fail(FailureKind::kLate, delay);
}

void PinCheck::follow(double t0, double v0, double t1, double v1) {
  if (!windowOpen_) return;
  if (!followed_) {
    followed_ = true;
    if (counted_) ++result_.changes;
  }
  if (expect_ == Expect::kNone) return;
  const bool high = expect_ == Expect::kHigh;
  const double threshold = high ? settings_.vih : settings_.vil;
  auto inBand = [&](double v) { return high ? v >= threshold : v <= threshold; };
  // Where the line from (t0, v0) to (t1, v1) meets the threshold.
  auto crossing = [&] {
    if (v1 == v0) return t1;
    return std::clamp(t0 + (threshold - v0) * (t1 - t0) / (v1 - v0), t0, t1);
  };
  switch (phase_) {
    case Phase::kWaiting:
      if (inBand(v0)) {
        arrive(high, t0);
        if (!inBand(v1)) {
          fail(FailureKind::kGlitch, crossing());
          phase_ = Phase::kOut;
        }
      } else if (inBand(v1)) {
        arrive(high, crossing());
      }
      break;
    case Phase::kIn:
      if (!inBand(v1)) {
        fail(FailureKind::kGlitch, crossing());
        phase_ = Phase::kOut;
      }
      break;
    case Phase::kOut:
      if (inBand(v1)) phase_ = Phase::kIn;
      break;
  }
}

void PinCheck::finish() {
  if (havePrev_) closeWindow(prevVolts_);
  windowOpen_ = false;
  // Changes the rows never reached were not followed either.
  for (; havePending_; ++opened_, advance()) {
    const ExpectedChange c = pending_;
    if (opened_ > 0 && c.expect == expect_) continue;
    expect_ = c.expect;
    changeTime_ = c.time;
    if (expect_ == Expect::kNone) continue;
    if (opened_ > 0) ++result_.changes;
    fail(FailureKind::kMissed, c.time);
  }
}

void putSeconds(TextSink& out, double seconds) {
  char buf[400];
  std::size_t n = formatFixed(seconds, 9, buf);
  // Keep six decimals, and the three after them only down to the last that is not zero.
  std::size_t keep = n - 3;
  for (std::size_t i = n; i > n - 3; --i) {
    if (buf[i - 1] != '0') {
      keep = i;
      break;
    }
  }
  out.put(std::string_view(buf, keep));
  out.put('s');
}

namespace {

void putMicros(TextSink& out, double seconds) {
  out.putFixed(seconds * 1e6, 3);
  out.put("us");
}

void putDelay(TextSink& out, std::string_view what, double delay, double at) {
  out.put(what);
  if (std::isinf(delay)) {
    out.put(" max none");
    return;
  }
  out.put(" max ");
  putMicros(out, delay);
  out.put(" at ");
  putSeconds(out, at);
}

void putLevel(TextSink& out, std::string_view what, double volts) {
  out.put(what);
  if (std::isinf(volts)) {
    out.put(" none");
    return;
  }
  out.put(what == "high" ? " >= " : " <= ");
  out.putFixed(volts, 3);
  out.put('V');
}

}  // namespace

namespace {

void putPinLine(TextSink& out, const PinResult& p) {
  out.put("pin ");
  out.putInt(p.pin);
  out.put(": ");
  out.putUnsigned(p.changes);
  out.put(p.changes == 1 ? " change, " : " changes, ");
  putDelay(out, "rise", p.riseMax, p.riseMaxAt);
  out.put(", ");
  putDelay(out, "fall", p.fallMax, p.fallMaxAt);
  out.put(", ");
  out.putUnsigned(p.missed);
  out.put(" missed, ");
  out.putUnsigned(p.glitches);
  out.put(p.glitches == 1 ? " glitch, " : " glitches, ");
  if (p.late > 0) {
    out.putUnsigned(p.late);
    out.put(" late, ");
  }
  putLevel(out, "high", p.highMin);
  out.put(", ");
  putLevel(out, "low", p.lowMax);
  out.put('\n');
}

void putFailure(TextSink& out, int pin, const Failure& f, double maxDelay) {
  out.put("pin ");
  out.putInt(pin);
  out.put(f.rise ? ": rise at " : ": fall at ");
  putSeconds(out, f.changeTime);
  switch (f.kind) {
    case FailureKind::kMissed:
      out.put(" missed\n");
      break;
    case FailureKind::kGlitch:
      out.put(" glitched at ");
      putSeconds(out, f.glitchTime);
      out.put('\n');
      break;
    case FailureKind::kLate:
      out.put(" took ");
      putMicros(out, f.delay);
      out.put(", over ");
      putMicros(out, maxDelay);
      out.put('\n');
      break;
  }
}

}  // namespace

void writeReport(TextSink& out, std::span<const PinResult> pins, double maxDelay) {
  std::size_t failing = 0;
  for (const PinResult& p : pins) {
    putPinLine(out, p);
    if (p.failed()) ++failing;
  }
  if (failing == 0) {
    out.put("PASS, ");
    out.putUnsigned(pins.size());
    out.put(pins.size() == 1 ? " pin followed the trace\n" : " pins followed the trace\n");
  } else {
    out.put("FAIL, ");
    out.putUnsigned(failing);
    out.put(" of ");
    out.putUnsigned(pins.size());
    out.put(pins.size() == 1 ? " pin did not follow the trace\n"
                             : " pins did not follow the trace\n");
    for (const PinResult& p : pins) {
      for (const Failure& f : p.failures) putFailure(out, p.pin, f, maxDelay);
    }
  }
  // What was not checked is said, never hidden.
  for (const PinResult& p : pins) {
    if (p.unchecked == 0) continue;
    out.put("pin ");
    out.putInt(p.pin);
    out.put(": ");
    out.putUnsigned(p.unchecked);
    out.put(p.unchecked == 1 ? " released stretch not checked\n"
                             : " released stretches not checked\n");
  }
}

}  // namespace tracedrive
