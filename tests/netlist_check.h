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

}  // namespace netlist_check

/// "" when `netlist` (written with default settings from `table`, with the
/// test bench when `testBench`) keeps every promise above; otherwise the
/// first broken one, with its line.
// One rule after another over the lines, as the promises above list them:
// the tests' oracle reads best whole, so it is exempt from the complexity
// ceiling the program's functions meet.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
inline std::string netlistFault(const std::string& netlist, const Recording& recording,
                                bool testBench) {
  using netlist_check::pwlFault;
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
    auto fault = [&](const std::string& what) { return what + ": \"" + std::string(line) + "\""; };

    if (expectResistorFor >= 0) {
      const int p = expectResistorFor;
      expectResistorFor = -1;
      if (line != "Rr" + std::to_string(p) + " " + std::to_string(p + 100) + " " +
                      std::to_string(p + 1) + " 100.000000") {
        return fault("a pin source not followed by its output resistance");
      }
      continue;
    }
    if (line.empty() || line.starts_with("*") || line.starts_with(".subckt atmegadriver ") ||
        line == "Rpowerload 998 999 125.000000" || line == ".ends  atmegadriver") {
      continue;
    }
    if (testBench && (line.starts_with("Xatsmega ") || line.starts_with("Rrld") ||
                      line.starts_with("Ccld") || line == ".TRAN 1US 1S" || line == ".END")) {
      continue;
    }
    if (line.starts_with("VPin")) {
      std::string_view s = line.substr(4);
      int p = 0;
      std::size_t digits = 0;
      while (digits < s.size() && netlist_check::isDigit(s[digits]) && digits < 3) {
        p = p * 10 + (s[digits] - '0');
        ++digits;
      }
      if (digits == 0 || p >= recording.pins()) return fault("a pin source of no pin");
      if (p < nextPin) return fault("a pin source out of pin order or repeated");
      for (int q = nextPin; q < p; ++q) {
        if (recording.sampleCount(q) > 0)
          return "pin " + std::to_string(q) + " has samples but no source";
      }
      if (recording.sampleCount(p) == 0) return fault("a source for a pin without samples");
      s.remove_prefix(digits);
      const std::string nodes = "  " + std::to_string(p + 100) + "  0 PWL(";
      if (!s.starts_with(nodes)) return fault("a pin source with the wrong nodes");
      s.remove_prefix(nodes.size());
      std::string pwl = pwlFault(s);
      if (!pwl.empty()) return fault(pwl);
      if (!s.empty()) return fault("text after a PWL list");
      nextPin = p + 1;
      expectResistorFor = p;
      continue;
    }
    if (line.starts_with("Vpowersense_16_17 998 999 PWL(")) {
      if (powerSense) return fault("a second power-sense source");
      if (recording.sampleCount(recording.stateChannel()) == 0)
        return fault("a power-sense source without samples");
      powerSense = true;
      std::string_view s = line.substr(30);
      std::string pwl = pwlFault(s);
      if (!pwl.empty()) return fault(pwl);
      if (!s.empty()) return fault("text after a PWL list");
      continue;
    }
    return fault("a line of no known form");
  }
  for (int q = nextPin; q < recording.pins(); ++q) {
    if (recording.sampleCount(q) > 0)
      return "pin " + std::to_string(q) + " has samples but no source";
  }
  if (!powerSense && recording.sampleCount(recording.stateChannel()) > 0) {
    return "the state channel has samples but no power-sense source";
  }
  return "";
}

}  // namespace tracedrive::testing
