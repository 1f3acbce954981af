// SPDX-License-Identifier: MIT
// A Verilog design for the Icarus Verilog test. Pins 0 to 14 are nets
// (`wire`) driven by `assign` from a drive register, as a pad ring would be;
// pin 15 is not connected. Two registers carry pin-like names: Icarus
// declares them as `$var reg`, and they must not be taken for pins.
//
// Schedule (the time unit is 1 ns, the precision 1 ps):
//   pin p (d<p>id_...), p = 0..14   0 from the start, 1 from (p+1) us + p ps,
//                                   0 again from (p+20) us + 2p ps
//   app_stateid                     0, then 1 at 5 us, 2 at 15 us, 3 at 25 us,
//                                   0 at 35 us
//   d5id_led_q (reg)                1 from 2.5 us to 3.5 us
//   d15id_spare (reg)               1 from 4 us to 30 us
//   the run ends at 45 us.
`timescale 1ns/1ps
module icarus_pins;
  reg [14:0] drive = 15'd0;
  reg [3:0] state = 4'd0;
  reg d5id_led_q = 1'b0;
  reg d15id_spare = 1'b0;

  wire d0id_uart_rx, d1id_uart_tx, d2id_int0, d3id_pwm, d4id_gpio, d5id_led, d6id_gpio,
       d7id_gpio, d8id_gpio, d9id_gpio, d10id_cs, d11id_mosi, d12id_miso, d13id_sclk,
       d14id_adc0;
  wire [3:0] app_stateid;

  assign d0id_uart_rx = drive[0];
  assign d1id_uart_tx = drive[1];
  assign d2id_int0 = drive[2];
  assign d3id_pwm = drive[3];
  assign d4id_gpio = drive[4];
  assign d5id_led = drive[5];
  assign d6id_gpio = drive[6];
  assign d7id_gpio = drive[7];
  assign d8id_gpio = drive[8];
  assign d9id_gpio = drive[9];
  assign d10id_cs = drive[10];
  assign d11id_mosi = drive[11];
  assign d12id_miso = drive[12];
  assign d13id_sclk = drive[13];
  assign d14id_adc0 = drive[14];
  assign app_stateid = state;

  genvar p;
  generate
    for (p = 0; p < 15; p = p + 1) begin : window
      initial begin
        #(1000.0 * (p + 1) + 0.001 * p) drive[p] = 1'b1;
        #(19000.0 + 0.001 * p) drive[p] = 1'b0;
      end
    end
  endgenerate

  initial begin
    $dumpfile("icarus_pins.vcd");
    $dumpvars(0, icarus_pins);
  end

  initial begin
    #5000 state = 4'd1;
    #10000 state = 4'd2;
    #10000 state = 4'd3;
    #10000 state = 4'd0;
    #10000 $finish;
  end

  initial begin
    #2500 d5id_led_q = 1'b1;
    #1000 d5id_led_q = 1'b0;
  end

  initial begin
    #4000 d15id_spare = 1'b1;
    #26000 d15id_spare = 1'b0;
  end
endmodule
