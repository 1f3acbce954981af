// SPDX-License-Identifier: MIT
#pragma once

// What a simulated test bench must show, worked out from the trace alone:
// a plain reading of a small VCD file (words split on whitespace; scalar and
// vector changes of the `$var`s whose names begin with d<k>id_ or
// app_stateid), and the settled node levels of the test bench's loads. It
// shares no code with the program, so that a fault of the reader or the
// writers shows as a difference.

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace tracedrive::testing {

/// One channel's changes in trace order: (seconds, value).
struct Change {
  double time;
  std::int64_t value;
};

/// The changes of pins 0 … pins − 1 (index k) and of the state (index pins).
inline std::vector<std::vector<Change>> traceChanges(const std::string& vcd, int pins) {
  std::istringstream words(vcd);
  std::map<std::string, std::vector<int>> channelsOf;  // code -> channels
  std::vector<std::vector<Change>> changes(static_cast<std::size_t>(pins) + 1);
  double unitNumber = 1.0;
  double unitPerSecond = 1e12;
  double now = 0.0;
  std::string pendingVector;
  auto record = [&](const std::string& code, std::int64_t value) {
    auto it = channelsOf.find(code);
    if (it == channelsOf.end()) return;
    for (int c : it->second) changes[static_cast<std::size_t>(c)].push_back({now, value});
  };
  for (std::string w; words >> w;) {
    if (w == "$timescale") {
      std::string text, part;
      while (words >> part && part != "$end") text += part;
      std::size_t digits = text.find_first_not_of("0123456789");
      const double number = std::stod(text.substr(0, digits));
      const std::string u = text.substr(digits);
      // Dividing by the unit's count per second keeps round times exact:
      // #1300000 at 1 ns is 0.0013 s, as a slice's --to=1.3ms reads.
      const double perSecond = u == "s"    ? 1
                               : u == "ms" ? 1e3
                               : u == "us" ? 1e6
                               : u == "ns" ? 1e9
                               : u == "ps" ? 1e12
                                           : 1e15;
      unitNumber = number;
      unitPerSecond = perSecond;
    } else if (w == "$var") {
      std::string type, size, code, name, rest;
      words >> type >> size >> code >> name;
      while (words >> rest && rest != "$end") {
      }
      for (int k = 0; k <= pins; ++k) {
        const std::string prefix = k < pins ? "d" + std::to_string(k) + "id_" : "app_stateid";
        if (name.rfind(prefix, 0) == 0) channelsOf[code].push_back(k);
      }
    } else if (w[0] == '$') {
      if (w == "$comment" || w == "$date" || w == "$version" || w == "$scope") {
        for (std::string rest; words >> rest && rest != "$end";) {
        }
      }
    } else if (w[0] == '#') {
      now = static_cast<double>(std::stoull(w.substr(1))) * unitNumber / unitPerSecond;
    } else if (w[0] == '0' || w[0] == '1') {
      record(w.substr(1), w[0] - '0');
    } else if (w[0] == 'b' || w[0] == 'B') {
      std::string code;
      words >> code;
      std::int64_t v = 0;
      for (std::size_t i = 1; i < w.size(); ++i) v = v * 2 + (w[i] == '1');
      record(code, v);
    }
  }
  return changes;
}

/// The value a channel holds at `t` and since when, and when it next
/// changes (a huge time after its last change); `held` is false before its
/// first change.
struct Held {
  bool held = false;
  std::int64_t value = 0;
  double since = 0.0;
  double next = 1e300;
};

inline Held heldAt(const std::vector<Change>& changes, double t) {
  Held h;
  for (const Change& c : changes) {
    if (c.time <= t) {
      h.held = true;
      h.value = c.value;
      h.since = c.time;
    } else {
      h.next = c.time;
      break;
    }
  }
  return h;
}

// The test bench: the pin source (value × 3.2 V) behind 100 ohms into
// 300 ohms parallel to 10 nF settles at 300 / 400 of the source's level
// with a time constant of 75 ohms × 10 nF.
inline constexpr double kLoadShare = 0.75;
inline constexpr double kLoadTau = 0.75e-6;
/// Time after a change at which the load node lies within 1e-4 V of its level.
inline constexpr double kSettled = 8e-6;
/// The power-sense level of each state, the default --power.
inline double powerLevel(std::int64_t state) {
  const double levels[] = {0.01, 0.05, 0.22, 1.0};
  return state >= 0 && state < 4 ? levels[state] : 1.0;
}

}  // namespace tracedrive::testing
