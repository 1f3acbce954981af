// SPDX-License-Identifier: MIT
// A Verilog design for the Verilator test: sixteen registered output pins
// and the processor state, all following a cycle counter, plus internal
// registers that are traced but are not pins. Verilator gives out its
// identifier codes from "#" on, the pins first, so the pins get codes such
// as "#", "$" and "0", and a vector change reads "b00000101 5".
//
// Schedule, counted in rising clock edges (count is the number of edges so far):
//   pin p (d<p>id_...)  1 while p+1 <= count < p+20, 0 otherwise
//   app_stateid         0, 1 from count 5, 2 from 15, 3 from 25, 0 from 35
// The harness (verilator_pins_main.cpp) places the edges in time.
`timescale 1ps/1ps
module verilator_pins (
    output reg d0id_uart_rx, output reg d1id_uart_tx, output reg d2id_int0,
    output reg d3id_pwm, output reg d4id_gpio, output reg d5id_led, output reg d6id_gpio,
    output reg d7id_gpio, output reg d8id_gpio, output reg d9id_gpio, output reg d10id_cs,
    output reg d11id_mosi, output reg d12id_miso, output reg d13id_sclk,
    output reg d14id_adc0, output reg d15id_adc1,
    output [3:0] app_stateid,
    input clk
);
  reg [7:0] count = 8'd0;
  reg [7:0] shift = 8'h5a;
  reg [31:0] cycles = 32'd0;

  // Which pins are high once `n` edges have passed.
  function automatic [15:0] windows(input [7:0] n);
    integer p;
    for (p = 0; p < 16; p = p + 1) windows[p] = n >= 8'(p + 1) && n < 8'(p + 20);
  endfunction

  initial begin
    {d15id_adc1, d14id_adc0, d13id_sclk, d12id_miso, d11id_mosi, d10id_cs, d9id_gpio,
     d8id_gpio, d7id_gpio, d6id_gpio, d5id_led, d4id_gpio, d3id_pwm, d2id_int0,
     d1id_uart_tx, d0id_uart_rx} = 16'h0000;
  end

  always @(posedge clk) begin
    count <= count + 8'd1;
    shift <= {shift[6:0], shift[7] ^ shift[5]};
    cycles <= cycles + 32'd3;
    {d15id_adc1, d14id_adc0, d13id_sclk, d12id_miso, d11id_mosi, d10id_cs, d9id_gpio,
     d8id_gpio, d7id_gpio, d6id_gpio, d5id_led, d4id_gpio, d3id_pwm, d2id_int0,
     d1id_uart_tx, d0id_uart_rx} <= windows(count + 8'd1);
  end

  assign app_stateid = count < 8'd5 ? 4'd0 : count < 8'd15 ? 4'd1 : count < 8'd25 ? 4'd2 :
                       count < 8'd35 ? 4'd3 : 4'd0;
endmodule
