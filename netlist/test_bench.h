// SPDX-License-Identifier: MIT
#pragma once

#include "io/text_sink.h"

namespace tracedrive {

/// Writes the instance of the driver subcircuit and the fixed loads on its pins
/// and its power-sense node; placed before the subcircuit definition.
void writeTestBenchHead(TextSink& out);

/// Writes the transient analysis and the end of the netlist; placed after the
/// subcircuit. The analysis stops at `stop` seconds, or at one second when
/// `stop` is 0; with `maxStep` above 0 no time step is longer than it.
void writeTestBenchTail(TextSink& out, double stop = 0.0, double maxStep = 0.0);

}  // namespace tracedrive
