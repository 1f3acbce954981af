// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <string_view>

#include "capture/channels.h"
#include "io/text_sink.h"

namespace tracedrive {

/// The load the test bench puts on every pin node: a resistor and a
/// capacitor to ground.
struct BenchLoad {
  double resistance = 300.0;  ///< ohms
  double capacitance = 1e-8;  ///< farads
};

/// Writes the instance of the driver subcircuit `subcircuit` of `pins` pins,
/// `load` on each of its pins and the fixed load on its power-sense node;
/// placed before the subcircuit definition.
void writeTestBenchHead(TextSink& out, std::string_view subcircuit = "atmegadriver",
                        int pins = kDefaultPins, BenchLoad load = {});

/// The largest time step that keeps the corners of every edge of
/// `riseTime`: half the rise time. ngspice's steps can otherwise carry a
/// whole ramp, corners and all, inside one step.
double edgeMaxStep(double riseTime);

/// gnucap's largest time step (dtmax) for the bench: half the fastest time
/// constant a pin node can have, the bench's `load` (its resistance to
/// ground, its capacitance) seen through `outputResistance`, but no less
/// than half the rise time. Without the bound gnucap, after an edge, can
/// take a step of one and a half time constants and print a level far from
/// the node's.
double gnucapMaxStep(double riseTime, double outputResistance, BenchLoad load);

/// The most rows gnucap's printed table may hold: the 1 us step over the
/// default one-second analysis, about 16 bytes per column per row.
inline constexpr double kMostPrintedRows = 1e6;

/// The step at which gnucap's bench prints: a tenth of the rise time or of
/// the shortest pulse (`shortestPulse`, seconds between two changes of a
/// channel; infinity without one), whichever is longer, so that the table
/// resolves the fastest edge; never coarser than 1 us, and never so fine
/// that an analysis of `span` seconds prints more than kMostPrintedRows rows.
double gnucapPrintStep(double riseTime, double shortestPulse, double span);

/// The option line that keeps ngspice's event-driven edges on time. ngspice
/// drops an analog breakpoint that lies less than its minimum breakpoint
/// spacing (by default 1e-16 s with a 1 us step) after the last accepted
/// time point. When a time step ends a few rounding errors short of the time
/// at which a dac_bridge's input changes, the breakpoint the bridge asks for
/// there is dropped and its ramp starts only at the next time point, up to a
/// whole step late (278 ns in one case): on 1 000 random traces, 13 had an
/// edge start late, up to 0.74 V off on its load, with the default spacing,
/// and none with a spacing below the resolution of any time.
inline constexpr std::string_view kEventBreakOption = ".options minbreak=1e-30\n";

/// Writes the transient analysis and the end of the netlist; placed after the
/// subcircuit. The analysis stops at `stop` seconds, or at one second when
/// `stop` is 0; with `maxStep` above 0 no time step is longer than it. With
/// `xspiceDevices` the option line above comes first. The print step is
/// `printStep` seconds, or 1US when it is 0.
void writeTestBenchTail(TextSink& out, double stop = 0.0, double maxStep = 0.0,
                        bool xspiceDevices = false, double printStep = 0.0);

/// Writes gnucap's form of the tail: a print of the port nodes 1 to `ports`
/// and node 99 (over "+" continuation lines of at most `wrap` characters
/// when `wrap` is above 0), the digits that tell the printed rows apart,
/// the transient analysis in gnucap's order (start, stop, step) up to
/// `stop` seconds, or one second when `stop` is 0, printing every
/// `printStep` seconds (1 us when it is 0), with `maxStep` above 0 no time
/// step longer than it, and the end of the netlist.
void writeGnucapBenchTail(TextSink& out, double stop, int ports, std::size_t wrap,
                          double maxStep = 0.0, double printStep = 0.0);

}  // namespace tracedrive
