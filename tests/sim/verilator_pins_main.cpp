// SPDX-License-Identifier: MIT
// Harness for verilator_pins.v: runs 45 clock cycles and writes
// verilator_pins.vcd in the current folder at 1 ps.
//
// The clock is low at time 0 and toggles every kHalf picoseconds, so rising
// edge n (n = 1, 2, ...) comes at (2n - 1) * kHalf ps. The values are dumped
// at time 0 and after every toggle. kHalf is odd so that no time is round.

#include <cstdint>

#include "Vverilator_pins.h"
#include "verilated.h"
#include "verilated_vcd_c.h"

int main(int argc, char** argv) {
  constexpr std::uint64_t kHalf = 500003;
  constexpr int kCycles = 45;

  VerilatedContext context;
  context.commandArgs(argc, argv);
  context.traceEverOn(true);
  Vverilator_pins top(&context);
  VerilatedVcdC trace;
  top.trace(&trace, 99);
  trace.open("verilator_pins.vcd");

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
