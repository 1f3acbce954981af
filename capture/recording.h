// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <vector>

#include "capture/channels.h"
#include "capture/sample_store.h"

namespace tracedrive {

// What a read of a trace leaves for the writers: every change recorded on
// each channel, in file order, and the time at which the trace ends.
class Recording {
 public:
  /// An empty recording of the channels of `layout`, its samples kept within `limits`.
  explicit Recording(ChannelLayout layout = {}, SampleLimits limits = {});

  /// How the channels are numbered.
  const ChannelLayout& layout() const { return layout_; }
  /// How many pins there are.
  int pins() const { return layout_.pins; }
  /// The processor state's channel.
  int stateChannel() const { return layout_.state(); }
  /// How many channels there are in all.
  int channelCount() const { return layout_.count(); }

  /// Appends `s` to channel `c`.
  void append(int c, const Sample& s) { samples_.append(c, s); }
  /// How many samples channel `c` holds.
  std::uint64_t sampleCount(int c) const { return samples_.count(c); }
  /// A cursor over the samples of channel `c`, from the first.
  SampleCursor cursor(int c) const { return samples_.cursor(c); }
  /// The samples of channel `c` in file order, read back whole (for tests).
  std::vector<Sample> samples(int c) const;
  /// Where the samples are kept; failed() when some could not be kept.
  const SampleStore& store() const { return samples_; }

  /// The time of the trace's last time stamp, in seconds (0 before a read ends).
  double end() const { return end_; }
  /// Sets the time the trace ends at.
  void setEnd(double seconds) { end_ = seconds; }

 private:
  ChannelLayout layout_;
  SampleStore samples_;
  double end_ = 0.0;
};

}  // namespace tracedrive
