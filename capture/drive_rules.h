// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>

#include "capture/recording.h"
#include "capture/sample_store.h"

namespace tracedrive {

/// How one pin lets go.
struct PinRelease {
  bool floatOnZ = false;   ///< a `z` lets go, and so does the time before the first level
  bool openDrain = false;  ///< a level other than 0 lets go; the level source stays at 0
  bool enabled = false;    ///< an enable channel decides too
  bool activeLow = false;  ///< the enable drives at 0 rather than at 1
  /// True when nothing here can let the pin go.
  bool alwaysDrives() const { return !floatOnZ && !openDrain && !enabled; }
};

/// What the board makes of a pin's line while the pin has let go.
enum class Pull : std::uint8_t {
  kNone,  ///< nothing known: the line may be anywhere
  kUp,    ///< a pull-up: the line rises to the high level
  kDown,  ///< a pull-down: the line falls to the low level
};

/// How every pin of a run lets go: bit p of each mask is pin p.
struct ReleaseRules {
  bool floatOnZ = false;         ///< a `z` lets every pin go (--z=float)
  std::uint64_t openDrain = 0;   ///< open-drain pins
  std::uint64_t enabled = 0;     ///< pins with an enable channel
  std::uint64_t enabledLow = 0;  ///< pins whose enable is active low
  /// How pin `pin` (0 to 63) lets go.
  PinRelease pin(int pin) const;
};

// The levels of a pin that may let go, in file order: the pin's samples
// without its `z` samples (the level source holds its level while the switch
// is open), and for an open-drain pin one sample of 0 at the first one's
// time, since such a pin only ever pulls low.
class LevelCursor {
 public:
  /// Levels of `level`, the pin's own samples.
  LevelCursor(SampleCursor level, bool openDrain)
      : level_(std::move(level)), openDrain_(openDrain) {}
  /// Stores the next level in `s`; false when there is none left.
  bool next(Sample& s);

 private:
  SampleCursor level_;
  bool openDrain_;
  bool done_ = false;
};

// Whether a pin drives, as changes in time order: the first at time 0 (the
// state after every change at time 0), then one per change of state, value 1
// while the pin drives and 0 while it lets go. A pin drives while it has a
// level (under floatOnZ: a level that is no `z`, and none before its first;
// otherwise its first level is driven from time 0), its enable is 1 (0 when
// active low; never while it is `x`, `z` or not yet defined), and, open
// drain, that level is 0. A change earlier than the one before it on its
// channel is left out, as the point lists leave it out.
class DriveCursor {
 public:
  /// Merges `level`, the pin's samples, with `enable`, its enable's samples when release.enabled.
  DriveCursor(SampleCursor level, std::optional<SampleCursor> enable, PinRelease release);
  /// Stores the next change in `s`; false when there is none left.
  bool next(Sample& s);

 private:
  bool drives() const;
  // Takes every change at the earliest pending time; false when none is left.
  bool advance();

  struct Input {
    std::optional<SampleCursor> cursor;
    Sample head{};
    bool pending = false;
    double last = 0.0;
    // Loads the next sample, leaving out any earlier than the one before it.
    void load() {
      while ((pending = cursor && cursor->next(head)) && head.time < last) {
      }
      if (pending) last = head.time;
    }
  };
  Input level_, enable_;
  PinRelease release_;
  bool started_ = false;
  double now_ = 0.0;
  // The pin's level state: none yet, a `z`, or a level (0 or other).
  enum class Level : std::uint8_t { kNone, kUndriven, kLow, kHigh } levelState_ = Level::kNone;
  Level first_ = Level::kNone;  // the first level that is no `z`, for a pin driven from time 0
  std::optional<std::int32_t> enableValue_;
  int emitted_ = -1;
};

/// The samples of the enable channel of `pin` in `recording`, when bit
/// `pin` of `enabledPins` is set and the recording has enable channels.
std::optional<SampleCursor> enableCursor(const Recording& recording, std::uint64_t enabledPins,
                                         int pin);

/// A pin's state from `time` on: the level `value` it drives, and whether it drives.
struct DriveChange {
  double time;
  std::int32_t value;  ///< the pin's own level (its first one before it has any)
  bool drives;
};

// The pin's level and drive state at every time either changes, in time
// order, from time 0 on: the levels of its samples (`z` samples left out),
// and the drive state of DriveCursor; one change per time. Read one at a
// time, so that nothing of the pin's history is held.
class DriveChangeCursor {
 public:
  /// Merges `level`, the pin's samples, with `enable`, its enable's samples when release.enabled.
  DriveChangeCursor(const SampleCursor& level, const std::optional<SampleCursor>& enable,
                    PinRelease release);
  /// Stores the next change in `c`; false when there is none left.
  bool next(DriveChange& c);

 private:
  // Takes every level and drive change up to the next time into `c`.
  bool step(DriveChange& c);

  LevelCursor levels_;
  DriveCursor drive_;
  Sample level_{};
  Sample driveHead_{};
  bool haveLevel_ = false;
  bool haveDrive_ = false;
  bool started_ = false;
  std::int32_t value_ = 0;
  bool drives_ = false;
  double lastTime_ = 0.0;
  DriveChange pending_{};
  bool havePending_ = false;
};

/// True when the pin `release` describes, with samples `level` and enable
/// samples `enable`, lets go at some time (and so needs a switch).
bool letsGo(const SampleCursor& level, const std::optional<SampleCursor>& enable,
            PinRelease release);

}  // namespace tracedrive
