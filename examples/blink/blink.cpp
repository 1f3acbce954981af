// SPDX-License-Identifier: MIT
// blink: the firmware of a small microcontroller board, as seen from its 16
// pins, written as a SystemC model that traces itself into blink.vcd.
//
// Over 1.6 ms the firmware wakes up, blinks its LED, runs a 5 kHz PWM whose
// duty cycle climbs from 10 % to 90 %, sends "Hi" on its UART at 115200 baud,
// reads a serial flash's manufacturer code over SPI, and goes back to sleep.
// The processor state app_stateid steps through sleep (0), idle (1), run (2)
// and active (3) and back.
//
// Pins (traced as d<N>id_<purpose>, the names tracedrive binds):
//   0 uart_rx   the other end's transmit line: idle high throughout
//   1 uart_tx   8N1 at 115200 baud (8681 ns a bit), "Hi" from 300 us
//   3 pwm       5 kHz, five periods from 200 us, duty 10/30/50/70/90 %
//   5 led       on at 100 us, toggling every 250 us until 1.5 ms
//  10 spi_cs    low from 600 us for a two-byte SPI burst (mode 0, 250 kHz)
//  11 spi_mosi  0x9F (read manufacturer code) then 0x00
//  12 spi_miso  the flash's answer, 0xEF in the second byte
//  13 spi_sclk
//   2, 4, 6 to 9, 14, 15 are unused and stay low.
// Also traced, as any model would be, and not pins: the 1 MHz timer clock,
// the 8-bit data bus carrying every peripheral register write, and the
// UART's busy flag.
//
// Build and run (examples/blink/regenerate does both):
//   g++ -std=c++17 -O1 blink.cpp -lsystemc -o blink && ./blink

#include <systemc.h>

#include <cstdint>

namespace {

enum Pin : int {
  kUartRx = 0,
  kUartTx = 1,
  kPwm = 3,
  kLed = 5,
  kSpiCs = 10,
  kSpiMosi = 11,
  kSpiMiso = 12,
  kSpiSclk = 13,
};

const char* const kPinNames[16] = {
    "d0id_uart_rx",   "d1id_uart_tx",   "d2id_unused",  "d3id_pwm",
    "d4id_unused",    "d5id_led",       "d6id_unused",  "d7id_unused",
    "d8id_unused",    "d9id_unused",    "d10id_spi_cs", "d11id_spi_mosi",
    "d12id_spi_miso", "d13id_spi_sclk", "d14id_unused", "d15id_unused"};

enum State : unsigned { kSleep = 0, kIdle = 1, kRun = 2, kActive = 3 };

// Lines that idle high: the UART lines and the SPI chip select.
bool idleLevel(std::size_t pin) { return pin == kUartRx || pin == kUartTx || pin == kSpiCs; }

SC_MODULE(Board) {
  sc_vector<sc_signal<bool>> pin{"pin", 16, [](const char* name, std::size_t n) {
                                   return new sc_signal<bool>(name, idleLevel(n));
                                 }};
  sc_signal<sc_uint<4>> state{"state"};
  sc_clock timerClock{"timer_clk", 1, SC_US};
  sc_signal<sc_uint<8>, SC_MANY_WRITERS> dataBus{"data_bus"};
  sc_signal<bool> uartBusy{"uart_busy"};

  SC_CTOR(Board) {
    SC_THREAD(power);
    SC_THREAD(led);
    SC_THREAD(pwm);
    SC_THREAD(uart);
    SC_THREAD(spi);
  }

  // Waits until the absolute time `t`.
  void at(const sc_time& t) {
    if (t > sc_time_stamp()) wait(t - sc_time_stamp());
  }

  void power() {
    const struct {
      int us;
      State state;
    } steps[] = {{100, kIdle}, {200, kRun},   {580, kActive},
                 {700, kRun},  {1300, kIdle}, {1500, kSleep}};
    for (const auto& s : steps) {
      at(sc_time(s.us, SC_US));
      state.write(s.state);
    }
  }

  void led() {
    bool on = false;
    for (int us = 100; us < 1500; us += 250) {
      at(sc_time(us, SC_US));
      on = !on;
      pin[kLed].write(on);
    }
  }

  void pwm() {
    const sc_time period(200, SC_US);
    const int duties[] = {10, 30, 50, 70, 90};
    at(sc_time(200, SC_US));
    for (int duty : duties) {
      const sc_time start = sc_time_stamp();
      dataBus.write(static_cast<unsigned>(duty * 255 / 100));  // the compare register
      pin[kPwm].write(true);
      wait(period * duty / 100.0);
      pin[kPwm].write(false);
      at(start + period);
    }
  }

  void uart() {
    const sc_time bit(8681, SC_NS);  // 1 / 115200 s, to the nanosecond
    at(sc_time(300, SC_US));
    uartBusy.write(true);
    for (char c : {'H', 'i'}) {
      const auto byte = static_cast<std::uint8_t>(c);
      dataBus.write(byte);        // the transmit data register
      pin[kUartTx].write(false);  // start bit
      wait(bit);
      for (int b = 0; b < 8; ++b) {
        pin[kUartTx].write(((byte >> b) & 1) != 0);
        wait(bit);
      }
      pin[kUartTx].write(true);  // stop bit
      wait(bit);
    }
    uartBusy.write(false);
  }

  void spi() {
    const sc_time half(2, SC_US);  // 250 kHz
    const std::uint8_t sent[] = {0x9F, 0x00};
    const std::uint8_t answer[] = {0x00, 0xEF};
    at(sc_time(600, SC_US));
    pin[kSpiCs].write(false);
    wait(half);
    for (int i = 0; i < 2; ++i) {
      dataBus.write(sent[i]);  // the SPI data register
      for (int b = 7; b >= 0; --b) {
        pin[kSpiMosi].write(((sent[i] >> b) & 1) != 0);
        pin[kSpiMiso].write(((answer[i] >> b) & 1) != 0);
        wait(half);
        pin[kSpiSclk].write(true);  // both sides sample on the rising edge
        wait(half);
        pin[kSpiSclk].write(false);
      }
    }
    pin[kSpiMosi].write(false);
    pin[kSpiMiso].write(false);
    wait(half);
    pin[kSpiCs].write(true);
    dataBus.write(answer[1]);  // the received byte, read back by the firmware
  }
};

}  // namespace

int sc_main(int, char*[]) {
  sc_set_time_resolution(1, SC_NS);
  Board board("board");

  sc_trace_file* tf = sc_create_vcd_trace_file("blink");
  tf->set_time_unit(1, SC_NS);
  sc_trace(tf, board.timerClock, "timer_clk");
  for (int n = 0; n < 16; ++n) sc_trace(tf, board.pin[n], kPinNames[n]);
  sc_trace(tf, board.state, "app_stateid");
  sc_trace(tf, board.dataBus, "data_bus");
  sc_trace(tf, board.uartBusy, "uart_busy");

  sc_start(1600, SC_US);
  sc_close_vcd_trace_file(tf);
  return 0;
}
