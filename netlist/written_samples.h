// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <string_view>

#include "capture/channel_table.h"
#include "io/text_sink.h"
#include "netlist/driver_settings.h"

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

/// How a sample's value becomes a level.
enum class LevelOf {
  kValue,  ///< the value itself (the event form's 0 and 1)
  kPin,    ///< pinLevel(): value times the output high level
  kState,  ///< stateLevel(): the power-sense level
};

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
  /// The samples of `channel`, their levels made as `levelOf` says; the
  /// warnings go to `console`, or nowhere when it is null.
  WrittenSamples(const ChannelTable& table, int channel, LevelOf levelOf,
                 const DriverSettings& settings, TextSink* console);
  /// Stores the next written time in `out`; false after the last.
  bool next(WrittenSample& out);

 private:
  double levelOf(std::int32_t value) const;

  SampleCursor cursor_;
  int channel_;
  LevelOf levelOf_;
  const DriverSettings& settings_;
  TextSink* console_;
  bool pending_ = false;   ///< next_ holds the first sample of the next written time
  bool ended_ = false;     ///< the cursor has no more samples
  double nextTime_ = 0.0;  ///< the held sample: its time, written time and level
  std::size_t nextSize_ = 0;
  double nextLevel_ = 0.0;
  char nextText_[kTimeTextSize];
  char text_[kTimeTextSize];
};

}  // namespace tracedrive
