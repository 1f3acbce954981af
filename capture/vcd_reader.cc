// SPDX-License-Identifier: MIT
/*
 * VCD reader.
 *
 * A Value Change Dump is a sequence of words separated by whitespace (space,
 * tab, LF, CR, VT, FF); line ends carry no meaning. The reader knows these
 * items and passes every other word over:
 *
 *   $timescale 1 ps $end     number and unit, also written 1ps or 10 ns
 *   $var wire 1 ! name $end  type, size, identifier code, reference name;
 *                            a bit range after the name is skipped
 *   #123                     time stamp: digits up to the first non-digit
 *   0!  1!                   scalar change of the identifier after the digit
 *   b1010 !  B1010 !         vector change; the identifier is the next word
 *   r1.5 !  R1.5 !           real change, skipped with its identifier
 *
 * $dumpvars, $dumpall, $dumpon, $dumpoff and a lone $end are passed over, and
 * the changes inside them are read like any others. Every other keyword
 * ($comment, $date, $scope, $enddefinitions, unknown ones) is skipped with
 * all its words up to its $end. A $var whose $end is missing ends before the
 * next $var, $scope, $upscope or $enddefinitions.
 *
 * The input arrives in large blocks; words are found 64 bytes at a time
 * from a mask of the whitespace bytes and handled in place, and only a
 * word that straddles two blocks is moved to the front of the buffer before
 * the next block is appended to it. Memory thus stays at one block plus the
 * longest word, whatever the size of the trace.
 */
#include "capture/vcd_reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>

#include "capture/word_syntax.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tracedrive {

namespace {

#if defined(__GNUC__)
#define TRACEDRIVE_ALWAYS_INLINE __attribute__((always_inline))
#else
#define TRACEDRIVE_ALWAYS_INLINE
#endif

// Space bytes after the data stop the word scan without a bounds check and
// leave room for its 64-byte chunks.
constexpr std::size_t kPad = vcd::kSpaceAfter;
static_assert(kPad >= 64, "the scan reads whole 64-byte chunks");
// Only the start of an overlong timescale is kept and shown; no valid one is
// that long, so a cut one always has an unknown unit.
constexpr std::size_t kTimescaleTextLimit = 1024;

using vcd::isSpace;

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
  for (int i = 0; i < 64; ++i) mask |= static_cast<std::uint64_t>(isSpace(p[i])) << i;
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

// The value of the vector digits [p, p + n): every digit other than 1 counts
// as 0, and the value wraps modulo 2^32, so only the last 32 digits count.
std::uint32_t vectorDigits(const char* p, std::size_t n) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v = v * 2 + (p[i] == '1');
  return v;
}

// `yes` when `pick` is set, else `no`, computed without a branch: compilers
// tend to turn a plain ?: into a jump, which the random order of a trace's
// words would mispredict. Measured with bench/run on a 256 MiB trace, the
// scan takes about 25 % longer with a plain ?: here.
inline const char* pickWithoutBranch(bool pick, const char* yes, const char* no) {
  std::uintptr_t mask = 0 - static_cast<std::uintptr_t>(pick);
  return reinterpret_cast<const char*>((reinterpret_cast<std::uintptr_t>(yes) & mask) |
                                       (reinterpret_cast<std::uintptr_t>(no) & ~mask));
}

// The first whitespace byte at or after p; the buffer's padding stops it.
inline const char* wordEnd(const char* p) {
  while (!isSpace(*p)) ++p;
  return p;
}

// First bytes of words that the value change section's fast path leaves
// to the full state machine: keywords and real values.
constexpr std::array<bool, 256> makeSlowStartTable() {
  std::array<bool, 256> t{};
  t[static_cast<unsigned char>(vcd::kKeywordStart)] = true;
  t['r'] = t['R'] = true;  // vcd::isRealStart
  return t;
}
constexpr std::array<bool, 256> kSlowStart = makeSlowStartTable();

// Scope names are kept to this depth and length; deeper scopes are only
// counted, and a longer name is kept as one that matches no signal name.
constexpr std::size_t kScopeDepthKept = 4096;
constexpr std::size_t kScopeNameKept = 4096;
constexpr std::size_t kVarWordKept = 64;

// Keywords that end a $var whose own $end is missing.
bool endsDeclaration(std::string_view w) {
  return w == "$var" || w == "$scope" || w == "$upscope" || w == "$enddefinitions";
}

struct TimeUnit {
  std::string_view name;
  double divisor;
};
constexpr TimeUnit kUnits[] = {{"s", 1e0},  {"ms", 1e3},  {"us", 1e6},
                               {"ns", 1e9}, {"ps", 1e12}, {"fs", 1e15}};

}  // namespace

VcdReader::VcdReader(ChannelTable& table, TextSink& console, std::size_t blockSize)
    : table_(table),
      console_(console),
      blockSize_(std::clamp<std::size_t>(blockSize, 1, vcd::kLongWord)) {}

ReadResult VcdReader::read(ByteSource& in) {
  ReadResult result;
  // The layout of vcd::kSpaceBefore: a space before the data, so that the
  // byte before every word is whitespace, and kPad spaces after it.
  static_assert(vcd::kSpaceBefore == 1);
  buffer_.assign(1 + blockSize_ + kPad, ' ');
  scopes_.clear();
  scopesUncounted_ = 0;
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
    if (got < 0) {
      result.ok = false;
      break;
    }
    bool atEof = got == 0;
    std::size_t filled = held + static_cast<std::size_t>(got);
    if (atStart) {
      // A UTF-8 byte order mark before the first word is no part of it.
      static constexpr unsigned char kMark[] = {0xEF, 0xBB, 0xBF};
      std::size_t same = 0;
      while (same < filled && same < 3 && static_cast<unsigned char>(data[same]) == kMark[same]) {
        ++same;
      }
      if (same == 3) {
        filled -= 3;
        std::memmove(data, data + 3, filled);
      } else if (same == filled && !atEof) {
        held = filled;  // too few bytes yet to tell
        continue;
      }
      atStart = false;
    }
    std::size_t skip = 0;
    if (passingOver) {
      // The rest of an overlong word, up to the whitespace after it.
      while (skip + 64 <= filled && spaceMask(data + skip) == 0) skip += 64;
      while (skip < filled && !isSpace(data[skip])) ++skip;
      passingOver = skip == filled;
    }
    const char* end = data + filled;
    std::memset(data + filled, ' ', kPad);
    // What follows a passed-over word starts at whitespace, as the layout of
    // vcd::kSpaceBefore asks.
    const char* rest = scan(data + skip, end, atEof, held);
    if (atEof) break;
    held = static_cast<std::size_t>(end - rest);
    if (rest != data) std::memmove(data, rest, held);
    if (state_ == State::kTop && held > 0 && vcd::isVectorStart(*data)) {
      // A long vector value keeps only the digits its value and the bit
      // selects read, so that it is never held whole.
      const std::size_t keep = std::max<std::size_t>(32, table_.digitsNeeded());
      if (held > 1 + keep + blockSize_) {
        std::memmove(data + 1, data + held - keep, keep);
        held = 1 + keep;
      }
    } else if (held > vcd::kLongWord) {
      if (!warnedLong) {
        console_.put("WARNING, words longer than 16777216 bytes are passed over\n");
        warnedLong = true;
      }
      held = 0;
      passingOver = true;
    }
  }
  finish();
  result.curTime = now();
  return result;
}

void VcdReader::timeStamp(const char* digits, std::size_t n) {
  if (n == 0 || digits[0] < '0' || digits[0] > '9') return;
  std::uint64_t stamp = 0;
  for (std::size_t i = 0; i < n && digits[i] >= '0' && digits[i] <= '9'; ++i) {
    if (__builtin_mul_overflow(stamp, 10u, &stamp) ||
        __builtin_add_overflow(stamp, static_cast<unsigned>(digits[i] - '0'), &stamp)) {
      return;  // above 2^64 - 1: the time stays as it was
    }
  }
  stamp_ = stamp;
  stampPending_ = true;
}

const char* VcdReader::scan(const char* data, const char* end, bool atEof, std::size_t known) {
  // Two passes over each stretch of kStretch bytes: the first turns the
  // whitespace masks of its 64-byte chunks into the offsets where a word
  // starts or ends (the bits where the mask changes), the second handles
  // the words between those offsets. The handling loop thus has no branch
  // that depends on where words fall within chunks.
  //
  // In the value change section, scalar changes, vector changes with their
  // identifiers, and time stamps come in random order, so a branch on which
  // one a word is would often be mispredicted. Instead every word is only
  // tested, without a branch on its kind, for whether its last two bytes
  // can end a change of a bound signal; meanwhile the scan notes where the
  // latest time stamp and the latest vector value stand, and reads them
  // only when such a change needs them, or before their words leave the
  // buffer. Words that start with '$', 'r' or 'R', and everything outside
  // the value change section, go through the full state machine in word().
  // The rare paths are calls, so that the loop keeps its state in registers.
  constexpr std::size_t kStretch = 4096;
  std::uint32_t edges[kStretch + 80];
  const std::size_t size = static_cast<std::size_t>(end - data);
  // Whole chunks inside the word at the front need no look.
  const std::size_t first = known / 64 * 64;
  std::uint64_t before = first == 0;  // whether the byte before the chunk is whitespace
  bool inWord = first > 0;
  std::size_t openStart = 0;
  bool fast = state_ == State::kTop || state_ == State::kVectorId;
  bool afterVector = state_ == State::kVectorId;  // the word is a vector's identifier
  const char* vectorWord = nullptr;               // that vector's word, while it is in the buffer
  const char* stampWord = nullptr;                // the latest time stamp word not yet read
  auto store = [&] {
    fast_ = fast;
    afterVector_ = afterVector;
    vectorWord_ = vectorWord;
    stampWord_ = stampWord;
  };
  auto load = [&] {
    fast = fast_;
    afterVector = afterVector_;
    vectorWord = vectorWord_;
    stampWord = stampWord_;
  };
  auto handle = [&](const char* w, std::size_t n) TRACEDRIVE_ALWAYS_INLINE {
    const auto c = static_cast<unsigned char>(*w);
    // A time stamp of 1 to 19 digits is noted; any other '#' word is read
    // at once (it may leave the time as it was).
    const bool isStamp = (c == vcd::kTimeStampStart) & !afterVector;
    const bool usualStamp = (n <= 20) & (static_cast<unsigned>(w[1] - '0') < 10);
    if (!fast | kSlowStart[c] | (isStamp & !usualStamp)) {
      store();
      slowWord(w, n);
      load();
      return;
    }
    if (table_.mayEndBoundChange(w, n)) {
      store();
      boundChange(w, n);
      load();
    }
    stampWord = pickWithoutBranch(isStamp, w, stampWord);
    const bool isVector = vcd::isVectorStart(static_cast<char>(c)) & !afterVector;
    vectorWord = pickWithoutBranch(isVector, w, vectorWord);
    afterVector = isVector;
  };
  auto leave = [&](const char* rest) {
    store();
    settle();
    return rest;
  };

  for (std::size_t stretch = first; stretch < size; stretch += kStretch) {
    std::size_t count = 0;
    const std::size_t stop = std::min(stretch + kStretch, size);
    for (std::size_t base = stretch; base < stop; base += 64) {
      std::uint64_t spaces = spaceMask(data + base);
      std::uint64_t changes = spaces ^ ((spaces << 1) | before);
      before = spaces >> 63;
      // Writes sixteen offsets whatever the count (a chunk of usual trace
      // lines has about that many), then more only if needed. The top bit
      // keeps the bit scan defined once the changes run out.
      const int found = bitCount(changes);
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
      handle(data + openStart, stretch + *e - openStart);
      inWord = false;
      ++e;
    }
    const char* const at = data + stretch;
    for (; eEnd - e >= 2; e += 2) handle(at + e[0], e[1] - e[0]);
    if (e != eEnd) {
      openStart = stretch + *e;
      inWord = true;
    }
  }
  if (inWord) {
    if (!atEof) return leave(data + openStart);
    handle(data + openStart, size - openStart);
  }
  return leave(end);
}

void VcdReader::settle() {
  if (stampWord_) {
    timeStamp(stampWord_ + 1, static_cast<std::size_t>(wordEnd(stampWord_) - stampWord_) - 1);
    stampWord_ = nullptr;
  }
  if (afterVector_ && vectorWord_) {
    noteVector(vectorWord_ + 1, static_cast<std::size_t>(wordEnd(vectorWord_) - vectorWord_) - 1);
    vectorWord_ = nullptr;
  }
  state_ = afterVector_ ? State::kVectorId : (fast_ ? State::kTop : state_);
}

void VcdReader::noteVector(const char* digits, std::size_t n) {
  vectorValue_ = vectorDigits(digits, n);
  if (std::size_t keep = table_.digitsNeeded()) {
    if (n > keep) {
      digits += n - keep;
      n = keep;
    }
    vectorTail_.assign(digits, n);
  }
}

void VcdReader::slowWord(const char* w, std::size_t n) {
  settle();
  word(w, n);
  fast_ = state_ == State::kTop || state_ == State::kVectorId;
  afterVector_ = state_ == State::kVectorId;
}

void VcdReader::boundChange(const char* w, std::size_t n) {
  settle();
  if (afterVector_) {
    record(std::string_view(w, n), static_cast<std::int32_t>(vectorValue_), vectorTail_);
  } else if (vcd::isScalarValue(*w)) {
    record(std::string_view(w + 1, n - 1), *w - '0', {});
  }
}

void VcdReader::word(const char* w, std::size_t n) {
  std::string_view text(w, n);
  // The whole state machine; scan() handles most words of the value change
  // section itself and hands the others here.
  switch (state_) {
    case State::kVectorId:
      state_ = State::kTop;
      record(text, static_cast<std::int32_t>(vectorValue_), vectorTail_);
      return;
    case State::kTop:
      switch (*w) {
        case vcd::kTimeStampStart:
          timeStamp(w + 1, n - 1);
          return;
        case vcd::kScalarPrefixes[0]:
        case vcd::kScalarPrefixes[1]:
          record(text.substr(1), *w - '0', {});
          return;
        case 'b':
        case 'B':
          noteVector(w + 1, n - 1);
          state_ = State::kVectorId;
          return;
        case 'r':
        case 'R':
          state_ = State::kSkipOne;
          return;
        case vcd::kKeywordStart:
          keyword(text);
          return;
        default:
          return;
      }
    case State::kSkipOne:
      state_ = State::kTop;
      return;
    case State::kTimescale:
      if (*w == vcd::kKeywordStart) {
        finishTimescale();
        state_ = State::kTop;
        if (text != "$end") keyword(text);
        return;
      }
      if (timescaleText_.size() + text.size() > kTimescaleTextLimit) {
        timescaleCut_ = true;
        text = text.substr(0, kTimescaleTextLimit - timescaleText_.size());
      }
      timescaleText_.append(text);
      return;
    case State::kVarWords:
    case State::kVarTail:
      if (text == "$end" || endsDeclaration(text)) {
        finishDeclaration();
        state_ = State::kTop;
        if (text != "$end") keyword(text);
        return;
      }
      if (varWordCount_ > 4) return;
      switch (varWordCount_++) {
        case 0:
          // Longer types, sizes and ranges mean nothing to the table; they
          // are kept empty so that long words take no memory here.
          varType_.assign(text.size() <= kVarWordKept ? text : std::string_view());
          break;
        case 1:
          varSize_.assign(text.size() <= kVarWordKept ? text : std::string_view());
          break;
        case 2:
          varCode_.assign(text);
          break;
        case 3:
          varName_.assign(text);
          state_ = State::kVarTail;
          break;
        case 4:
          // A bit range written as its own word.
          if (*w == '[' && text.size() <= kVarWordKept) varRange_.assign(text);
          break;
        default:
          break;
      }
      return;
    case State::kSkipToEnd:
      if (text == "$end") state_ = State::kTop;
      return;
    case State::kScope:
      if (text == "$end") {
        state_ = State::kTop;
        if (scopes_.size() < kScopeDepthKept) {
          scopes_.push_back(scopeName_);
        } else {
          ++scopesUncounted_;
        }
      } else if (scopeWordCount_ < 2 && ++scopeWordCount_ == 2) {
        // $scope module NAME $end: the second word is the name.
        if (text.size() <= kScopeNameKept) scopeName_.assign(text);
      }
      return;
  }
}

void VcdReader::keyword(std::string_view w) {
  if (w == "$timescale") {
    timescaleText_.clear();
    timescaleCut_ = false;
    state_ = State::kTimescale;
  } else if (w == "$var") {
    varWordCount_ = 0;
    varType_.clear();
    varSize_.clear();
    varCode_.clear();
    varName_.clear();
    varRange_.clear();
    state_ = State::kVarWords;
  } else if (w == "$scope") {
    scopeWordCount_ = 0;
    scopeName_.clear();
    state_ = State::kScope;
  } else if (w == "$upscope") {
    if (scopesUncounted_ > 0) {
      --scopesUncounted_;
    } else if (!scopes_.empty()) {
      scopes_.pop_back();
    }
    state_ = State::kSkipToEnd;
  } else if (w == "$end" || w == "$dumpvars" || w == "$dumpall" || w == "$dumpon" ||
             w == "$dumpoff") {
    state_ = State::kTop;
  } else {
    state_ = State::kSkipToEnd;
  }
}

void VcdReader::finishTimescale() {
  std::string_view text = timescaleText_;
  std::size_t digits = 0;
  std::uint64_t number = 0;
  bool fits = true;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
    number = number * 10 + static_cast<unsigned>(text[digits] - '0');
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
      fits = false;
      number = 0;
    }
    ++digits;
  }
  if (!fits) number = 0;
  std::string_view unit = text.substr(digits);
  now();  // stamps read so far keep the unit they were read with
  console_.put("TIMESCALE == ");
  console_.putInt(static_cast<long long>(number));
  console_.put(" [");
  console_.put(unit);
  console_.put("]\n");
  for (const TimeUnit& u : kUnits) {
    if (number >= 1 && !timescaleCut_ && unit == u.name) {
      timeNumber_ = static_cast<double>(number);
      timeDivisor_ = u.divisor;
      return;
    }
  }
  console_.put("WARNING, unknown timescale unit, time stamps read as picoseconds\n");
  timeNumber_ = 1.0;
  timeDivisor_ = 1e12;
}

void VcdReader::finishDeclaration() {
  // Scopes too deep to keep end in one that matches no signal name.
  if (scopesUncounted_ > 0) scopes_.emplace_back();
  table_.declare({varType_, varSize_, varCode_, varName_, varRange_, scopes_}, console_);
  if (scopesUncounted_ > 0) scopes_.pop_back();
}

void VcdReader::finish() {
  switch (state_) {
    case State::kTimescale:
      finishTimescale();
      break;
    case State::kVarWords:
    case State::kVarTail:
      finishDeclaration();
      break;
    default:
      break;
  }
  state_ = State::kTop;
  table_.reportUnbound(console_);
}

}  // namespace tracedrive
