// SPDX-License-Identifier: MIT
// A SystemC design for the simulator tests: sixteen pins and the processor
// state on a fixed schedule, traced with SystemC's own VCD writer in the
// time unit chosen on the command line.
//
//   systemc_pins MODE      writes systemc_pins.vcd in the current folder
//
//   MODE  ps             default kernel resolution and trace unit (1 ps)
//         ns             trace file unit set with set_time_unit(1, SC_NS)
//         10ps           trace file unit set with set_time_unit(10, SC_PS)
//         resolution-ns  kernel resolution set to 1 ns, which the trace follows
//
// The schedule, where a tick is the trace's time unit:
//   pin p (d<p>id_...)  0 from the start, 1 from (p+1) us + p ticks,
//                       0 again from (p+20) us + 2p ticks
//   app_stateid         0, then 1 at 5 us, 2 at 15 us, 3 at 25 us, 0 at 35 us
//   the run ends at 45 us.
// Two internal signals are traced as well and carry no pin name: a 100 ns
// clock and an 8-bit bus counting its rising edges.

#include <systemc.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* const kPinNames[16] = {"d0id_uart_rx", "d1id_uart_tx", "d2id_int0",  "d3id_pwm",
                                   "d4id_gpio",    "d5id_led",     "d6id_gpio",  "d7id_gpio",
                                   "d8id_gpio",    "d9id_gpio",    "d10id_cs",   "d11id_mosi",
                                   "d12id_miso",   "d13id_sclk",   "d14id_adc0", "d15id_adc1"};

SC_MODULE(Pins) {
  sc_vector<sc_signal<bool>> pin{"pin", 16};
  sc_signal<sc_uint<4>> state{"state"};
  sc_clock clk{"clk", 100, SC_NS};
  sc_signal<sc_uint<8>> bus{"bus"};
  sc_time tick;

  struct Change {
    sc_time at;
    int pin;  // -1 for the state
    unsigned value;
  };

  SC_HAS_PROCESS(Pins);
  Pins(sc_module_name name, sc_time tickTime) : sc_module(name), tick(tickTime) {
    SC_THREAD(play);
    SC_METHOD(count);
    sensitive << clk.posedge_event();
    dont_initialize();
  }

  void count() { bus.write(bus.read() + 1); }

  void play() {
    std::vector<Change> changes;
    for (int p = 0; p < 16; ++p) {
      changes.push_back({sc_time(p + 1, SC_US) + p * tick, p, 1});
      changes.push_back({sc_time(p + 20, SC_US) + 2 * p * tick, p, 0});
    }
    const unsigned states[] = {1, 2, 3, 0};
    for (int i = 0; i < 4; ++i) changes.push_back({sc_time(5 + 10 * i, SC_US), -1, states[i]});
    std::stable_sort(changes.begin(), changes.end(),
                     [](const Change& a, const Change& b) { return a.at < b.at; });
    for (const Change& c : changes) {
      if (c.at > sc_time_stamp()) wait(c.at - sc_time_stamp());
      if (c.pin < 0) {
        state.write(c.value);
      } else {
        pin[c.pin].write(c.value != 0);
      }
    }
  }
};

}  // namespace

int sc_main(int argc, char* argv[]) {
  const std::string mode = argc > 1 ? argv[1] : "ps";
  if (mode == "resolution-ns") sc_set_time_resolution(1, SC_NS);
  sc_time tick(1, SC_PS);
  if (mode == "ns" || mode == "resolution-ns") tick = sc_time(1, SC_NS);
  if (mode == "10ps") tick = sc_time(10, SC_PS);
  if (mode != "ps" && mode != "ns" && mode != "10ps" && mode != "resolution-ns") {
    std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
    return 2;
  }

  Pins pins("pins", tick);
  sc_trace_file* tf = sc_create_vcd_trace_file("systemc_pins");
  if (mode == "ns") tf->set_time_unit(1, SC_NS);
  if (mode == "10ps") tf->set_time_unit(10, SC_PS);
  sc_trace(tf, pins.clk, "clk");
  for (int p = 0; p < 16; ++p) sc_trace(tf, pins.pin[p], kPinNames[p]);
  sc_trace(tf, pins.state, "app_stateid");
  sc_trace(tf, pins.bus, "bus");

  sc_start(45, SC_US);
  sc_close_vcd_trace_file(tf);
  return 0;
}
