#pragma once

#include "io/text_sink.h"

namespace tracedrive {

/// Writes the instance of the driver subcircuit and the fixed loads on its pins
/// and its power-sense node; placed before the subcircuit definition.
void writeTestBenchHead(TextSink& out);

/// Writes the transient analysis and the end of the netlist; placed after the subcircuit.
void writeTestBenchTail(TextSink& out);

}  // namespace tracedrive
