#pragma once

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

/// The data files that the netlist form needs beside `outputPath`, in the
/// order writeDriver() takes their sinks; none for the PWL form.
std::vector<std::string> dataFilePaths(const DriverSettings& settings, std::string_view outputPath);

/// Writes the atmegadriver subcircuit for `table` to `out` (inside the test
/// bench when settings.testBench is set) and prints one sample count line
/// per pin, and a warning for each change that goes back in time, on `console`.
void writeDriver(TextSink& out, const ChannelTable& table, const DriverSettings& settings,
                 TextSink& console);

}  // namespace tracedrive
