// SPDX-License-Identifier: MIT
#pragma once

/*
 * The scanner of a VCD trace: it reads the input in large blocks, drops a
 * UTF-8 byte order mark before the first word, finds the words and hands
 * them to a handler in place, and passes over words too long to hold.
 *
 * Words are found 64 bytes at a time from a mask of the whitespace bytes;
 * only a word that straddles two blocks is moved to the front of the buffer
 * before the next block is appended to it. Memory thus stays at one block
 * plus the longest word, whatever the size of the trace. A word longer than
 * vcd::kLongWord is passed over with one warning, except a vector value,
 * which keeps only the last digits its handler asks for.
 *
 * What the words mean is the handler's business (see VcdReader). It offers:
 *
 *   const char* feed(const char* data, const char* end, bool atEof, std::size_t known)
 *       handles every complete word in [data, end) (with atEof the last one
 *       too), most simply through words(); returns where an unfinished word
 *       begins. The first `known` bytes are known to start one word.
 *   std::size_t vectorDigitsKept(const char* word) const
 *       for an unfinished word at `word`: how many of its last digits to keep
 *       when it is a vector value that may be cut, else 0.
 *   bool stopped() const
 *       true once the handler needs no more of the input: the read ends
 *       after the block it has just handled, as if the input ended there.
 */

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "capture/word_syntax.h"
#include "io/byte_source.h"
#include "io/text_sink.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tracedrive {

namespace scan_detail {

// The vector compare below finds the whitespace set as ' ' and the five
// control bytes '\t' to '\t' + 4; it must stay the set of vcd::kWhitespace.
constexpr bool whitespaceIsBlankAndTabToCr() {
  int found = 0;
  for (char c : vcd::kWhitespace) found += c == ' ' || (c >= '\t' && c <= '\t' + 4);
  return found == 6 && vcd::kWhitespace.size() == 6 && '\t' + 4 == '\r';
}
static_assert(whitespaceIsBlankAndTabToCr());

// Bit i of the result is set when p[i] is whitespace, for i from 0 to 63.
// The scan finds words from these masks with bit operations, so that finding
// the end of one word does not wait on a byte-by-byte loop.
inline std::uint64_t spaceMask(const char* p) {
#if defined(__SSE2__)
  const __m128i blank = _mm_set1_epi8(' ');
  const __m128i tab = _mm_set1_epi8('\t');
  const __m128i four = _mm_set1_epi8(4);  // tab, LF, VT, FF, CR are '\t' to '\t' + 4
  std::uint64_t mask = 0;
  for (int i = 0; i < 4; ++i) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    __m128i control = _mm_sub_epi8(v, tab);
    __m128i isControlSpace = _mm_cmpeq_epi8(_mm_min_epu8(control, four), control);
    __m128i isSpace = _mm_or_si128(isControlSpace, _mm_cmpeq_epi8(v, blank));
    mask |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(isSpace)))
            << (16 * i);
  }
  return mask;
#else
  std::uint64_t mask = 0;
  for (int i = 0; i < 64; ++i) mask |= static_cast<std::uint64_t>(vcd::isSpace(p[i])) << i;
  return mask;
#endif
}

// The number of set bits; without a loop or a library call on processors
// that lack a population count instruction.
inline int bitCount(std::uint64_t x) {
#if defined(__POPCNT__)
  return std::popcount(x);
#else
  x = x - ((x >> 1) & 0x5555555555555555ull);
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0full;
  return static_cast<int>((x * 0x0101010101010101ull) >> 56);
#endif
}

}  // namespace scan_detail

class VcdScanner {
 public:
  /// A scanner that asks its source for `blockSize` bytes at a time (1 to
  /// vcd::kLongWord) and prints its warnings on `console`.
  VcdScanner(TextSink& console, std::size_t blockSize)
      : console_(console), blockSize_(std::clamp<std::size_t>(blockSize, 1, vcd::kLongWord)) {}

  /// Reads `in` to its end, handing every word to `handler`; false when the
  /// source reported a read error (what came before it was handed out).
  template <class Handler>
  bool read(ByteSource& in, Handler& handler);

  /// Calls `onWord(w, n)` for every complete word of [data, end), in order;
  /// with `atEof` the last word counts as complete. The first `known` bytes
  /// are known to be the start of one word, so that a word held over from
  /// earlier blocks is not scanned again. Returns where an unfinished word
  /// begins, or `end`. [data, end) must lie in the buffer read() hands out.
  /// Always inlined into its caller, so that the state `onWord` keeps in the
  /// caller's locals stays in registers: a call here made the reader about
  /// 24 % slower on bench/run's trace.
  template <class OnWord>
  [[gnu::always_inline]] static const char* words(const char* data, const char* end, bool atEof,
                                                  std::size_t known, OnWord&& onWord);

 private:
  // Space bytes after the data stop a byte scan without a bounds check and
  // leave room for the 64-byte chunks of words().
  static constexpr std::size_t kPad = vcd::kSpaceAfter;
  static_assert(kPad >= 64, "the scan reads whole 64-byte chunks");

  // How the first bytes of the input stand to a UTF-8 byte order mark.
  enum class Mark : std::uint8_t { kNone, kWhole, kUndecided };
  static Mark byteOrderMark(const char* data, std::size_t filled, bool atEof);
  // The length of the rest of a passed-over word at the front of the
  // `filled` bytes at `data`, up to the whitespace after it.
  static std::size_t overlongRest(const char* data, std::size_t filled);
  // Says, once per read (`warned`), that overlong words are passed over.
  void warnLong(bool& warned);

  TextSink& console_;
  std::size_t blockSize_;
  std::vector<char> buffer_;
};

inline VcdScanner::Mark VcdScanner::byteOrderMark(const char* data, std::size_t filled,
                                                   bool atEof) {
  static constexpr unsigned char kMark[] = {0xEF, 0xBB, 0xBF};
  std::size_t same = 0;
  while (same < filled && same < 3 && static_cast<unsigned char>(data[same]) == kMark[same]) {
    ++same;
  }
  if (same == 3) return Mark::kWhole;
  return same == filled && !atEof ? Mark::kUndecided : Mark::kNone;
}

inline std::size_t VcdScanner::overlongRest(const char* data, std::size_t filled) {
  std::size_t skip = 0;
  while (skip + 64 <= filled && scan_detail::spaceMask(data + skip) == 0) skip += 64;
  while (skip < filled && !vcd::isSpace(data[skip])) ++skip;
  return skip;
}

inline void VcdScanner::warnLong(bool& warned) {
  if (warned) return;
  console_.put("WARNING, words longer than ");
  console_.putUnsigned(vcd::kLongWord);
  console_.put(" bytes are passed over\n");
  warned = true;
}

template <class Handler>
bool VcdScanner::read(ByteSource& in, Handler& handler) {
  // The layout of vcd::kSpaceBefore: a space before the data, so that the
  // byte before every word is whitespace, and kPad spaces after it.
  static_assert(vcd::kSpaceBefore == 1);
  buffer_.assign(1 + blockSize_ + kPad, ' ');
  // The buffer holds at most one word longer than a block, and no longer
  // than kLongWord + 1 bytes: a longer one is known to be too long.
  const std::size_t capacityLimit = vcd::kLongWord + 1 + blockSize_;
  std::size_t held = 0;      // bytes of an unfinished word at the front
  bool atStart = true;       // a byte order mark may still be there
  bool passingOver = false;  // inside a word that is passed over
  bool warnedLong = false;
  for (;;) {
    std::size_t capacity = buffer_.size() - 1 - kPad;
    if (capacity - held < (blockSize_ + 1) / 2 && capacity < capacityLimit) {
      buffer_.resize(1 + std::min(2 * capacity, capacityLimit) + kPad);
      capacity = buffer_.size() - 1 - kPad;
    }
    char* data = buffer_.data() + 1;
    std::size_t room = capacity - held;
    if (held > 0) room = std::min(room, vcd::kLongWord + 1 - held);
    std::ptrdiff_t got = in.read(data + held, room);
    if (got < 0) return false;
    bool atEof = got == 0;
    std::size_t filled = held + static_cast<std::size_t>(got);
    if (atStart) {
      const Mark mark = byteOrderMark(data, filled, atEof);
      if (mark == Mark::kUndecided) {
        held = filled;  // too few bytes yet to tell
        continue;
      }
      // A UTF-8 byte order mark before the first word is no part of it.
      if (mark == Mark::kWhole) {
        filled -= 3;
        std::memmove(data, data + 3, filled);
      }
      atStart = false;
    }
    std::size_t skip = 0;
    if (passingOver) {
      skip = overlongRest(data, filled);
      passingOver = skip == filled;
    }
    const char* end = data + filled;
    std::memset(data + filled, ' ', kPad);
    // What follows a passed-over word starts at whitespace, as the layout of
    // vcd::kSpaceBefore asks.
    const char* rest = handler.feed(data + skip, end, atEof, held);
    // A handler that has what it needs reads no further.
    if (atEof || handler.stopped()) return true;
    held = static_cast<std::size_t>(end - rest);
    if (rest != data) std::memmove(data, rest, held);
    if (const std::size_t keep = held > 0 ? handler.vectorDigitsKept(data) : 0) {
      // A long vector value keeps only the digits its value and the bit
      // selects read, so that it is never held whole.
      if (held > 1 + keep + blockSize_) {
        std::memmove(data + 1, data + held - keep, keep);
        held = 1 + keep;
      }
    } else if (held > vcd::kLongWord) {
      warnLong(warnedLong);
      held = 0;
      passingOver = true;
    }
  }
}

template <class OnWord>
[[gnu::always_inline]] inline const char* VcdScanner::words(const char* data, const char* end,
                                                            bool atEof, std::size_t known,
                                                            OnWord&& onWord) {
  // Two passes over each stretch of kStretch bytes: the first turns the
  // whitespace masks of its 64-byte chunks into the offsets where a word
  // starts or ends (the bits where the mask changes), the second hands out
  // the words between those offsets. The handling loop thus has no branch
  // that depends on where words fall within chunks.
  constexpr std::size_t kStretch = 4096;
  std::uint32_t edges[kStretch + 80];
  const std::size_t size = static_cast<std::size_t>(end - data);
  // Whole chunks inside the word at the front need no look.
  const std::size_t first = known / 64 * 64;
  std::uint64_t before = first == 0;  // whether the byte before the chunk is whitespace
  bool inWord = first > 0;
  std::size_t openStart = 0;
  for (std::size_t stretch = first; stretch < size; stretch += kStretch) {
    std::size_t count = 0;
    const std::size_t stop = std::min(stretch + kStretch, size);
    for (std::size_t base = stretch; base < stop; base += 64) {
      std::uint64_t spaces = scan_detail::spaceMask(data + base);
      std::uint64_t changes = spaces ^ ((spaces << 1) | before);
      before = spaces >> 63;
      // Writes sixteen offsets whatever the count (a chunk of usual trace
      // lines has about that many), then more only if needed. The top bit
      // keeps the bit scan defined once the changes run out.
      const int found = scan_detail::bitCount(changes);
      std::uint32_t* out = edges + count;
      const auto offset = static_cast<std::uint32_t>(base - stretch);
      for (int i = 0; i < 16; ++i) {
        out[i] = offset + static_cast<std::uint32_t>(__builtin_ctzll(changes | (1ull << 63)));
        changes &= changes - 1;
      }
      for (int i = 16; i < found; ++i) {
        out[i] = offset + static_cast<std::uint32_t>(__builtin_ctzll(changes));
        changes &= changes - 1;
      }
      count += static_cast<std::size_t>(found);
    }
    // A word that reaches the end of the data may go on in the next block:
    // its end is dropped, so that it stays open.
    if (count > 0 && stretch + edges[count - 1] >= size) --count;
    const std::uint32_t* e = edges;
    const std::uint32_t* const eEnd = edges + count;
    if (inWord && e != eEnd) {
      onWord(data + openStart, stretch + *e - openStart);
      inWord = false;
      ++e;
    }
    const char* const at = data + stretch;
    for (; eEnd - e >= 2; e += 2) onWord(at + e[0], e[1] - e[0]);
    if (e != eEnd) {
      openStart = stretch + *e;
      inWord = true;
    }
  }
  if (inWord) {
    if (!atEof) return data + openStart;
    onWord(data + openStart, size - openStart);
  }
  return end;
}

}  // namespace tracedrive
