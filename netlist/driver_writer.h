// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "capture/channel_table.h"
#include "io/text_sink.h"
#include "netlist/data_file.h"
#include "netlist/driver_settings.h"

namespace tracedrive {

/// The data files that the netlist form needs beside `outputPath`, in the
/// order writeDriver() takes them; none for the PWL form. The event form
/// always has both, named after the output without its extension:
/// `out/blink.cir` gives `out/blink.pins.dsrc` and `out/blink.power.dsrc`
/// (a file whose channels have no samples holds only its header), because
/// they are opened before the trace is read.
std::vector<std::string> dataFilePaths(const DriverSettings& settings, std::string_view outputPath);

/// The name by which the netlist refers to the data file at `path`: its
/// absolute path, which ngspice finds whatever folder it is started from and
/// whichever netlist includes the subcircuit; the file name alone when that
/// path has capitals, which ngspice would read in lower case.
std::string dataFileReference(std::string_view path);

/// False when `reference` holds a quote or a control byte (a line end), which
/// would end the quoted name early and put text of its own into the netlist.
bool referenceFitsNetlist(std::string_view reference);

/// False, after an error line on `console`, when a pin's level (its value
/// times the output high level) is beyond the range of a double: the
/// netlist would hold "inf".
bool levelsFit(const ChannelTable& table, const DriverSettings& settings, TextSink& console);

/// Writes the driver subcircuit (settings.subcircuit) for `table` to `out`
/// (inside the test bench when settings.testBench is set) and prints one
/// sample count line per pin, and a warning for each change that goes back
/// in time, on `console`. `traceEnd` is the trace's last time stamp (for an
/// analysis that stops with the trace); `dataFiles` are the files of dataFilePaths(), in
/// its order (without them the event form's data is dropped).
void writeDriver(TextSink& out, const ChannelTable& table, const DriverSettings& settings,
                 TextSink& console, double traceEnd = 0.0,
                 const std::vector<DataFile>& dataFiles = {});

}  // namespace tracedrive
