// SPDX-License-Identifier: MIT
/*
 * VCD reader.
 *
 * A Value Change Dump is a sequence of words separated by whitespace (space,
 * tab, LF, CR, VT, FF); line ends carry no meaning. The reader knows these
 * items and passes every other word over:
 *
 *   $timescale 1 ps $end     number and unit, also written 1ps or 10 ns
 *   $var wire 1 ! name $end  type, size, identifier code, reference name,
 *                            and a bit range written as its own word
 *   #123                     time stamp: digits up to the first non-digit
 *   0!  1!                   scalar change of the identifier after the digit;
 *   h!  l!                   H and h read as 1, L and l as 0 (weak levels)
 *   b1010 !  B1010 !         vector change; the identifier is the next word
 *   r1.5 !  R1.5 !           real change, skipped with its identifier
 *
 * $dumpvars, $dumpall, $dumpon, $dumpoff and a lone $end are passed over, and
 * the changes inside them are read like any others. Every other keyword
 * ($comment, $date, $enddefinitions, unknown ones) is skipped with all its
 * words up to its $end; $scope keeps its name and $upscope drops it. A $var
 * whose $end is missing ends before the next $var, $scope, $upscope or
 * $enddefinitions. Every declaration, of any type, goes to the channel
 * binder with the scopes around it.
 *
 * The words come from a VcdScanner (vcd_scanner.h), which owns the input
 * buffer; this parser handles them in place.
 */
#include "capture/vcd_reader.h"

#include <algorithm>
#include <array>
#include <limits>

#include "capture/word_syntax.h"

namespace tracedrive {

namespace {

// Only the start of an overlong timescale is kept and shown; no valid one is
// that long, so a cut one always has an unknown unit.
constexpr std::size_t kTimescaleTextLimit = 1024;

// The value of the vector digits [p, p + n): every digit other than 1 (and
// its weak form h, H) counts as 0, and the value wraps modulo 2^32, so only
// the last 32 digits count.
std::uint32_t vectorDigits(const char* p, std::size_t n) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v = v * 2 + static_cast<std::uint32_t>(vcd::isHigh(p[i]));
  return v;
}

// True when the vector digits [p, p + n) are all z.
bool allZ(const char* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (!vcd::isZ(p[i])) return false;
  }
  return n > 0;
}

// True when some vector digit of [p, p + n) holds no level (x, z, u, w, -).
bool anyWithoutLevel(const char* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (vcd::level(p[i]) < 0) return true;
  }
  return false;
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
  while (!vcd::isSpace(*p)) ++p;
  return p;
}

// First bytes of words that the value change section's fast path leaves
// to the full state machine: keywords and real values.
constexpr std::array<bool, 256> makeSlowStartTable() {
  std::array<bool, 256> t{};
  t[static_cast<unsigned char>(vcd::kKeywordStart)] = true;
  for (char c : vcd::kRealStarts) t[static_cast<unsigned char>(c)] = true;
  return t;
}
constexpr std::array<bool, 256> kSlowStart = makeSlowStartTable();

// Scope names are kept to this depth and length; deeper scopes are only
// counted, and a longer name is kept as one that matches no signal name.
constexpr std::size_t kScopeDepthKept = 4096;
constexpr std::size_t kScopeNameKept = 4096;
constexpr std::size_t kVarWordKept = 64;
// A declaration whose identifier code or reference name is longer is left
// unbound: binding it would hold the word once per channel (17 codes of
// 16 MiB took 317 MB), and no simulator writes such names.
constexpr std::size_t kDeclarationNameKept = 4096;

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

VcdReader::VcdReader(ChannelBinder& binder, TextSink& console, std::size_t blockSize)
    : binder_(binder), console_(console), scanner_(console, blockSize) {}

ReadResult VcdReader::read(ByteSource& in) {
  ReadResult result;
  scopes_.clear();
  stopped_ = false;
  scopesUncounted_ = 0;
  result.ok = scanner_.read(in, *this);
  finish();
  result.curTime = now();
  binder_.finish(result.curTime, console_);
  return result;
}

std::size_t VcdReader::vectorDigitsKept(const char* word) const {
  if (state_ != State::kTop || !vcd::isVectorStart(*word)) return 0;
  return std::max<std::size_t>(32, binder_.digitsNeeded());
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

const char* VcdReader::feed(const char* data, const char* end, bool atEof, std::size_t known) {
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
  auto handle = [&](const char* w, std::size_t n) __attribute__((always_inline)) {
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
    if (binder_.mayEndBoundChange(w, n)) {
      store();
      boundChange(w, n);
      load();
    }
    stampWord = pickWithoutBranch(isStamp, w, stampWord);
    const bool isVector = vcd::isVectorStart(static_cast<char>(c)) & !afterVector;
    vectorWord = pickWithoutBranch(isVector, w, vectorWord);
    afterVector = isVector;
  };
  const char* rest = VcdScanner::words(data, end, atEof, known, handle);
  store();
  settle();
  past();
  return rest;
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
  vectorZ_ = binder_.recordsZ() && allZ(digits, n);
  vectorUnknown_ = !vectorZ_ && binder_.recordsUnknown() && anyWithoutLevel(digits, n);
  if (std::size_t keep = binder_.digitsNeeded()) {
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
    recordVector(std::string_view(w, n));
  } else {
    recordScalar(*w, std::string_view(w + 1, n - 1));
  }
}

void VcdReader::recordScalar(char prefix, std::string_view id) {
  const int level = vcd::level(prefix);
  const bool z = vcd::isZ(prefix);
  if (level < 0 && !(z ? binder_.recordsZ() : binder_.recordsUnknown())) return;
  if (const BoundCode* code = binder_.channelsFor(id)) {
    if (past()) return;
    if (level < 0 && !z) {
      binder_.recordUnknownScalar(*code, now(), console_);
    } else if (level < 0) {
      binder_.recordLetGo(*code, false, now(), console_);
    } else {
      binder_.recordChange(*code, level, {}, now(), console_);
    }
  }
}

void VcdReader::timescaleWord(std::string_view text) {
  if (text[0] == vcd::kKeywordStart) {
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
}

void VcdReader::varWord(std::string_view text) {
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
      keepDeclarationName(varCode_, text);
      break;
    case 3:
      keepDeclarationName(varName_, text);
      state_ = State::kVarTail;
      break;
    case 4:
      // A bit range written as its own word.
      if (text[0] == '[' && text.size() <= kVarWordKept) varRange_.assign(text);
      break;
    default:
      break;
  }
}

void VcdReader::scopeWord(std::string_view text) {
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
}

void VcdReader::word(const char* w, std::size_t n) {
  std::string_view text(w, n);
  // The whole state machine; feed() handles most words of the value change
  // section itself and hands the others here, through slowWord().
  switch (state_) {
    case State::kVectorId:
      state_ = State::kTop;
      recordVector(text);
      return;
    case State::kTop:
      if (*w == vcd::kTimeStampStart) {
        timeStamp(w + 1, n - 1);
      } else if (vcd::isVectorStart(*w)) {
        noteVector(w + 1, n - 1);
        state_ = State::kVectorId;
      } else if (vcd::isRealStart(*w)) {
        state_ = State::kSkipOne;
      } else if (*w == vcd::kKeywordStart) {
        keyword(text);
      } else {
        recordScalar(*w, text.substr(1));
      }
      return;
    case State::kSkipOne:
      state_ = State::kTop;
      return;
    case State::kTimescale:
      timescaleWord(text);
      return;
    case State::kVarWords:
    case State::kVarTail:
      varWord(text);
      return;
    case State::kSkipToEnd:
      if (text == "$end") state_ = State::kTop;
      return;
    case State::kScope:
      scopeWord(text);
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
    varTooLong_ = false;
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

void VcdReader::keepDeclarationName(std::string& kept, std::string_view text) {
  if (text.size() > kDeclarationNameKept) {
    varTooLong_ = true;
    text = {};
  }
  kept.assign(text);
}

void VcdReader::finishDeclaration() {
  if (varTooLong_) {
    if (!warnedTooLong_) {
      console_.put("WARNING, declarations whose code or name is longer than ");
      console_.putUnsigned(kDeclarationNameKept);
      console_.put(" bytes are left unbound\n");
      warnedTooLong_ = true;
    }
    return;
  }
  // Scopes too deep to keep end in one that matches no signal name.
  if (scopesUncounted_ > 0) scopes_.emplace_back();
  binder_.declare({varType_, varSize_, varCode_, varName_, varRange_, scopes_}, console_);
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
}

}  // namespace tracedrive
