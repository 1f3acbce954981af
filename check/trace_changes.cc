// SPDX-License-Identifier: MIT
/*
 * What the check expects of a pin, from the trace. A pin that never lets
 * go is read sample by sample: each of its levels is an expectation. One
 * that does is read through the trace's drive rules, a change wherever its
 * level or its drive state changes. While it has let go its node is what
 * the board makes it: high with a pull-up, low with a pull-down, and
 * without either nothing is expected (and the stretch is counted, so that
 * the report says what it did not check); the change that drives it again
 * opens the next expectation.
 */
#include "check/trace_changes.h"

namespace tracedrive {

TraceChanges::TraceChanges(const Recording& recording, int pin, PinRelease release,
                           const std::optional<SampleCursor>& enable, double vdd,
                           const CheckSettings& settings, Pull pull)
    : cursor_(recording.cursor(pin)),
      vdd_(vdd),
      vil_(settings.vil),
      vih_(settings.vih),
      pull_(pull) {
  if (letsGo(recording.cursor(pin), enable, release))
    drive_.emplace(recording.cursor(pin), enable, release);
}

Expect TraceChanges::expect(std::int32_t value) const {
  const double level = static_cast<double>(value) * vdd_;
  return level >= vih_ ? Expect::kHigh : (level <= vil_ ? Expect::kLow : Expect::kNone);
}

bool TraceChanges::next(ExpectedChange& c) {
  if (!drive_) {
    Sample s{};
    if (!cursor_.next(s)) return false;
    c = ExpectedChange{s.time, expect(s.value)};
    return true;
  }
  // A released pin's changes that leave its expectation as it was are none.
  for (DriveChange d{}; drive_->next(d);) {
    if (!d.drives && !released_ && pull_ == Pull::kNone) ++unchecked_;
    released_ = !d.drives;
    Expect e = expect(d.value);
    if (!d.drives)
      e = pull_ == Pull::kUp ? Expect::kHigh
                             : (pull_ == Pull::kDown ? Expect::kLow : Expect::kNone);
    if (last_ && *last_ == e) continue;
    last_ = e;
    c = ExpectedChange{d.time, e};
    return true;
  }
  return false;
}

}  // namespace tracedrive
