// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "capture/recording.h"
#include "capture/time_slice.h"

namespace tracedrive {

/// The fewest and the most slices a trace is split into.
inline constexpr int kFewestSlices = 2;
inline constexpr int kMostSlices = 4096;
/// The warm-up before each share unless another is asked for: the loads of
/// a board settle within a few time constants of a few microseconds.
inline constexpr double kDefaultWarmup = 20e-6;

// How a trace is split: into `count` equal shares of its span, or into
// shares of `every` seconds; each slice starts `warmup` before its share.
struct SplitRequest {
  int count = 0;       ///< equal shares; 0 when `every` sets them
  double every = 0.0;  ///< seconds per share; 0 when `count` sets them
  double warmup = kDefaultWarmup;
  /// True when the trace is split at all.
  bool given() const { return count > 0 || every > 0.0; }
};

// One slice of a split trace, in the trace's own seconds: its share
// [shareFrom, shareTo] and the warm-up before it from warmupFrom (clipped
// at 0). Its netlist is the trace from warmupFrom to shareTo.
struct SliceShare {
  int index;  ///< 1 to the number of slices
  double shareFrom;
  double shareTo;
  double warmupFrom;
  /// The part of the trace its netlist holds.
  TimeSlice slice() const { return TimeSlice{warmupFrom, shareTo, true}; }
};

/// The slices of a trace whose last time stamp is `traceEnd` seconds: each
/// share ends where the next begins, the first begins at 0 and the last ends
/// at `traceEnd`. Nothing, with the refusal in `fault`, when the trace has no
/// span or --split-every would give more than kMostSlices.
std::optional<std::vector<SliceShare>> planSlices(const SplitRequest& request, double traceEnd,
                                                  std::string& fault);

// Cuts the slices of a split out of one recording of the whole trace, so
// that the trace is read once: each slice recording holds what a read with
// that slice kept (its channels' levels at its start, then its changes,
// moved to start at 0). Slices come in order of their starts; each walks
// only its own changes and the ones before it that no earlier slice passed.
class SliceCutter {
 public:
  /// A cutter over `whole`, which must outlive it and stay unchanged.
  explicit SliceCutter(const Recording& whole);

  /// Fills `out`, an empty recording of the same layout, with `slice`, whose
  /// start is not before the previous call's.
  void cut(const TimeSlice& slice, Recording& out);

 private:
  // A channel's samples split where the starts have reached: every sample
  // before `ahead` lies at or before the latest start, so of them only the
  // last can set a later slice's starting level.
  struct Channel {
    Sample last{0.0, 0};  ///< the last sample before `ahead`
    bool hasLast = false;
    Sample ahead{0.0, 0};  ///< the first sample not known to lie at or before the latest start
    bool hasAhead = false;
    SampleCursor after;  ///< the samples after `ahead`
  };
  const Recording& whole_;
  std::vector<Channel> channels_;
};

}  // namespace tracedrive
