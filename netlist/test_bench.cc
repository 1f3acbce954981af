// SPDX-License-Identifier: MIT
/*
 * The test bench around the driver subcircuit: one instance wired to nodes 1
 * to the pin count (16 unless told otherwise) and to the power-sense node 99,
 * a load on every pin node (300 ohm and 10 nF unless told otherwise), a
 * 100 ohm load on node 99, and a transient analysis of one second (or up to
 * a given stop time) with a print step of 1 us unless told otherwise:
 *
 *   .TRAN 1US <stop>            the simulator chooses its steps
 *   .TRAN 1US <stop> 0 <tmax>   no step longer than tmax
 *
 * gnucap's tail prints the port nodes and node 99 at every print step, with
 * enough digits that rows a nanosecond apart in a second keep their times
 * apart (gnucap's default five digits print 0.001608 for 1.608001 ms):
 *
 *   .print tran v(1) v(2) ... v(16) v(99)
 *   .options numdgt=10
 *   .tran 0 1 1u trace alltime              start, stop, print step
 *   .tran 0 1 1u dtmax=<tmax> trace alltime no step longer than tmax
 *   .END
 *
 * "trace alltime" prints a row at every step gnucap takes as well: the
 * corners of every ramp are steps, so the table holds them, as a raw file
 * does, and a straight line between two rows never cuts across a ramp (at
 * a 200 ns print step a 10 ns edge into a light load would otherwise read
 * as a 200 ns ramp, and a node leaving its band before the next change).
 */
#include "netlist/test_bench.h"

#include <algorithm>

namespace tracedrive {

namespace {

// The step both benches printed at before it could be chosen.
constexpr double kOldPrintStep = 1e-6;

// A print step as written on an analysis line: today's "1u"/"1US" for the
// old step, else the shortest form.
void putPrintStep(TextSink& out, double step, std::string_view oldText) {
  if (step == 0 || step == kOldPrintStep) {
    out.put(oldText);
  } else {
    putGeneral(out, step);
  }
}

}  // namespace

double edgeMaxStep(double riseTime) { return riseTime / 2; }

double gnucapMaxStep(double riseTime, double outputResistance, BenchLoad load) {
  const double parallel = outputResistance * load.resistance / (outputResistance + load.resistance);
  return std::max(parallel * load.capacitance / 2, edgeMaxStep(riseTime));
}

double gnucapPrintStep(double riseTime, double shortestPulse, double span) {
  double step = std::max(riseTime, shortestPulse) / 10;
  step = std::min(step, kOldPrintStep);
  return std::max(step, span / kMostPrintedRows);
}

void writeTestBenchHead(TextSink& out, std::string_view subcircuit, int pins, BenchLoad load) {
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
    out.putFixed(load.resistance, 6);
    out.put("\nCcld");
    out.putInt(n);
    out.put(' ');
    out.putInt(n);
    out.put(" 0 ");
    // The default capacitor keeps the text it was always written with.
    if (load.capacitance == 1e-8) {
      out.put("0.00000001");
    } else {
      putGeneral(out, load.capacitance);
    }
    out.put('\n');
  }
  out.put("* TESTING..\nRrld99 99 0 ");
  out.putFixed(100.0, 6);
  out.put('\n');
}

void writeTestBenchTail(TextSink& out, double stop, double maxStep, bool xspiceDevices,
                        double printStep) {
  out.put("*TESTING...\n");
  if (xspiceDevices) out.put(kEventBreakOption);
  out.put(".TRAN ");
  putPrintStep(out, printStep, "1US");
  out.put(' ');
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

void writeGnucapBenchTail(TextSink& out, double stop, int ports, std::size_t wrap, double maxStep,
                          double printStep) {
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
  out.put("\n.options numdgt=10\n.tran 0 ");
  if (stop > 0) {
    putGeneral(out, stop);
  } else {
    out.put('1');
  }
  out.put(' ');
  putPrintStep(out, printStep, "1u");
  if (maxStep > 0) {
    out.put(" dtmax=");
    putGeneral(out, maxStep);
  }
  out.put(" trace alltime\n.END\n");
}

}  // namespace tracedrive
