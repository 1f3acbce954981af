// SPDX-License-Identifier: MIT
#include "netlist/pin_drive.h"

#include <gtest/gtest.h>

namespace tracedrive {
namespace {

// A switched pin's resistor is written as a plain pin's is: a small output
// resistance keeps its digits in both.
TEST(PinResistors, SwitchedAndPlainWriteTheSameValue) {
  DriverSettings settings;
  settings.outputImpedance = 1.5e-6;
  StringSink out;
  writeOutputResistor(out, 2, settings);
  writeSwitchedResistor(out, 3, settings);
  settings.outputImpedance = 100;
  writeSwitchedResistor(out, 4, settings);
  EXPECT_EQ(out.text(),
            "Rr2 102 3 1.5e-06\n"
            "Rr3 103 sw3 1.5e-06\nS3 sw3 4 en3 0 pinswitch\n"
            "Rr4 104 sw4 100.000000\nS4 sw4 5 en4 0 pinswitch\n");
}

}  // namespace
}  // namespace tracedrive
