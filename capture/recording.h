// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "capture/channels.h"
#include "capture/sample_store.h"
#include "capture/time_slice.h"

namespace tracedrive {

// What a read of a trace leaves for the writers: every change recorded on
// each channel, in file order, and the time at which the trace ends; or,
// for a slice of the trace, the slice's samples and end, moved to start at 0.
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

  /// Keeps only the slice `slice` of what is appended from now on, as
  /// SliceWindow turns changes into samples; end() becomes the slice's end.
  void keepSlice(const TimeSlice& slice) { window_.emplace(slice, layout_.count()); }

  /// Appends a change `s` to channel `c` (for a slice, as SliceWindow passes it on).
  void append(int c, const Sample& s) {
    if (window_) {
      window_->offer(c, s, [this](int k, const Sample& kept) { samples_.append(k, kept); });
    } else {
      samples_.append(c, s);
    }
  }
  /// How many samples channel `c` holds.
  std::uint64_t sampleCount(int c) const { return samples_.count(c); }
  /// A cursor over the samples of channel `c`, from the first.
  SampleCursor cursor(int c) const { return samples_.cursor(c); }
  /// The samples of channel `c` in file order, read back whole (for tests).
  std::vector<Sample> samples(int c) const;
  /// Where the samples are kept; failed() when some could not be kept.
  const SampleStore& store() const { return samples_; }

  /// The time of the trace's last time stamp, in seconds (0 before a read
  /// ends); for a slice, where the slice ends less where it starts.
  double end() const { return end_; }
  /// Sets the time the trace ends at, once it is read: a slice then gets
  /// the levels it starts with that no later change wrote.
  void setEnd(double seconds);

 private:
  ChannelLayout layout_;
  SampleStore samples_;
  double end_ = 0.0;
  std::optional<SliceWindow> window_;
};

}  // namespace tracedrive
