// SPDX-License-Identifier: MIT
/*
 * The test bench around the driver subcircuit: one instance wired to nodes 1
 * to 16 and to the power-sense node 99, a 300 ohm and 10 nF load on every pin
 * node, a 100 ohm load on node 99, and a transient analysis of one second
 * (or up to a given stop time) with a print step of 1 us:
 *
 *   .TRAN 1US <stop>            the simulator chooses its steps
 *   .TRAN 1US <stop> 0 <tmax>   no step longer than tmax
 */
#include "netlist/test_bench.h"

#include "capture/channel_table.h"

namespace tracedrive {

void writeTestBenchHead(TextSink& out) {
  out.put("Xatsmega ");
  for (int n = 1; n <= kPinCount; ++n) {
    out.put(' ');
    out.putInt(n);
    out.put(' ');
  }
  out.put(" 99 0 atmegadriver\n");
  for (int n = 1; n <= kPinCount; ++n) {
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

void writeTestBenchTail(TextSink& out, double stop, double maxStep) {
  out.put("*TESTING...\n.TRAN 1US ");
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

}  // namespace tracedrive
