// SPDX-License-Identifier: MIT
#pragma once

// The word syntax of a VCD trace, in one place for the reader that splits
// the input into words and the channel table that filters them.
//
// A trace is a sequence of words separated by whitespace; line ends carry no
// meaning. A word's first byte says what it is in the value change section:
//
//   #123     time stamp
//   0! 1!    scalar change of the code after the digit; h and H are weak 1s,
//            l and L weak 0s (x, z: no value unless z is recorded)
//   b1010    vector change (also B); its code is the next word
//   r1.5     real change (also R); its code is the next word
//   $end     keyword

#include <array>
#include <cstddef>

namespace tracedrive::vcd {

/// The whitespace bytes that separate words: space, tab, LF, CR, VT, FF.
inline constexpr std::array<char, 6> kWhitespace = {' ', '\t', '\n', '\r', '\v', '\f'};

namespace detail {
constexpr std::array<bool, 256> makeSpaceTable() {
  std::array<bool, 256> t{};
  for (char c : kWhitespace) t[static_cast<unsigned char>(c)] = true;
  return t;
}
inline constexpr std::array<bool, 256> kSpaceTable = makeSpaceTable();
}  // namespace detail

/// True when `c` separates words.
inline bool isSpace(char c) { return detail::kSpaceTable[static_cast<unsigned char>(c)]; }

/// The first bytes of the scalar changes that record a level: 0 and 1, and
/// the weak levels that VHDL's std_logic adds, H and h (1), L and l (0).
/// x and z scalars record no level.
inline constexpr std::array<char, 6> kScalarPrefixes = {'0', '1', 'h', 'H', 'l', 'L'};
/// The first bytes of a scalar change, or the digits of a vector, that say
/// the signal let go (high impedance).
inline constexpr std::array<char, 2> kZPrefixes = {'z', 'Z'};

namespace detail {
// -1 for bytes that hold no level, else the level.
constexpr std::array<signed char, 256> makeLevelTable() {
  std::array<signed char, 256> t{};
  for (signed char& v : t) v = -1;
  for (char c : kScalarPrefixes) {
    t[static_cast<unsigned char>(c)] = (c == '1' || c == 'h' || c == 'H') ? 1 : 0;
  }
  return t;
}
inline constexpr std::array<signed char, 256> kLevelTable = makeLevelTable();
}  // namespace detail

/// The level a scalar change's first byte or a vector digit stands for: 0
/// or 1, or -1 when it holds none (x, z, anything else).
inline int level(char c) { return detail::kLevelTable[static_cast<unsigned char>(c)]; }
/// True when `c` is a digit that stands for 1 (1, h, H).
inline bool isHigh(char c) { return level(c) == 1; }
/// True when `c` says the signal let go (z, Z).
inline bool isZ(char c) { return (c | 0x20) == 'z'; }
/// The first bytes of a scalar change that hold neither a level nor z: x
/// and X, and VHDL's U, W and - (any case).
inline constexpr std::array<char, 7> kUnknownPrefixes = {'x', 'X', 'u', 'U', 'w', 'W', '-'};
/// True when the scalar prefix or vector digit `c` holds neither a level nor z.
inline bool isUnknown(char c) { return level(c) < 0 && !isZ(c); }

/// What a time stamp word starts with.
inline constexpr char kTimeStampStart = '#';
/// What a keyword starts with.
inline constexpr char kKeywordStart = '$';
/// What a vector value starts with.
inline constexpr std::array<char, 2> kVectorStarts = {'b', 'B'};
/// What a real value starts with.
inline constexpr std::array<char, 2> kRealStarts = {'r', 'R'};
/// True when `c` starts a vector value (b or B).
inline bool isVectorStart(char c) { return (c | 0x20) == 'b'; }
/// True when `c` starts a real value (r or R).
inline bool isRealStart(char c) { return (c | 0x20) == 'r'; }

/// Words longer than this are passed over, except vector values, which keep
/// their last digits; no bit select reaches further from the right.
inline constexpr std::size_t kLongWord = std::size_t{1} << 24;

// The layout of the reader's buffer: every word it hands out is preceded by
// at least kSpaceBefore readable whitespace bytes (one before the data, and
// the separator before every later word), and followed by kSpaceAfter
// whitespace bytes of padding after the data.
inline constexpr std::size_t kSpaceBefore = 1;
inline constexpr std::size_t kSpaceAfter = 64;

/// The byte before the last of the word [w, w + n), n >= 1: for a word of
/// one byte that is the whitespace byte the buffer layout puts before it.
/// Lets a filter look at a word's last two bytes without a length test.
inline char beforeLast(const char* w, std::size_t n) {
  static_assert(kSpaceBefore >= 1, "a word of one byte needs a readable byte before it");
  return w[static_cast<std::ptrdiff_t>(n) - 2];
}

}  // namespace tracedrive::vcd
