// SPDX-License-Identifier: MIT
/*
 * Signal names as the command line gives them: dot-separated scopes, the
 * reference name, and an optional bit select.
 *
 *   led          the name in any scope
 *   dut.led      led inside scope dut (inside any others)
 *   portb[3]     bit 3 of portb
 *
 * No part may be empty, and a bit select is decimal digits in brackets at
 * the very end.
 */
#include "capture/signal_name.h"

#include <charconv>

namespace tracedrive {

std::optional<SignalName> parseSignalName(std::string_view text) {
  SignalName out;
  out.given.assign(text);
  std::string_view path = text;
  if (!path.empty() && path.back() == ']') {
    std::size_t open = path.rfind('[');
    if (open == std::string_view::npos) return std::nullopt;
    std::string_view digits = path.substr(open + 1, path.size() - open - 2);
    if (digits.empty() || digits.size() > 9) return std::nullopt;
    unsigned bit = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), bit);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    out.bit = bit;
    path = path.substr(0, open);
  }
  for (;;) {
    std::size_t dot = path.find('.');
    std::string_view part = path.substr(0, dot);
    if (part.empty() || part.find_first_of("[] \t\r\n\v\f") != std::string_view::npos) {
      return std::nullopt;
    }
    if (dot == std::string_view::npos) {
      out.name.assign(part);
      return out;
    }
    out.scopes.emplace_back(part);
    path.remove_prefix(dot + 1);
  }
}

}  // namespace tracedrive
