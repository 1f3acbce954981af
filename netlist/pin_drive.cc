// SPDX-License-Identifier: MIT
/*
 * Pins that let go. The netlist writes the level as a pin that always
 * drives has it, and the drive state as the control of a switch in series
 * with the output resistance: 1 closed, 0 open.
 *
 *   Rr<p> <p+100> sw<p> 100.000000                 output resistance
 *   S<p> sw<p> <p+1> en<p> 0 pinswitch             the switch, closed at en<p> = 1 V
 *   .model pinswitch sw(vt=0.5 vh=0.1 ron=1m roff=1e+09)
 *
 * When the pin drives is worked out by the trace's drive rules
 * (capture/drive_rules.h). The enable ramps over one written step (100 ps)
 * ending at each change, so the switch opens and closes at the change
 * itself; the level source ramps over the rise time as a pin that always
 * drives does.
 */
#include "netlist/pin_drive.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace tracedrive {

PinRelease pinRelease(const DriverSettings& settings, int pin) {
  ReleaseRules rules;
  rules.floatOnZ = settings.z == ZRule::kFloat;
  rules.openDrain = settings.openDrain;
  rules.enabled = settings.enabled;
  rules.enabledLow = settings.enabledLow;
  return rules.pin(pin);
}

DriverSettings enableSettings(const DriverSettings& settings) {
  DriverSettings e = settings;
  e.riseTime = kEnableRamp;
  return e;
}

void writeSwitchModel(TextSink& out, const DriverSettings& settings) {
  out.put(".model ");
  out.put(kSwitchModel);
  out.put(" sw(vt=0.5 vh=0.1 ron=1m roff=");
  putShortest(out, settings.offResistance);
  out.put(")\n");
}

namespace {

// Rr<p> from the source node p + 100 to the node <farPrefix><farNumber> (the
// port, or the switch's node), in six decimals or, where six would lose the
// value's digits, its shortest form.
void writeResistor(TextSink& out, int pin, std::string_view farPrefix, int farNumber,
                   const DriverSettings& settings) {
  out.put("Rr");
  out.putInt(pin);
  out.put(' ');
  out.putInt(pin + 100);
  out.put(' ');
  out.put(farPrefix);
  out.putInt(farNumber);
  out.put(' ');
  putSixDecimals(out, settings.outputImpedance);
  out.put('\n');
}

}  // namespace

void writeOutputResistor(TextSink& out, int pin, const DriverSettings& settings) {
  writeResistor(out, pin, "", pin + 1, settings);
}

void writeSwitchedResistor(TextSink& out, int pin, const DriverSettings& settings) {
  writeResistor(out, pin, "sw", pin, settings);
  out.put("S");
  out.putInt(pin);
  out.put(" sw");
  out.putInt(pin);
  out.put(' ');
  out.putInt(pin + 1);
  out.put(" en");
  out.putInt(pin);
  out.put(" 0 ");
  out.put(kSwitchModel);
  out.put('\n');
}

std::optional<SampleCursor> enableCursor(const Recording& recording, const DriverSettings& settings,
                                         int pin) {
  return enableCursor(recording, settings.enabled, pin);
}

}  // namespace tracedrive
