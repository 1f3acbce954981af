// SPDX-License-Identifier: MIT
/*
 * The test bench around the driver subcircuit: one instance wired to nodes 1
 * to the pin count (16 unless told otherwise) and to the power-sense node 99,
 * a 300 ohm and 10 nF load on every pin node, a 100 ohm load on node 99, and
 * a transient analysis of one second (or up to a given stop time) with a
 * print step of 1 us:
 *
 *   .TRAN 1US <stop>            the simulator chooses its steps
 *   .TRAN 1US <stop> 0 <tmax>   no step longer than tmax
 *
 * gnucap's tail prints the port nodes and node 99 at every step:
 *
 *   .print tran v(1) v(2) ... v(16) v(99)
 *   .tran 0 1 1u                start, stop, step
 *   .tran 0 1 1u dtmax=<tmax>   no step longer than tmax
 *   .END
 */
#include "netlist/test_bench.h"

namespace tracedrive {

void writeTestBenchHead(TextSink& out, std::string_view subcircuit, int pins) {
  out.put("Xatsmega ");
  for (int n = 1; n <= pins; ++n) {
    out.put(' ');
    out.putInt(n);
    out.put(' ');
  }
  out.put(" 99 0 ");
  out.put(subcircuit);
  out.put('\n');
  for (int n = 1; n <= pins; ++n) {
    out.put("* TESTING..\nRrld");
    out.putInt(n);
    out.put(' ');
    out.putInt(n);
    out.put(" 0 ");
    out.putFixed(300.0, 6);
    out.put("\nCcld");
    out.putInt(n);
    out.put(' ');
    out.putInt(n);
    out.put(" 0 0.00000001\n");
  }
  out.put("* TESTING..\nRrld99 99 0 ");
  out.putFixed(100.0, 6);
  out.put('\n');
}

void writeTestBenchTail(TextSink& out, double stop, double maxStep, bool xspiceDevices) {
  out.put("*TESTING...\n");
  if (xspiceDevices) out.put(kEventBreakOption);
  out.put(".TRAN 1US ");
  if (stop > 0) {
    putGeneral(out, stop);
  } else {
    out.put("1S");
  }
  if (maxStep > 0) {
    out.put(" 0 ");
    putGeneral(out, maxStep);
  }
  out.put("\n.END\n");
}

void writeGnucapBenchTail(TextSink& out, double stop, int ports, std::size_t wrap,
                          double maxStep) {
  out.put("*TESTING...\n.print tran");
  std::size_t column = 11;
  auto node = [&](int n) {
    const std::size_t size = n < 10 ? 4 : (n < 100 ? 5 : 6);
    if (wrap > 0 && column + 1 + size > wrap) {
      out.put("\n+");
      column = 1;
    }
    out.put(" v(");
    out.putInt(n);
    out.put(')');
    column += 1 + size;
  };
  for (int n = 1; n <= ports; ++n) node(n);
  node(99);
  out.put("\n.tran 0 ");
  if (stop > 0) {
    putGeneral(out, stop);
  } else {
    out.put('1');
  }
  out.put(" 1u");
  if (maxStep > 0) {
    out.put(" dtmax=");
    putGeneral(out, maxStep);
  }
  out.put("\n.END\n");
}

}  // namespace tracedrive
