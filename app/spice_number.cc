// SPDX-License-Identifier: MIT
/*
 * Numbers as SPICE writes them, for the command line.
 *
 *   [+-] DIGITS [. DIGITS] [e|E [+-] DIGITS] [SCALE] [UNIT]
 *
 * At least one digit stands before or after the point. SCALE is one of
 * f p n u m k g t (1e-15 ... 1e12) or meg (1e6), in any case: `m` is milli,
 * as in SPICE. UNIT is the option's own unit, in any case, and may follow
 * only where it is the whole rest of the word. Nothing else may follow.
 */
#include "app/spice_number.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace tracedrive {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Moves `i` past the digits at text[i...]; returns how many there were.
std::size_t skipDigits(std::string_view text, std::size_t& i) {
  const std::size_t start = i;
  while (i < text.size() && isDigit(text[i])) ++i;
  return i - start;
}

// An exponent "e5", "E-3", "e+2" at text[i], moving `i` past it; 0, with
// `i` left alone, where none stands.
long readExponent(std::string_view text, std::size_t& i) {
  if (i >= text.size() || (text[i] != 'e' && text[i] != 'E')) return 0;
  std::size_t j = i + 1;
  const bool negative = j < text.size() && text[j] == '-';
  if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
  if (j >= text.size() || !isDigit(text[j])) return 0;
  long exponent = 0;
  // Beyond five digits any exponent gives infinity or 0.
  for (; j < text.size() && isDigit(text[j]); ++j) {
    exponent = std::min(exponent * 10 + (text[j] - '0'), 99999L);
  }
  i = j;
  return negative ? -exponent : exponent;
}

// The decimal exponent of the one-letter scale suffix `c`; 0 for a letter
// that is none.
int letterScale(char c) {
  switch (lower(c)) {
    case 'f':
      return -15;
    case 'p':
      return -12;
    case 'n':
      return -9;
    case 'u':
      return -6;
    case 'm':
      return -3;
    case 'k':
      return 3;
    case 'g':
      return 9;
    case 't':
      return 12;
    default:
      return 0;
  }
}

// Takes a scale suffix (meg, or one letter) off the front of `rest` and
// returns its decimal exponent; 0 where none stands.
int takeScale(std::string_view& rest) {
  if (rest.size() >= 3 && equalsIgnoringCase(rest.substr(0, 3), "meg")) {
    rest.remove_prefix(3);
    return 6;
  }
  const int scale = rest.empty() ? 0 : letterScale(rest[0]);
  if (scale != 0) rest.remove_prefix(1);
  return scale;
}

}  // namespace

std::optional<double> parseQuantity(std::string_view text, std::string_view unit) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = skipDigits(text, i);
  if (i < text.size() && text[i] == '.') digits += skipDigits(text, ++i);
  if (digits == 0) return std::nullopt;
  std::string_view mantissa = text.substr(0, i);
  if (mantissa[0] == '+') mantissa.remove_prefix(1);
  long exponent = readExponent(text, i);

  // The scale suffix moves the decimal exponent, so that the number is read
  // in one correctly rounded step: 2.5u is the double nearest 2.5e-6.
  std::string_view rest = text.substr(i);
  exponent += takeScale(rest);
  if (!rest.empty() && !equalsIgnoringCase(rest, unit)) return std::nullopt;
  const std::string number = std::string(mantissa) + "e" + std::to_string(exponent);
  double value = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace tracedrive
