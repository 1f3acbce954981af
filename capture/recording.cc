// SPDX-License-Identifier: MIT
/*
 * A recording: the samples of every channel of a run, kept by a sample store
 * (in memory up to its budget, then in spill files), and the trace's end.
 * A slice's changes pass through its SliceWindow on the way in.
 */
#include "capture/recording.h"

#include <utility>

namespace tracedrive {

Recording::Recording(ChannelLayout layout, SampleLimits limits)
    : layout_(layout), samples_(layout.count(), std::move(limits)) {}

void Recording::setEnd(double seconds) {
  if (!window_) {
    end_ = seconds;
    return;
  }
  window_->finish([this](int c, const Sample& kept) { samples_.append(c, kept); });
  end_ = window_->slice().end(seconds) - window_->slice().from;
}

std::vector<Sample> Recording::samples(int c) const {
  std::vector<Sample> all;
  all.reserve(sampleCount(c));
  SampleCursor cursor = samples_.cursor(c);
  for (Sample s; cursor.next(s);) all.push_back(s);
  return all;
}

}  // namespace tracedrive
