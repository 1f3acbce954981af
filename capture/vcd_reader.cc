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
 * The input arrives in large blocks; words are scanned in place, and only a
 * word that straddles two blocks is moved to the front of the buffer before
 * the next block is appended to it. Memory thus stays at one block plus the
 * longest word, whatever the size of the trace.
 */
#include "capture/vcd_reader.h"

#include <array>
#include <cstring>
#include <limits>

namespace tracedrive {

namespace {

// Space bytes after the data stop the word scan without a bounds check, and
// leave room for its eight-byte loads.
constexpr std::size_t kPad = 16;
// Only the start of an overlong timescale is kept; no valid one is that long.
constexpr std::size_t kTimescaleTextLimit = 1024;

constexpr std::array<bool, 256> makeSpaceTable() {
  std::array<bool, 256> t{};
  t[' '] = t['\t'] = t['\n'] = t['\r'] = t['\v'] = t['\f'] = true;
  return t;
}
constexpr std::array<bool, 256> kSpace = makeSpaceTable();

inline bool isSpace(char c) { return kSpace[static_cast<unsigned char>(c)]; }

// Returns the first whitespace byte at or after p. Eight bytes at a time,
// it looks for any byte below '!' and then checks whether that byte really
// is whitespace: other control bytes (NUL included) belong to the word.
inline const char* wordEnd(const char* p) {
  for (;;) {
    std::uint64_t x;
    std::memcpy(&x, p, 8);
    std::uint64_t below = (x - 0x2121212121212121ull) & ~x & 0x8080808080808080ull;
    if (below == 0) {
      p += 8;
      continue;
    }
    p += __builtin_ctzll(below) >> 3;
    if (isSpace(*p)) return p;
    ++p;
  }
}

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

VcdReader::VcdReader(ChannelTable& table, TextSink& console) : table_(table), console_(console) {}

ReadResult VcdReader::read(ByteSource& in) {
  ReadResult result;
  buffer_.assign(kBlockSize + kPad, ' ');
  std::size_t held = 0;  // bytes of an unfinished word at the front
  for (;;) {
    std::size_t capacity = buffer_.size() - kPad;
    if (capacity - held < kBlockSize / 2) {
      buffer_.resize(2 * capacity + kPad);
      capacity = buffer_.size() - kPad;
    }
    char* data = buffer_.data();
    std::ptrdiff_t got = in.read(data + held, capacity - held);
    if (got < 0) {
      result.ok = false;
      break;
    }
    bool atEof = got == 0;
    const char* end = data + held + got;
    std::memset(data + held + got, ' ', kPad);
    const char* rest = scan(data, end, atEof);
    if (atEof) break;
    held = static_cast<std::size_t>(end - rest);
    std::memmove(data, rest, held);
  }
  finish();
  result.curTime = curTime_;
  return result;
}

const char* VcdReader::scan(const char* p, const char* end, bool atEof) {
  for (;;) {
    while (p < end && isSpace(*p)) ++p;
    if (p == end) return end;
    const char* w = p;
    p = wordEnd(p);
    if (p >= end) {
      if (!atEof) return w;
      p = end;
    }
    std::size_t n = static_cast<std::size_t>(p - w);
    if (state_ == State::kTop && (*w == '0' || *w == '1')) {
      // The common case: a scalar change.
      table_.record(std::string_view(w + 1, n - 1), *w - '0', curTime_, console_);
    } else {
      word(w, n);
    }
  }
}

void VcdReader::word(const char* w, std::size_t n) {
  std::string_view text(w, n);
  switch (state_) {
    case State::kTop:
      switch (*w) {
        case '#':
          timeStamp(w + 1, n - 1);
          return;
        case '0':
        case '1':
          table_.record(text.substr(1), *w - '0', curTime_, console_);
          return;
        case 'b':
        case 'B': {
          // Every digit other than 1 counts as 0; the value wraps modulo 2^32,
          // so only the last 32 digits count.
          std::uint32_t v = 0;
          for (std::size_t i = 1; i < n; ++i) v = v * 2 + (w[i] == '1');
          vectorValue_ = v;
          state_ = State::kVectorId;
          return;
        }
        case 'r':
        case 'R':
          state_ = State::kSkipOne;
          return;
        case '$':
          keyword(text);
          return;
        default:
          return;
      }
    case State::kVectorId:
      state_ = State::kTop;
      table_.record(text, static_cast<std::int32_t>(vectorValue_), curTime_, console_);
      return;
    case State::kSkipOne:
      state_ = State::kTop;
      return;
    case State::kTimescale:
      if (*w == '$') {
        finishTimescale();
        state_ = State::kTop;
        if (text != "$end") keyword(text);
        return;
      }
      if (timescaleText_.size() < kTimescaleTextLimit) {
        timescaleText_.append(text.substr(0, kTimescaleTextLimit - timescaleText_.size()));
      }
      return;
    case State::kVarWords:
    case State::kVarTail:
      if (text == "$end" || endsDeclaration(text)) {
        finishDeclaration();
        state_ = State::kTop;
        if (text != "$end") keyword(text);
        return;
      }
      if (state_ == State::kVarWords) {
        switch (varWordCount_++) {
          case 0:
            varType_.assign(text);
            break;
          case 2:
            varCode_.assign(text);
            break;
          case 3:
            varName_.assign(text);
            state_ = State::kVarTail;
            break;
          default:
            break;
        }
      }
      return;
    case State::kSkipToEnd:
      if (text == "$end") state_ = State::kTop;
      return;
  }
}

void VcdReader::keyword(std::string_view w) {
  if (w == "$timescale") {
    timescaleText_.clear();
    state_ = State::kTimescale;
  } else if (w == "$var") {
    varWordCount_ = 0;
    varType_.clear();
    varCode_.clear();
    varName_.clear();
    state_ = State::kVarWords;
  } else if (w == "$end" || w == "$dumpvars" || w == "$dumpall" || w == "$dumpon" ||
             w == "$dumpoff") {
    state_ = State::kTop;
  } else {
    state_ = State::kSkipToEnd;
  }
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
  curTime_ = static_cast<double>(stamp) * timeNumber_ / timeDivisor_;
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
  console_.put("TIMESCALE == ");
  console_.putInt(static_cast<long long>(number));
  console_.put(" [");
  console_.put(unit);
  console_.put("]\n");
  for (const TimeUnit& u : kUnits) {
    if (number >= 1 && unit == u.name) {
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
  if (varType_ == "wire") table_.bind(varName_, varCode_, console_);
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
}

}  // namespace tracedrive
