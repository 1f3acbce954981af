// SPDX-License-Identifier: MIT
#pragma once

#include "capture/channels.h"
#include "io/text_sink.h"

namespace tracedrive {

/// Writes the instance of the driver subcircuit with `pins` pins and the
/// fixed loads on its pins and its power-sense node; placed before the
/// subcircuit definition.
void writeTestBenchHead(TextSink& out, int pins = kDefaultPins);

/// Writes the transient analysis and the end of the netlist; placed after the
/// subcircuit. The analysis stops at `stop` seconds, or at one second when
/// `stop` is 0. With `xspiceDevices` a control block first gives trtol back
/// its default, which ngspice lowers for circuits with XSPICE devices.
void writeTestBenchTail(TextSink& out, double stop = 0.0, bool xspiceDevices = false);

}  // namespace tracedrive
