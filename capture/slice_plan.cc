// SPDX-License-Identifier: MIT
/*
 * The slices of a split trace, and cutting them out of one recording.
 *
 *   share k:    [S(k-1), S(k)]          S(0) = 0, S(K) = the trace's end
 *   its slice:  [max(0, S(k-1) - warm-up), S(k)]
 *
 * Equal shares put S(k) at k x end / K; fixed shares at k x every, the last
 * one ending with the trace. A slice's netlist is what a run with
 * --from=<its start> --to=<its share's end> writes: the cutter feeds each
 * channel's samples through that slice's window, starting from the last
 * sample at or before the slice's start (which alone sets the level it
 * starts with) and stopping at the first sample past its end (where such a
 * run's reading stops).
 */
#include "capture/slice_plan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tracedrive {

namespace {

std::string seconds(double t) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", t);
  return text;
}

}  // namespace

std::optional<std::vector<SliceShare>> planSlices(const SplitRequest& request, double traceEnd,
                                                  std::string& fault) {
  if (!(traceEnd > 0.0)) {
    fault = "it ends at 0 s: there is nothing to split";
    return std::nullopt;
  }
  int count = request.count;
  if (count == 0) {
    const double shares = std::ceil(traceEnd / request.every);
    if (shares > kMostSlices) {
      fault = "--split-every=" + seconds(request.every) + " would make " + seconds(shares) +
              " slices of its " + seconds(traceEnd) + " s, more than " +
              std::to_string(kMostSlices);
      return std::nullopt;
    }
    count = std::max(1, static_cast<int>(shares));
  }
  // Each boundary is worked out once, so that a share ends exactly where
  // the next one begins.
  std::vector<double> bounds(static_cast<std::size_t>(count) + 1);
  for (int k = 0; k < count; ++k) {
    bounds[static_cast<std::size_t>(k)] =
        request.count > 0 ? traceEnd * k / count : std::min(traceEnd, request.every * k);
  }
  bounds.back() = traceEnd;
  std::vector<SliceShare> slices;
  for (int k = 0; k < count; ++k) {
    const double from = bounds[static_cast<std::size_t>(k)];
    const double to = bounds[static_cast<std::size_t>(k) + 1];
    slices.push_back(SliceShare{k + 1, from, to, std::max(0.0, from - request.warmup)});
  }
  return slices;
}

SliceCutter::SliceCutter(const Recording& whole) : whole_(whole) {
  for (int c = 0; c < whole.channelCount(); ++c) {
    Channel ch{.after = whole.cursor(c)};
    ch.hasAhead = ch.after.next(ch.ahead);
    channels_.push_back(std::move(ch));
  }
}

void SliceCutter::cut(const TimeSlice& slice, Recording& out) {
  out.keepSlice(slice);
  for (std::size_t i = 0; i < channels_.size(); ++i) {
    Channel& ch = channels_[i];
    const int c = static_cast<int>(i);
    // The samples at or before this start need not be walked again: later
    // starts are no earlier.
    while (ch.hasAhead && ch.ahead.time <= slice.from) {
      ch.last = ch.ahead;
      ch.hasLast = true;
      ch.hasAhead = ch.after.next(ch.ahead);
    }
    if (ch.hasLast) out.append(c, ch.last);
    if (!ch.hasAhead) continue;
    out.append(c, ch.ahead);
    if (slice.past(ch.ahead.time)) continue;
    SampleCursor walk = ch.after;
    for (Sample s; walk.next(s);) {
      out.append(c, s);
      if (slice.past(s.time)) break;
    }
  }
  out.setEnd(whole_.end());
}

}  // namespace tracedrive
