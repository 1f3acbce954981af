// SPDX-License-Identifier: MIT
// A SystemC design whose pin lets go, for the tests of pins that let go: an
// sc_logic pin set to SC_LOGIC_Z, traced with SystemC's own VCD writer.
//
//   systemc_letgo      writes systemc_letgo.vcd in the current folder
//
// Schedule in us; the run ends at 140 us:
//   d0id_pin  z from the start, 1 at 20, 0 at 40, z at 60, 0 at 80, z at 100, 1 at 120

#include <systemc.h>

SC_MODULE(LetGo) {
  sc_signal<sc_logic> pin{"pin"};

  SC_CTOR(LetGo) { SC_THREAD(play); }

  void play() {
    pin.write(SC_LOGIC_Z);
    const sc_logic schedule[] = {SC_LOGIC_1, SC_LOGIC_0, SC_LOGIC_Z,
                                 SC_LOGIC_0, SC_LOGIC_Z, SC_LOGIC_1};
    for (const sc_logic& level : schedule) {
      wait(20, SC_US);
      pin.write(level);
    }
  }
};

int sc_main(int, char*[]) {
  LetGo design("design");
  sc_trace_file* tf = sc_create_vcd_trace_file("systemc_letgo");
  tf->set_time_unit(1, SC_NS);
  sc_trace(tf, design.pin, "d0id_pin");
  sc_start(140, SC_US);
  sc_close_vcd_trace_file(tf);
  return 0;
}
