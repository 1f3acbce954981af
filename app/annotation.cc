// SPDX-License-Identifier: MIT
/*
 * The netlist's own description, written with --annotate after its first
 * line, so that a user wiring the subcircuit into a board need not keep the
 * port order in their head:
 *
 *   * Trace: blink.vcd
 *   * Written by tracedrive 0.1.0 with: --annotate --vdd=3.3
 *   * Port 1: pin 0, signal top.d0id_led: 0 = 0 V, 1 = 3.3 V, behind 100 ohm
 *   * Port 2: pin 1, no change recorded: not driven
 *   * Port 5: pin 4, signal top.sda: open drain, 0 = 0 V, 1 = let go (1e+09 ohm), ...
 *   * Port 6: pin 5, signal top.q: ..., driven while top.oe is 1, else let go
 *   * Ports 998 999: power sense, signal top.app_stateid: the voltage across
 *   *   Rpowerload (125 ohm) is the processor mode, state 0 = 0.01 V, ...
 */
#include "app/annotation.h"
#include "netlist/ibis_pins.h"

#include <charconv>
#include <cstdint>

#ifndef TRACEDRIVE_VERSION
#define TRACEDRIVE_VERSION "unknown"
#endif

namespace tracedrive {

namespace {

// `text` with every control character written '?': a line end in a path
// would otherwise end the comment.
std::string printable(std::string_view text) {
  std::string out;
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    out += (u < 0x20 || u == 0x7f) ? '?' : c;
  }
  return out;
}

// A value to six significant digits: the power table's single-precision
// levels read 0.01, not 0.009999999776482582.
std::string shortest(double v) {
  char text[32];
  const std::to_chars_result r =
      std::to_chars(text, text + sizeof text, v, std::chars_format::general, 6);
  return std::string(text, r.ptr);
}

// What the netlist makes of pin `p`'s values: its levels, and how it lets go.
std::string pinLevels(const Options& options, int p) {
  const DriverSettings& d = options.driver;
  const std::uint64_t bit = std::uint64_t{1} << p;
  const std::string high = shortest(d.outputHigh) + " V";
  std::string text;
  if (const IbisPinUse* use = ibisPin(d, p)) {
    // The part's buffer sets the levels and the drive.
    text = "IBIS model " + printable(d.ibis->models[use->model].name);
    text += use->ibisPin.empty() ? " at the die"
                                 : ", [Pin] " + printable(use->ibisPin) + " with its package";
    if (d.openDrain & bit) text += ", open drain: 1 = let go";
  } else if (d.openDrain & bit) {
    text = "open drain, 0 = 0 V, 1 = let go (" + shortest(d.offResistance) + " ohm)";
    text += ", behind " + shortest(d.outputImpedance) + " ohm";
  } else {
    text = "0 = 0 V, 1 = " + high;
    text += ", behind " + shortest(d.outputImpedance) + " ohm";
  }
  if (d.z == ZRule::kFloat) text += ", z = let go";
  for (const PinEnable& e : options.enables) {
    if (e.pin != p) continue;
    text += std::string(", driven while ") + printable(e.signal.given.substr(e.activeLow ? 1 : 0)) +
            (e.activeLow ? " is 0" : " is 1") + ", else let go";
  }
  return text;
}

void putPort(std::string& out, const Options& options, const ChannelBinder& binder, int p) {
  out += "* Port " + std::to_string(p + 1) + ": pin " + std::to_string(p) + ", ";
  if (binder.recording().sampleCount(p) == 0) {
    out += binder.bound(p) ? "signal " + printable(binder.boundName(p)) + ", no change recorded"
                           : "no signal";
    out += ": not driven\n";
    return;
  }
  out += "signal " + printable(binder.boundName(p)) + ": " + pinLevels(options, p) + "\n";
}

void putPowerSense(std::string& out, const Options& options, const ChannelBinder& binder) {
  const int state = binder.recording().layout().state();
  out += "* Ports 998 999: power sense, ";
  out += binder.bound(state) ? "signal " + printable(binder.boundName(state)) : "no signal";
  out += ": the voltage across\n*   Rpowerload (125 ohm) is the processor mode";
  const std::vector<double>& levels = options.driver.powerLevels;
  for (std::size_t s = 0; s < levels.size(); ++s) {
    out += s == 0 ? ", state " : ", ";
    out += std::to_string(s) + " = " + shortest(levels[s]) + " V";
  }
  out += ", a later state the last\n";
}

}  // namespace

std::string netlistAnnotation(const std::vector<std::string_view>& args, const Options& options,
                              const ChannelBinder& binder) {
  std::string out = "* Trace: ";
  out += options.inputPath == "-" ? "standard input" : printable(options.inputPath);
  out += "\n* Written by tracedrive " TRACEDRIVE_VERSION " with:";
  for (std::string_view word : optionWords(args)) {
    out += ' ';
    out += printable(word);
  }
  out += '\n';
  for (int p = 0; p < binder.recording().pins(); ++p) putPort(out, options, binder, p);
  putPowerSense(out, options, binder);
  return out;
}

}  // namespace tracedrive
