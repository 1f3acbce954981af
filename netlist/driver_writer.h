// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/channel_table.h"
#include "io/text_sink.h"
#include "netlist/driver_settings.h"

namespace tracedrive {

/// Level of a pin sample: value times the output high level.
double pinLevel(std::int32_t value, const DriverSettings& settings);

/// Level of a state sample: its entry in the power levels, the last level
/// for a value beyond them or below 0.
double stateLevel(std::int32_t value, const DriverSettings& settings);

/// A data file of the netlist: where its bytes go and the name the netlist
/// reads it by; with `nameOnceWritten` set, that name is asked for once
/// every byte of the file is written (it may be made from them).
struct DataFile {
  TextSink* sink;
  std::string name;
  std::function<std::string()> nameOnceWritten = {};

  /// The name the netlist reads the file by.
  std::string reference() const { return nameOnceWritten ? nameOnceWritten() : name; }
};

/// Writes the atmegadriver subcircuit for `table` to `out` (inside the test
/// bench when settings.testBench is set) and prints one sample count line
/// per pin, and a warning for each change that goes back in time, on
/// `console`. `traceEnd` is the trace's last time stamp (for an analysis that
/// stops with the trace); `dataFiles` are the event form's pins and power
/// data files, in that order (without them its data is dropped).
void writeDriver(TextSink& out, const ChannelTable& table, const DriverSettings& settings,
                 TextSink& console, double traceEnd = 0.0,
                 const std::vector<DataFile>& dataFiles = {});

}  // namespace tracedrive
