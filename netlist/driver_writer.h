// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>
#include <vector>

#include "capture/recording.h"
#include "io/text_sink.h"
#include "netlist/data_file.h"
#include "netlist/driver_settings.h"

namespace tracedrive {

/// The first line of every netlist writeDriver() writes: what tells a
/// folder's netlists of tracedrive from other files.
inline constexpr std::string_view kNetlistFirstLine =
    "* schema.cir -- Simple Atmega SPICE model, driven by SystemC output\n";

/// False, after an error line on `console`, when a pin's level (its value
/// times the output high level) is beyond the range of a double: the
/// netlist would hold "inf".
bool levelsFit(const Recording& recording, const DriverSettings& settings, TextSink& console);

/// Writes the driver subcircuit (settings.subcircuit) for `recording` to
/// `out` (inside the test bench when settings.testBench is set) and prints
/// one sample count line per pin, and a warning for each change that goes
/// back in time, on `console`. An analysis that stops with the trace stops
/// after the recording's end; `dataFiles` are the event form's pins and
/// power data files, in that order (without them its data is dropped).
void writeDriver(TextSink& out, const Recording& recording, const DriverSettings& settings,
                 TextSink& console, const std::vector<DataFile>& dataFiles = {});

}  // namespace tracedrive
