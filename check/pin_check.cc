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
  advance();
  // The first level holds from the first row, whenever the trace gives it.
  nextWindow_ = havePending_ ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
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
  if (!windowOpen_ || expect_ == Expect::kNone) return;
  if (phase_ == Phase::kWaiting) fail(FailureKind::kMissed, changeTime_);
  // What the node reached by the end of the stretch.
  if (expect_ == Expect::kHigh) {
    result_.highMin = std::min(result_.highMin, endVolts);
  } else {
    result_.lowMax = std::max(result_.lowMax, endVolts);
  }
}

void PinCheck::openWindows(double time, double volts) {
  while (havePending_ && (opened_ == 0 || time >= pending_.time - settings_.rise)) {
    const ExpectedChange c = pending_;
    // A repeated level is no change: its window goes on.
    if (opened_ == 0 || c.expect != expect_) {
      // The node's voltage where the window opens, on the line between the rows.
      double start = c.time - settings_.rise;
      double endVolts = volts;
      if (havePrev_ && time > prevTime_ && start > prevTime_)
        endVolts = prevVolts_ + (volts - prevVolts_) * (start - prevTime_) / (time - prevTime_);
      closeWindow(endVolts);
      counted_ = opened_ > 0 && c.expect != Expect::kNone;
      if (counted_) ++result_.changes;
      expect_ = c.expect;
      changeTime_ = c.time;
      phase_ = Phase::kWaiting;
      windowOpen_ = true;
    }
    ++opened_;
    advance();
  }
  nextWindow_ = havePending_ ? pending_.time - settings_.rise : std::numeric_limits<double>::infinity();
}

double PinCheck::crossing(double threshold, double time, double volts) const {
  if (!havePrev_ || volts == prevVolts_) return time;
  double t = prevTime_ + (threshold - prevVolts_) * (time - prevTime_) / (volts - prevVolts_);
  return std::clamp(t, prevTime_, time);
}

// The pin has come into the expected band at `time`: the delay from the
// change is measured to the crossing, when the previous row was outside.
void PinCheck::arrive(bool high, double threshold, double time, double volts) {
  bool wasOut = havePrev_ && (high ? prevVolts_ < threshold : prevVolts_ > threshold);
  double at = wasOut ? crossing(threshold, time, volts) : time;
  double delay = at - changeTime_;
  phase_ = Phase::kIn;
  if (!counted_) return;
  double& worst = high ? result_.riseMax : result_.fallMax;
  if (delay > worst) {
    worst = delay;
    (high ? result_.riseMaxAt : result_.fallMaxAt) = changeTime_;
  }
  if (delay > settings_.maxDelay) fail(FailureKind::kLate, delay);
}

void PinCheck::follow(double time, double volts) {
  bool high = expect_ == Expect::kHigh;
  double threshold = high ? settings_.vih : settings_.vil;
  bool inBand = high ? volts >= threshold : volts <= threshold;
  switch (phase_) {
    case Phase::kWaiting:
      if (inBand) arrive(high, threshold, time, volts);
      break;
    case Phase::kIn:
      if (!inBand) {
        fail(FailureKind::kGlitch, crossing(threshold, time, volts));
        phase_ = Phase::kOut;
      }
      break;
    case Phase::kOut:
      if (inBand) phase_ = Phase::kIn;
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

void writeReport(TextSink& out, std::span<const PinResult> pins, double maxDelay) {
  std::size_t failing = 0;
  for (const PinResult& p : pins) {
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
    if (p.failed()) ++failing;
  }
  if (failing == 0) {
    out.put("PASS, ");
    out.putUnsigned(pins.size());
    out.put(pins.size() == 1 ? " pin followed the trace\n" : " pins followed the trace\n");
    return;
  }
  out.put("FAIL, ");
  out.putUnsigned(failing);
  out.put(" of ");
  out.putUnsigned(pins.size());
  out.put(pins.size() == 1 ? " pin did not follow the trace\n" : " pins did not follow the trace\n");
  for (const PinResult& p : pins) {
    for (const Failure& f : p.failures) {
      out.put("pin ");
      out.putInt(p.pin);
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
  }
}

}  // namespace tracedrive
