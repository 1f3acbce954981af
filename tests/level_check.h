// SPDX-License-Identifier: MIT
#pragma once

// Checks a simulated test bench against the levels the trace sets
// (tests/trace_levels.h): wherever a channel has held its value for
// kSettled and keeps it beyond the next rise time, a pin's load node must
// lie at kLoadShare of value × 3.2 V and node 99 at the state's power level.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/trace_levels.h"

namespace tracedrive::testing {

/// How many settled levels were checked, and how many of them were not 0 V.
struct LevelCount {
  int checked = 0;
  int high = 0;
};

/// Checks every row of `values` (one column per pin 0 … pins − 1, then node
/// 99) at `times` against `changes` (traceChanges(), times as the netlist
/// shows them) within `tolerance` volts; adds a failure per wrong level.
inline LevelCount expectSettledLevels(const std::vector<double>& times,
                                      const std::vector<std::vector<double>>& values,
                                      const std::vector<std::vector<Change>>& changes, int pins,
                                      double tolerance, const std::string& what) {
  LevelCount count;
  int failures = 0;
  for (std::size_t i = 0; i < times.size() && failures < 20; ++i) {
    const double t = times[i];
    for (int c = 0; c <= pins; ++c) {
      const Held h = heldAt(changes[static_cast<std::size_t>(c)], t);
      // A channel without a change has no source: its node stays at 0 V.
      // Node 99 has no capacitor, and every level holds from the start.
      const double settle = c == pins ? 0.0 : kSettled;
      if (h.held && h.since > 0.0 && t - h.since < settle) continue;
      if (h.next - 20e-9 <= t) continue;
      const double want = c == pins ? (h.held ? powerLevel(h.value) : 0.0)
                                    : kLoadShare * 3.2 * static_cast<double>(h.value);
      const double got = values[i][static_cast<std::size_t>(c)];
      if (std::fabs(got - want) > tolerance) {
        ADD_FAILURE() << what << ": channel " << c << " at " << t << " s is " << got
                      << " V, the trace sets " << want << " V";
        ++failures;
      }
      ++count.checked;
      count.high += want != 0.0;
    }
  }
  return count;
}

/// The changes of a slice [from, to] of `changes`, as the netlist shows
/// them: each channel's last change at or before `from` moved to 0, the
/// later ones up to `to` moved by −from.
inline std::vector<std::vector<Change>> sliceOf(const std::vector<std::vector<Change>>& changes,
                                                double from, double to) {
  std::vector<std::vector<Change>> sliced(changes.size());
  for (std::size_t c = 0; c < changes.size(); ++c) {
    for (const Change& k : changes[c]) {
      if (k.time > to) break;
      if (k.time <= from) {
        sliced[c].assign(1, {0.0, k.value});
      } else {
        sliced[c].push_back({k.time - from, k.value});
      }
    }
  }
  return sliced;
}

}  // namespace tracedrive::testing
