// SPDX-License-Identifier: MIT
/*
 * When a pin drives and when it lets go. A pin's own samples give its level
 * and, under --z=float, the stretches where it is `z`; its enable channel's
 * samples say where it may drive; an open-drain pin drives only its 0s.
 * The converter writes the state worked out here as the control of a switch
 * in series with the pin's output resistance; the check reads it to know
 * what the board should make of the pin at each time.
 */
#include "capture/drive_rules.h"

#include <algorithm>
#include <utility>

namespace tracedrive {

PinRelease ReleaseRules::pin(int pin) const {
  const std::uint64_t bit = std::uint64_t{1} << pin;
  PinRelease r;
  r.floatOnZ = floatOnZ;
  r.openDrain = (openDrain & bit) != 0;
  r.enabled = (enabled & bit) != 0;
  r.activeLow = (enabledLow & bit) != 0;
  return r;
}

bool LevelCursor::next(Sample& s) {
  if (done_) return false;
  for (Sample in; level_.next(in);) {
    if (in.z) continue;
    if (openDrain_) {
      done_ = true;
      s = {in.time, 0};
    } else {
      s = in;
    }
    return true;
  }
  done_ = true;
  return false;
}

DriveCursor::DriveCursor(SampleCursor level, std::optional<SampleCursor> enable, PinRelease release)
    : release_(release) {
  if (!release.floatOnZ) {
    // Without --z=float the first level is driven from time 0.
    SampleCursor peek = level;
    for (Sample s; peek.next(s);) {
      if (s.z) continue;
      first_ = s.value == 0 ? Level::kLow : Level::kHigh;
      break;
    }
  }
  level_.cursor = std::move(level);
  if (release.enabled) enable_.cursor = std::move(enable);
  level_.load();
  enable_.load();
}

bool DriveCursor::drives() const {
  Level level = levelState_;
  if (level == Level::kNone || level == Level::kUndriven) {
    if (release_.floatOnZ) return false;
    level = first_;
  }
  if (level == Level::kNone) return false;
  if (release_.openDrain && level == Level::kHigh) return false;
  if (release_.enabled) {
    return enableValue_ && *enableValue_ == (release_.activeLow ? 0 : 1);
  }
  return true;
}

bool DriveCursor::advance() {
  double t = 0.0;
  if (level_.pending && enable_.pending) {
    t = std::min(level_.head.time, enable_.head.time);
  } else if (level_.pending) {
    t = level_.head.time;
  } else if (enable_.pending) {
    t = enable_.head.time;
  } else {
    return false;
  }
  now_ = std::max(t, now_);
  t = now_;
  while (level_.pending && level_.head.time <= t) {
    const Sample& s = level_.head;
    if (!s.z) {
      levelState_ = s.value == 0 ? Level::kLow : Level::kHigh;
    } else if (release_.floatOnZ) {
      levelState_ = Level::kUndriven;
    }
    level_.load();
  }
  while (enable_.pending && enable_.head.time <= t) {
    const Sample& s = enable_.head;
    enableValue_ = s.z ? std::nullopt : std::optional<std::int32_t>(s.value);
    enable_.load();
  }
  return true;
}

bool DriveCursor::next(Sample& s) {
  if (!started_) {
    started_ = true;
    // The state at time 0 takes every change at time 0.
    if ((level_.pending && level_.head.time <= 0.0) ||
        (enable_.pending && enable_.head.time <= 0.0)) {
      advance();
    }
    emitted_ = drives() ? 1 : 0;
    s = {0.0, emitted_};
    return true;
  }
  while (advance()) {
    const int d = drives() ? 1 : 0;
    if (d == emitted_) continue;
    emitted_ = d;
    s = {now_, d};
    return true;
  }
  return false;
}

std::optional<SampleCursor> enableCursor(const Recording& recording, std::uint64_t enabledPins,
                                         int pin) {
  const ChannelLayout& layout = recording.layout();
  if (!layout.enables || pin < 0 || pin >= layout.pins) return std::nullopt;
  if (!(enabledPins & (std::uint64_t{1} << pin))) return std::nullopt;
  return recording.cursor(layout.enable(pin));
}

DriveChangeCursor::DriveChangeCursor(const SampleCursor& level,
                                     const std::optional<SampleCursor>& enable, PinRelease release)
    : levels_(level, false), drive_(level, enable, release) {}

bool DriveChangeCursor::step(DriveChange& c) {
  if (!started_) {
    started_ = true;
    haveLevel_ = levels_.next(level_);
    haveDrive_ = drive_.next(driveHead_);
    // A pin without a level has no state to follow.
    if (!haveLevel_) haveDrive_ = false;
    value_ = level_.value;  // the first level until the first level's time
  }
  if (!haveLevel_ && !haveDrive_) return false;
  const bool levelFirst = haveLevel_ && (!haveDrive_ || level_.time <= driveHead_.time);
  const double t = std::max(lastTime_, levelFirst ? level_.time : driveHead_.time);
  while (haveLevel_ && level_.time <= t) {
    value_ = level_.value;
    haveLevel_ = levels_.next(level_);
  }
  while (haveDrive_ && driveHead_.time <= t) {
    drives_ = driveHead_.value != 0;
    haveDrive_ = drive_.next(driveHead_);
  }
  lastTime_ = t;
  c = DriveChange{t, value_, drives_};
  return true;
}

bool DriveChangeCursor::next(DriveChange& c) {
  if (!havePending_ && !step(pending_)) return false;
  c = pending_;
  // Changes at one time are one change: the state after all of them.
  for (DriveChange n{}; step(n);) {
    if (n.time != c.time) {
      pending_ = n;
      havePending_ = true;
      return true;
    }
    c = n;
  }
  havePending_ = false;
  return true;
}

bool letsGo(const SampleCursor& level, const std::optional<SampleCursor>& enable,
            PinRelease release) {
  if (release.alwaysDrives()) return false;
  DriveCursor drive(level, enable, release);
  for (Sample s; drive.next(s);) {
    if (s.value == 0) return true;
  }
  return false;
}

}  // namespace tracedrive
