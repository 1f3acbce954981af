// SPDX-License-Identifier: MIT
// Harness for verilator_pins.v: runs 45 clock cycles and writes
// verilator_pins.vcd in the current folder at 1 ps, or verilator_pins.fst
// when Verilator builds it with --trace-fst.
//
// The clock is low at time 0 and toggles every kHalf picoseconds, so rising
// edge n (n = 1, 2, ...) comes at (2n - 1) * kHalf ps. The values are dumped
// at time 0 and after every toggle. kHalf is odd so that no time is round.

#include <cstdint>

#include "Vverilator_pins.h"
#include "verilated.h"
#if VM_TRACE_FST
#include "verilated_fst_c.h"
using Trace = VerilatedFstC;
constexpr const char* kTraceFile = "verilator_pins.fst";
#else
#include "verilated_vcd_c.h"
using Trace = VerilatedVcdC;
constexpr const char* kTraceFile = "verilator_pins.vcd";
#endif

int main(int argc, char** argv) {
  constexpr std::uint64_t kHalf = 500003;
  constexpr int kCycles = 45;

  VerilatedContext context;
  context.commandArgs(argc, argv);
  context.traceEverOn(true);
  Vverilator_pins top(&context);
  Trace trace;
  top.trace(&trace, 99);
  trace.open(kTraceFile);

  top.clk = 0;
  top.eval();
  trace.dump(0);
  for (int i = 1; i <= 2 * kCycles; ++i) {
    top.clk = i % 2;
    top.eval();
    trace.dump(i * kHalf);
  }
  trace.close();
  top.final();
  return 0;
}
