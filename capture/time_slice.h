// SPDX-License-Identifier: MIT
#pragma once

#include <limits>
#include <vector>

#include "capture/sample_store.h"

namespace tracedrive {

// The part [from, to] of a trace that a run converts, in the trace's own
// seconds; the netlist shows it moved to start at 0.
struct TimeSlice {
  double from = 0.0;                                    ///< seconds; 0 is the trace's start
  double to = std::numeric_limits<double>::infinity();  ///< seconds; infinity is the trace's end
  bool given = false;                                   ///< --from or --to was on the command line

  /// True when the whole trace is converted as it is.
  bool whole() const { return !given; }
  /// True when changes at `time` (trace seconds) lie past the slice.
  bool past(double time) const { return time > to; }
  /// Where a slice of a trace whose last time stamp is `traceEnd` ends:
  /// `to`, or the trace's end when it ends first, but never before `from`.
  double end(double traceEnd) const {
    const double end = traceEnd < to ? traceEnd : to;
    return end > from ? end : from;
  }
};

// Turns the changes of a trace into the samples of a slice: a change at
// or before `from` only sets the level its channel starts the slice with;
// the first later change first writes that level at time 0; every change
// in (from, to] is moved by -from; later ones are dropped. A channel whose
// last change lies before `from` gets its level at 0 when the read ends.
class SliceWindow {
 public:
  /// A window of `slice` over `channels` channels.
  SliceWindow(TimeSlice slice, int channels)
      : slice_(slice), held_(static_cast<std::size_t>(channels)) {}

  /// Passes the samples of a change `s` of channel `c` to `append(c, sample)`.
  template <class Append>
  void offer(int c, Sample s, Append&& append) {
    if (slice_.whole()) {
      append(c, s);
      return;
    }
    Held& h = held_[static_cast<std::size_t>(c)];
    if (s.time <= slice_.from) {
      h.sample = s;
      h.sample.time = 0.0;
      h.pending = true;
      return;
    }
    if (slice_.past(s.time)) return;
    if (h.pending) {
      append(c, h.sample);
      h.pending = false;
    }
    s.time -= slice_.from;
    append(c, s);
  }

  /// The slice the window keeps.
  const TimeSlice& slice() const { return slice_; }

  /// Passes every level still held back to `append`, in channel order.
  template <class Append>
  void finish(Append&& append) {
    for (std::size_t c = 0; c < held_.size(); ++c) {
      if (!held_[c].pending) continue;
      append(static_cast<int>(c), held_[c].sample);
      held_[c].pending = false;
    }
  }

 private:
  struct Held {
    Sample sample{0.0, 0};
    bool pending = false;
  };
  TimeSlice slice_;
  std::vector<Held> held_;
};

}  // namespace tracedrive
