// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "io/text_sink.h"

namespace tracedrive {

/// What a pin is expected to show after a change of its trace.
enum class Expect : std::uint8_t {
  kLow,   ///< at or below vil
  kHigh,  ///< at or above vih
  kNone,  ///< anything: no expectation (a pin that let go)
};

/// One change of a pin's trace: from `time` on the node should show `expect`.
struct ExpectedChange {
  double time;
  Expect expect;
};

/// The thresholds and limits of a check.
struct CheckSettings {
  double vil = 0.96;  ///< volts: a node at or below it reads low
  double vih = 2.24;  ///< volts: a node at or above it reads high
  double rise =
      1e-8;  ///< seconds the source ramps before each change; a crossing on the ramp counts
  double maxDelay = std::numeric_limits<double>::infinity();  ///< seconds; a longer delay fails
};

/// What went wrong with one change.
enum class FailureKind : std::uint8_t {
  kMissed,  ///< the node did not cross before the next change or the end
  kGlitch,  ///< the node left its band again before the next change
  kLate,    ///< the node crossed later than the maximum delay
};

/// One failure of a pin, with its times.
struct Failure {
  FailureKind kind;
  bool rise;              ///< the change was to high
  double changeTime;      ///< seconds: when the trace changed
  double glitchTime = 0;  ///< seconds, kGlitch: when the node left the new level's band
  double delay = 0;       ///< seconds, kLate: the change's delay
};

/// What the check found for one pin.
struct PinResult {
  int pin = 0;
  std::uint64_t changes = 0;  ///< changes of level after the first, with an expectation
  double riseMax =
      -std::numeric_limits<double>::infinity();  ///< longest delay to high; -inf without one
  double riseMaxAt = 0.0;                        ///< the change that took it
  double fallMax =
      -std::numeric_limits<double>::infinity();  ///< longest delay to low; -inf without one
  double fallMaxAt = 0.0;
  std::uint64_t missed = 0;
  std::uint64_t glitches = 0;
  std::uint64_t late = 0;
  double highMin =
      std::numeric_limits<double>::infinity();  ///< lowest level a high stretch ended on
  double lowMax =
      -std::numeric_limits<double>::infinity();  ///< highest level a low stretch ended on
  std::vector<Failure> failures;                 ///< the first three
  std::uint64_t unchecked = 0;  ///< stretches where the pin let go with no expectation
  /// True when a change was missed or late or glitched.
  bool failed() const { return missed + glitches + late > 0; }
};

// Where a check takes a pin's changes from, one at a time, in time order:
// the trace's recording is read as the rows go by, never held whole.
class ChangeSource {
 public:
  virtual ~ChangeSource() = default;
  /// Stores the next change in `c`; false when there is none left.
  virtual bool next(ExpectedChange& c) = 0;
};

// Serves changes held elsewhere, in memory.
class ChangeList final : public ChangeSource {
 public:
  /// A source over `changes`, which must outlive it.
  explicit ChangeList(std::span<const ExpectedChange> changes) : changes_(changes) {}
  bool next(ExpectedChange& c) override {
    if (at_ == changes_.size()) return false;
    c = changes_[at_++];
    return true;
  }

 private:
  std::span<const ExpectedChange> changes_;
  std::size_t at_ = 0;
};

// Follows one node through a simulation's rows, in time order, against the
// changes its pin's trace makes. The node between two rows is the straight
// line between them. Changes at one time are one change, the last of them.
// Each change opens a window at its time less the rise time (where the
// source starts to ramp), or at the first row when that is later, which
// lasts until the next change's window opens, or the end: the node must
// cross the new level's threshold in it (the delay is from the change's
// time to the crossing) and stay in that level's band. A window that opens
// where the next one opens too shows nothing and is not followed. The first
// level is the pin's starting state: its window opens at the first row and
// has no delay, and it is no change.
class PinCheck {
 public:
  /// A check of pin `pin` against the changes of `changes` (in time order;
  /// the first is the level the pin starts with, not a change), which must
  /// outlive it and is read as the rows reach each change.
  PinCheck(int pin, ChangeSource& changes, const CheckSettings& settings);

  /// Takes the node's voltage `volts` at `time` (not earlier than the last row's).
  void row(double time, double volts);
  /// Closes the last window at the end of the rows; changes after it are missed.
  void finish();
  /// Also keeps every failure, up to `most` of them, in `every` (which must
  /// outlive the check), for a picture that marks them all; the result
  /// keeps the first three.
  void keepEveryFailure(std::vector<Failure>& every, std::size_t most) {
    every_ = &every;
    everyMost_ = most;
  }
  /// What was found; complete after finish().
  const PinResult& result() const { return result_; }

 private:
  enum class Phase : std::uint8_t { kWaiting, kIn, kOut };
  // Takes the next change from the source, the last of those at one time.
  void advance();
  // Opens the pending change's window where the node is at `volts`.
  void openWindow(double volts);
  void closeWindow(double endVolts);
  // Follows the node on the line from (t0, v0) to (t1, v1), inside the open window.
  void follow(double t0, double v0, double t1, double v1);
  void arrive(bool high, double at);
  void fail(FailureKind kind, double at);

  ChangeSource& changes_;
  CheckSettings settings_;
  ExpectedChange pending_{};    ///< the next change not yet opened
  ExpectedChange lookahead_{};  ///< the change after pending_, read to merge equal times
  PinResult result_;
  std::vector<Failure>* every_ = nullptr;  ///< where keepEveryFailure() keeps them
  std::size_t everyMost_ = 0;
  std::uint64_t opened_ = 0;  ///< changes taken from the source so far
  double changeTime_ = 0.0;
  double prevTime_ = 0.0;
  double prevVolts_ = 0.0;
  // The flags last, packed together.
  Expect expect_ = Expect::kNone;
  Phase phase_ = Phase::kWaiting;
  bool havePending_ = false;  ///< pending_ holds one
  bool haveLookahead_ = false;
  bool counted_ = false;  ///< the open window is a change, not the first level
  bool windowOpen_ = false;
  bool followed_ = false;  ///< the open window has been followed over some stretch
  bool havePrev_ = false;
};

/// Writes the report of `pins` (the checked pins, in order): a line per pin,
/// the verdict, then each failing pin's first three failures; `maxDelay` is
/// the limit that late changes went over.
void writeReport(TextSink& out, std::span<const PinResult> pins, double maxDelay);

/// Appends a time in seconds as "%.6f" does, with up to three more decimals
/// where they are not zero ("0.000512", "0.0006019"), and "s".
void putSeconds(TextSink& out, double seconds);

}  // namespace tracedrive
