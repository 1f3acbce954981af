// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "capture/recording.h"
#include "capture/sample_store.h"
#include "io/text_sink.h"
#include "netlist/driver_settings.h"
#include "netlist/written_samples.h"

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

/// How pin `pin` lets go under `settings`.
PinRelease pinRelease(const DriverSettings& settings, int pin);

/// Seconds over which a switch's enable ramps, ending at the pin's change:
/// one written time step, so that the switch, which closes where the enable
/// rises through 0.6 V and opens where it falls through 0.4 V, flips 40 ps
/// before the change, while the level keeps its own rise time.
inline constexpr double kEnableRamp = kShortestRiseTime;

/// `settings` with the enable's ramp for its rise time, for writing an enable.
DriverSettings enableSettings(const DriverSettings& settings);

/// The switch model that every switched pin names.
inline constexpr std::string_view kSwitchModel = "pinswitch";

/// Writes the model of the switch in series with the output resistance of
/// every pin that lets go: closed (1 mOhm) above 0.6 V on its enable node,
/// open (settings.offResistance) below 0.4 V.
void writeSwitchModel(TextSink& out, const DriverSettings& settings);

/// Writes the output resistor Rr<p> from the source node p + 100 to port p + 1.
void writeOutputResistor(TextSink& out, int pin, const DriverSettings& settings);

/// Writes the switch S<p> from sw<p> to port p + 1 under enable node en<p>,
/// and the output resistor Rr<p> from the source node p + 100 to sw<p>.
void writeSwitchedResistor(TextSink& out, int pin, const DriverSettings& settings);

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

/// The samples of the enable channel of `pin` in `recording`, when
/// settings.enabled names it and the recording has enable channels.
std::optional<SampleCursor> enableCursor(const Recording& recording, const DriverSettings& settings,
                                         int pin);

/// A pin's state from `time` on: the level `value` it drives, and whether it drives.
struct DriveChange {
  double time;
  std::int32_t value;  ///< the pin's own level (its first one before it has any)
  bool drives;
};

/// The pin's level and drive state at every time either changes, in time
/// order, from time 0 on: the levels of `level` (`z` samples left out), and
/// the drive state of DriveCursor.
std::vector<DriveChange> driveChanges(const SampleCursor& level,
                                      const std::optional<SampleCursor>& enable,
                                      PinRelease release);

/// True when the pin `release` describes, with samples `level` and enable
/// samples `enable`, lets go at some time (and so needs a switch).
bool letsGo(const SampleCursor& level, const std::optional<SampleCursor>& enable,
            PinRelease release);

}  // namespace tracedrive
