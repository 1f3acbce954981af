// SPDX-License-Identifier: MIT
// A Verilog design whose pins let go, for the tests of pins that let go.
//
//   d0id_bus   a tri-state pad, `assign d0id_bus = oe ? d : 1'bz`
//   portb      an 8-bit output register, and ddrb its data-direction
//   ddrb       register: bit 1 enables pin 1 (--pin 1=portb[1] --enable 1=ddrb[1])
//   d2id_sda   two open-drain lines as the design drives them: 0 pulls
//   d3id_scl   low, 1 lets go (--open-drain=2,3)
//
// Schedule in us (the time unit is 1 ns); the run ends at 140 us:
//   d0id_bus  z from the start, 1 at 20, 0 at 40, z at 60, 0 at 80, z at 100, 1 at 120
//   portb[1]  1 from the start, 0 at 50, 1 at 90
//   ddrb[1]   0 from the start, 1 at 30, 0 at 70, 1 at 110
//   d2id_sda  1 from the start, 0 at 20, 1 at 60, 0 at 100, 1 at 120
//   d3id_scl  1 from the start, 0 at 40, 1 at 80, 0 at 100, 1 at 120
`timescale 1ns/1ps
module icarus_letgo;
  reg oe = 1'b0;
  reg d = 1'b0;
  reg [7:0] portb = 8'h02;
  reg [7:0] ddrb = 8'h00;
  reg d2id_sda = 1'b1;
  reg d3id_scl = 1'b1;
  wire d0id_bus;

  assign d0id_bus = oe ? d : 1'bz;

  initial begin
    $dumpfile("icarus_letgo.vcd");
    $dumpvars(0, icarus_letgo);
  end

  initial begin
    #20000 oe = 1'b1; d = 1'b1;
    #20000 d = 1'b0;
    #20000 oe = 1'b0;
    #20000 oe = 1'b1; d = 1'b0;
    #20000 oe = 1'b0;
    #20000 oe = 1'b1; d = 1'b1;
    #20000 $finish;
  end

  initial begin
    #50000 portb[1] = 1'b0;
    #40000 portb[1] = 1'b1;
  end

  initial begin
    #30000 ddrb[1] = 1'b1;
    #40000 ddrb[1] = 1'b0;
    #40000 ddrb[1] = 1'b1;
  end

  initial begin
    #20000 d2id_sda = 1'b0;
    #40000 d2id_sda = 1'b1;
    #40000 d2id_sda = 1'b0;
    #20000 d2id_sda = 1'b1;
  end

  initial begin
    #40000 d3id_scl = 1'b0;
    #40000 d3id_scl = 1'b1;
    #20000 d3id_scl = 1'b0;
    #20000 d3id_scl = 1'b1;
  end
endmodule
