// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "capture/channel_binder.h"
#include "capture/vcd_scanner.h"
#include "io/byte_source.h"
#include "io/text_sink.h"

namespace tracedrive {

/// What a whole read found.
struct ReadResult {
  /// False when the source reported a read error; what came before it is kept.
  bool ok = true;
  /// Time of the last time stamp that held a number, in seconds (0.0 without one).
  double curTime = 0.0;
};

// Reads a VCD trace in one pass: a VcdScanner finds the words, and this
// parser gives them their meaning. It offers every declaration, with the
// scopes around it, to a channel binder, which binds channels by pattern or
// by name, and records the changes of the bound codes through it.
class VcdReader {
 public:
  /// A reader that feeds `binder`, prints its trace on `console`, and asks
  /// its source for `blockSize` bytes at a time (at least 1).
  VcdReader(ChannelBinder& binder, TextSink& console, std::size_t blockSize = kBlockSize);

  /// Reads `in` to its end, and ends the binder's read (see ChannelBinder::finish()).
  ReadResult read(ByteSource& in);

  /// Makes read() stop at the first time stamp past `seconds`: no change
  /// after it is recorded, and no more of the input is read once the block
  /// that holds it is handled.
  void stopPast(double seconds) { stopPast_ = seconds; }

  /// The block size the reader asks its source for unless told otherwise.
  static constexpr std::size_t kBlockSize = 1 << 20;

  /// For the scanner: handles every complete word of [data, end) (see vcd_scanner.h).
  const char* feed(const char* data, const char* end, bool atEof, std::size_t known);
  /// For the scanner: how many last digits an unfinished vector value at
  /// `word` keeps, or 0 when the word is no vector value.
  std::size_t vectorDigitsKept(const char* word) const;
  /// For the scanner: true once a time stamp past stopPast() was read.
  bool stopped() const { return stopped_; }

 private:
  enum class State : std::uint8_t {
    kTop,        // between items
    kVectorId,   // a vector value was read; the next word is its identifier
    kSkipOne,    // a real value was read; its identifier is skipped
    kTimescale,  // inside $timescale
    kVarWords,   // inside $var, before its fourth word
    kVarTail,    // inside $var, after its fourth word
    kSkipToEnd,  // inside a keyword section that is skipped to its $end
    kScope,      // inside $scope, which is skipped to its $end but for its name
  };

  void word(const char* w, std::size_t n);
  // The rare paths of feed(), which keeps its state in the four members
  // below while they run.
  void settle();
  void slowWord(const char* w, std::size_t n);
  void boundChange(const char* w, std::size_t n);
  void keyword(std::string_view w);
  void timeStamp(const char* digits, std::size_t n);
  void finishTimescale();
  // The words of $timescale, $var and $scope, in word()'s states for them.
  void timescaleWord(std::string_view text);
  void varWord(std::string_view text);
  void scopeWord(std::string_view text);
  // Keeps a declaration's code or name in `kept`, unless it is too long to bind.
  void keepDeclarationName(std::string& kept, std::string_view text);
  void finishDeclaration();
  void finish();

  // Records a change of `id` at the current time: the latest vector value,
  // or a scalar whose first byte is `prefix`. Most changes are of signals
  // that no channel is bound to, so the time in seconds is only worked out
  // when a change is recorded.
  void recordVector(std::string_view id) {
    if (const BoundCode* code = binder_.channelsFor(id)) {
      if (past()) return;
      if (vectorZ_) {
        binder_.recordLetGo(*code, true, now(), console_);
      } else if (vectorUnknown_) {
        binder_.recordUnknownVector(*code, static_cast<std::int32_t>(vectorValue_), vectorTail_,
                                    now(), console_);
      } else {
        binder_.recordChange(*code, static_cast<std::int32_t>(vectorValue_), vectorTail_, now(),
                             console_);
      }
    }
  }
  void recordScalar(char prefix, std::string_view id);
  // Takes the vector digits [digits, digits + n) as the latest vector value.
  void noteVector(const char* digits, std::size_t n);
  double now() {
    if (stampPending_) {
      curTime_ = static_cast<double>(stamp_) * timeNumber_ / timeDivisor_;
      stampPending_ = false;
    }
    return curTime_;
  }
  // True (and from then on stopped()) once the current time lies past stopPast().
  bool past() {
    stopped_ = stopped_ || now() > stopPast_;
    return stopped_;
  }

  ChannelBinder& binder_;
  TextSink& console_;
  VcdScanner scanner_;
  State state_ = State::kTop;
  std::uint32_t vectorValue_ = 0;
  bool vectorZ_ = false;        // the latest vector value was z digits only, and z is recorded
  bool vectorUnknown_ = false;  // else it had a digit without a level, and unknowns are recorded
  bool fast_ = true;            // in the value change section
  bool afterVector_ = false;    // the next word is a vector's identifier
  const char* vectorWord_ = nullptr;  // that vector's word, not yet read
  const char* stampWord_ = nullptr;   // the latest time stamp word, not yet read
  double curTime_ = 0.0;
  double stopPast_ = std::numeric_limits<double>::infinity();
  std::uint64_t stamp_ = 0;    // the latest time stamp that held a number
  bool stampPending_ = false;  // curTime_ not yet worked out from stamp_
  bool stopped_ = false;       // a time stamp past stopPast_ was read
  // Time stamps are multiplied by the timescale number and divided by the unit.
  double timeNumber_ = 1.0;
  double timeDivisor_ = 1e12;
  std::string timescaleText_;
  bool timescaleCut_ = false;
  int varWordCount_ = 0;
  std::string varType_, varSize_, varCode_, varName_, varRange_;
  bool varTooLong_ = false;  // its code or name is too long to bind
  bool warnedTooLong_ = false;
  // The scope names around the current point, outermost first; past
  // kScopeDepthKept levels only the depth is counted.
  std::vector<std::string> scopes_;
  std::size_t scopesUncounted_ = 0;
  int scopeWordCount_ = 0;
  std::string scopeName_;
  // The latest vector value's last digits, while a bit select needs them.
  std::string vectorTail_;
};

}  // namespace tracedrive
