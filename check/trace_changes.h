// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>

#include "capture/drive_rules.h"
#include "capture/recording.h"
#include "capture/sample_store.h"
#include "check/pin_check.h"

namespace tracedrive {

// A pin's changes as the trace records them, read from the recording as
// the rows reach them and never held whole: its value times `vdd` is high
// at or above vih, low at or below vil, and has no expectation between,
// nor where the pin has let go unless `pull` says what the board makes it
// there.
class TraceChanges final : public ChangeSource {
 public:
  /// The changes of pin `pin` of `recording`, which lets go as `release`
  /// says, under the enable samples `enable` (when release.enabled); the
  /// recording must outlive it.
  TraceChanges(const Recording& recording, int pin, PinRelease release,
               const std::optional<SampleCursor>& enable, double vdd, const CheckSettings& settings,
               Pull pull);
  bool next(ExpectedChange& c) override;
  /// How many stretches read so far the pin let go with no expectation.
  std::uint64_t unchecked() const { return unchecked_; }

 private:
  Expect expect(std::int32_t value) const;

  SampleCursor cursor_;
  std::optional<DriveChangeCursor> drive_;  ///< set when the pin lets go at some time
  double vdd_;
  double vil_;
  double vih_;
  Pull pull_;
  std::optional<Expect> last_;  ///< the expectation a released pin's last change gave
  bool released_ = false;       ///< the last change let the pin go
  std::uint64_t unchecked_ = 0;
};

}  // namespace tracedrive
