// SPDX-License-Identifier: MIT
/*
 * The test bench around the driver subcircuit: one instance wired to nodes 1
 * to the pin count (16 unless told otherwise) and to the power-sense node 99, a 300 ohm and 10 nF load on every pin
 * node, a 100 ohm load on node 99, and a transient analysis of one second
 * (or up to a given stop time) in steps of at most 1 us.
 */
#include "netlist/test_bench.h"

#include "netlist/point_list.h"

namespace tracedrive {

void writeTestBenchHead(TextSink& out, int pins) {
  out.put("Xatsmega ");
  for (int n = 1; n <= pins; ++n) {
    out.put(' ');
    out.putInt(n);
    out.put(' ');
  }
  out.put(" 99 0 atmegadriver\n");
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

void writeTestBenchTail(TextSink& out, double stop, bool xspiceDevices) {
  out.put("*TESTING...\n");
  if (xspiceDevices) out.put(".control\nset xtrtol=7\n.endc\n");
  out.put(".TRAN 1US ");
  if (stop > 0) {
    putGeneral(out, stop);
  } else {
    out.put("1S");
  }
  out.put("\n.END\n");
}

}  // namespace tracedrive
