// SPDX-License-Identifier: MIT
#pragma once

#include <limits>

namespace tracedrive {

// The part [from, to] of a trace that a run converts, in the trace's own
// seconds; the netlist shows it moved to start at 0.
struct TimeSlice {
  double from = 0.0;                                   ///< seconds; 0 is the trace's start
  double to = std::numeric_limits<double>::infinity();  ///< seconds; infinity is the trace's end
  bool given = false;  ///< --from or --to was on the command line

  /// True when the whole trace is converted as it is.
  bool whole() const { return !given; }
  /// True when changes at `time` (trace seconds) lie past the slice.
  bool past(double time) const { return time > to; }
};

}  // namespace tracedrive
