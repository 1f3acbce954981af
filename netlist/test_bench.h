// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <string_view>

#include "capture/channels.h"
#include "io/text_sink.h"

namespace tracedrive {

/// Writes the instance of the driver subcircuit `subcircuit` of `pins` pins
/// and the fixed loads on its pins and its power-sense node; placed before
/// the subcircuit definition.
void writeTestBenchHead(TextSink& out, std::string_view subcircuit = "atmegadriver",
                        int pins = kDefaultPins);

/// Writes the transient analysis and the end of the netlist; placed after the
/// subcircuit. The analysis stops at `stop` seconds, or at one second when
/// `stop` is 0; with `maxStep` above 0 no time step is longer than it.
void writeTestBenchTail(TextSink& out, double stop = 0.0, double maxStep = 0.0);

/// Writes gnucap's form of the tail: a print of the port nodes 1 to `ports`
/// and node 99 (over "+" continuation lines of at most `wrap` characters
/// when `wrap` is above 0), the transient analysis in gnucap's order (start,
/// stop, step) up to `stop` seconds, or one second when `stop` is 0, with
/// `maxStep` above 0 no time step longer than it, and the end of the netlist.
void writeGnucapBenchTail(TextSink& out, double stop, int ports, std::size_t wrap,
                          double maxStep = 0.0);

}  // namespace tracedrive
