// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "capture/sample_store.h"
#include "io/text_sink.h"

namespace tracedrive {

/// Decimals of every time the netlist and its data files write.
inline constexpr int kTimeDecimals = 10;
/// Room for any time written with kTimeDecimals decimals.
inline constexpr std::size_t kTimeTextSize = 360;

/// Orders two times written with kTimeDecimals decimals as the numbers they show.
int compareWritten(std::string_view a, std::string_view b);

/// Reports a change of `channel` at `time` (as written) that comes before
/// the one before it, and is therefore left out.
void warnTimeGoingBack(TextSink& console, int channel, std::string_view time);

/// Samples in file order, one per call into `s`; false at the end.
using SampleSource = std::function<bool(Sample& s)>;

/// The level of a sample's value.
using LevelOfValue = std::function<double(std::int32_t value)>;

/// One written time of a channel: the samples whose times are written alike.
struct WrittenSample {
  double time;            ///< the first one's time
  std::string_view text;  ///< the time as written; valid until the next call
  double level;           ///< the last one's level
};

// One channel's samples as both netlist forms write them, read from its
// cursor one at a time. A simulator compares times as they are written
// (kTimeDecimals decimals): the samples at one written time are one, at the
// first one's time, and the later level wins; a sample whose written time
// comes before the one before it (time going back in a broken trace) is
// reported on the console and left out.
class WrittenSamples {
 public:
  /// The samples `next` gives, at the levels `level` makes of them; the
  /// warnings name `channel` and go to `console`, or nowhere when it is null.
  WrittenSamples(SampleSource next, LevelOfValue level, int channel, TextSink* console);
  /// Stores the next written time in `out`; false after the last.
  bool next(WrittenSample& out);

 private:
  SampleSource source_;
  LevelOfValue level_;
  int channel_;
  TextSink* console_;
  bool pending_ = false;   ///< the held sample is the first of the next written time
  bool ended_ = false;     ///< the source has no more samples
  double nextTime_ = 0.0;  ///< the held sample: its time, written time and level
  std::size_t nextSize_ = 0;
  double nextLevel_ = 0.0;
  char nextText_[kTimeTextSize];
  char text_[kTimeTextSize];
};

/// The samples of a cursor, as a SampleSource that owns it.
inline SampleSource samplesOf(SampleCursor cursor) {
  return [c = std::move(cursor)](Sample& s) mutable { return c.next(s); };
}

}  // namespace tracedrive
