// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "io/text_sink.h"

namespace tracedrive {

// Writes simulated nodes as a VCD trace: each node as a `real` voltage and
// as its logic reading (0 at or below vil, 1 at or above vih, x between), so
// that a waveform viewer shows the board's answer beside the original trace.
class ResultVcd {
 public:
  /// A writer into `out` with the thresholds of the logic reading.
  ResultVcd(TextSink& out, double vil, double vih);

  /// Writes the header for nodes called `names` (the logic variables; the
  /// voltages are called NAME_volts).
  void begin(const std::vector<std::string>& names);
  /// Writes the nodes' voltages `volts` (one per name, in order) at `time`
  /// seconds, later than the last row's; only what changed is written.
  void row(double time, std::span<const double> volts);

 private:
  void putCode(std::size_t index);

  TextSink& out_;
  double vil_;
  double vih_;
  bool first_ = true;
  std::uint64_t lastStamp_ = 0;
  std::vector<double> volts_;
  std::vector<char> logic_;
};

}  // namespace tracedrive
