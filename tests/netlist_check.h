// SPDX-License-Identifier: MIT
#pragma once

// The promises every netlist written with the default settings keeps, for
// any input: checked on every mutant of the differential test and on every
// input of the fuzzer. Header-only, so that the fuzzer needs no test library.
//
//  - it begins with the fixed first comment and ends with ".ends", followed
//    by the test bench's tail when there is one;
//  - every line is a comment, an empty line, or one of the netlist's forms:
//    a pin source "VPin<p>  <p+100>  0 PWL(...)" (at most once per pin, in
//    pin order, only for pins that have samples, every pin that has samples),
//    followed by its "Rr<p> <p+100> <p+1> R" line, the power-sense source
//    (only when the state channel has samples), the load, and the test
//    bench's lines;
//  - every PWL list is "t v  " points, times with ten decimals, levels with
//    six, and the times strictly increase as written.

#include <cstdlib>
#include <string>
#include <string_view>

#include "capture/recording.h"

namespace tracedrive::testing {

namespace netlist_check {

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads "-?digits.decimals" from the front of `s`; false when it is not that.
inline bool fixedNumber(std::string_view& s, int decimals) {
  std::size_t at = 0;
  if (at < s.size() && s[at] == '-') ++at;
  std::size_t digits = at;
  while (at < s.size() && isDigit(s[at])) ++at;
  if (at == digits || at >= s.size() || s[at] != '.') return false;
  ++at;
  for (int d = 0; d < decimals; ++d, ++at) {
    if (at >= s.size() || !isDigit(s[at])) return false;
  }
  s.remove_prefix(at);
  return true;
}

// Checks "t v  t v  ...)" and leaves `s` after the ')'; "" when well-formed.
inline std::string pwlFault(std::string_view& s) {
  bool first = true;
  double last = 0.0;
  while (!s.empty() && s.front() != ')') {
    std::string_view time = s;
    if (!fixedNumber(s, 10)) return "a PWL time is not a number with ten decimals";
    double t = std::strtod(std::string(time.substr(0, time.size() - s.size())).c_str(), nullptr);
    if (!first && !(t > last)) return "PWL times do not strictly increase";
    first = false;
    last = t;
    if (s.empty() || s.front() != ' ') return "no space after a PWL time";
    s.remove_prefix(1);
    if (!fixedNumber(s, 6)) return "a PWL level is not a number with six decimals";
    if (!s.starts_with("  ")) return "no two spaces after a PWL level";
    s.remove_prefix(2);
  }
  if (first) return "an empty PWL list";
  if (s.empty()) return "a PWL list without ')'";
  s.remove_prefix(1);
  return "";
}

// `what`, with the line it is about.
inline std::string lineFault(const std::string& what, std::string_view line) {
  return what + ": \"" + std::string(line) + "\"";
}

// Checks that `s` is a PWL list and its ')' ends the line; "" when it is.
inline std::string pwlLineFault(std::string_view s) {
  std::string pwl = pwlFault(s);
  if (!pwl.empty()) return pwl;
  if (!s.empty()) return "text after a PWL list";
  return "";
}

// The first pin from `from` up to `to` that has samples, named as one
// without a source; "" when there is none.
inline std::string missingSourceFault(const Recording& recording, int from, int to) {
  for (int q = from; q < to; ++q) {
    if (recording.sampleCount(q) > 0)
      return "pin " + std::to_string(q) + " has samples but no source";
  }
  return "";
}

// True for the lines that are checked no further: comments, empty lines,
// the subcircuit's frame and load, and the test bench's lines.
inline bool plainLine(std::string_view line, bool testBench) {
  if (line.empty() || line.starts_with("*") || line.starts_with(".subckt atmegadriver ") ||
      line == "Rpowerload 998 999 125.000000" || line == ".ends  atmegadriver") {
    return true;
  }
  return testBench && (line.starts_with("Xatsmega ") || line.starts_with("Rrld") ||
                       line.starts_with("Ccld") || line == ".TRAN 1US 1S" || line == ".END");
}

// Checks the pin source `line` ("VPin..."), which must come after the pin
// before `nextPin`; on success `pin` is its pin. "" when it is well-formed.
inline std::string pinSourceFault(std::string_view line, const Recording& recording, int nextPin,
                                  int& pin) {
  std::string_view s = line.substr(4);
  int p = 0;
  std::size_t digits = 0;
  while (digits < s.size() && isDigit(s[digits]) && digits < 3) {
    p = p * 10 + (s[digits] - '0');
    ++digits;
  }
  if (digits == 0 || p >= recording.pins()) return lineFault("a pin source of no pin", line);
  if (p < nextPin) return lineFault("a pin source out of pin order or repeated", line);
  std::string missing = missingSourceFault(recording, nextPin, p);
  if (!missing.empty()) return missing;
  if (recording.sampleCount(p) == 0) return lineFault("a source for a pin without samples", line);
  s.remove_prefix(digits);
  const std::string nodes = "  " + std::to_string(p + 100) + "  0 PWL(";
  if (!s.starts_with(nodes)) return lineFault("a pin source with the wrong nodes", line);
  s.remove_prefix(nodes.size());
  std::string pwl = pwlLineFault(s);
  if (!pwl.empty()) return lineFault(pwl, line);
  pin = p;
  return "";
}

// Checks the power-sense source `line`; `seen` says whether one came before.
inline std::string powerSenseFault(std::string_view line, const Recording& recording, bool seen) {
  if (seen) return lineFault("a second power-sense source", line);
  if (recording.sampleCount(recording.stateChannel()) == 0)
    return lineFault("a power-sense source without samples", line);
  std::string pwl = pwlLineFault(line.substr(30));
  if (!pwl.empty()) return lineFault(pwl, line);
  return "";
}

}  // namespace netlist_check

/// "" when `netlist` (written with default settings from `table`, with the
/// test bench when `testBench`) keeps every promise above; otherwise the
/// first broken one, with its line.
inline std::string netlistFault(const std::string& netlist, const Recording& recording,
                                bool testBench) {
  using netlist_check::lineFault;
  const std::string_view head =
      "* schema.cir -- Simple Atmega SPICE model, driven by SystemC output\n";
  const std::string_view tail = testBench ? ".ends  atmegadriver\n*TESTING...\n.TRAN 1US 1S\n.END\n"
                                          : ".ends  atmegadriver\n";
  if (!netlist.starts_with(head)) return "the first line is not the fixed comment";
  if (!netlist.ends_with(tail)) return "the netlist does not end with .ends (and the bench tail)";
  if (netlist.find('\0') != std::string::npos) return "a NUL byte in the netlist";

  int nextPin = 0;  // pins below this one cannot have a source any more
  int expectResistorFor = -1;
  bool powerSense = false;
  std::string_view rest = netlist;
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    if (end == std::string_view::npos) return "the last line has no line break";
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + 1);

    if (expectResistorFor >= 0) {
      const int p = expectResistorFor;
      expectResistorFor = -1;
      if (line != "Rr" + std::to_string(p) + " " + std::to_string(p + 100) + " " +
                      std::to_string(p + 1) + " 100.000000") {
        return lineFault("a pin source not followed by its output resistance", line);
      }
      continue;
    }
    if (netlist_check::plainLine(line, testBench)) continue;
    std::string fault;
    if (line.starts_with("VPin")) {
      int p = 0;
      fault = netlist_check::pinSourceFault(line, recording, nextPin, p);
      nextPin = p + 1;
      expectResistorFor = p;
    } else if (line.starts_with("Vpowersense_16_17 998 999 PWL(")) {
      fault = netlist_check::powerSenseFault(line, recording, powerSense);
      powerSense = true;
    } else {
      fault = lineFault("a line of no known form", line);
    }
    if (!fault.empty()) return fault;
  }
  std::string missing = netlist_check::missingSourceFault(recording, nextPin, recording.pins());
  if (!missing.empty()) return missing;
  if (!powerSense && recording.sampleCount(recording.stateChannel()) > 0) {
    return "the state channel has samples but no power-sense source";
  }
  return "";
}

}  // namespace tracedrive::testing
