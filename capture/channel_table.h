// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "capture/sample_store.h"
#include "capture/signal_name.h"
#include "capture/word_syntax.h"
#include "io/text_sink.h"

namespace tracedrive {

/// Channels 0 to 15 are the pins, channel 16 the processor state.
inline constexpr int kPinCount = 16;
inline constexpr int kStateChannel = 16;
inline constexpr int kChannelCount = 17;

/// One `$var` declaration as the reader found it; every part as written.
struct Declaration {
  std::string_view type;                  ///< wire, reg, integer, ...
  std::string_view size;                  ///< the number of bits
  std::string_view code;                  ///< the identifier code
  std::string_view reference;             ///< the reference name, maybe with a range joined
  std::string_view range;                 ///< a bit range written as its own word, or empty
  std::span<const std::string> scopes{};  ///< the enclosing scope names, outermost first
};

// The 17 extracted signals: which identifier code each is bound to, and every
// change recorded for it, in file order.
class ChannelTable {
 public:
  /// A table with every channel unbound and empty.
  ChannelTable();

  /// Unbinds every channel and drops every sample.
  void reset();

  /// Offers one wire declaration: prints the 17 compare lines and binds to
  /// `key` (never an empty one) every channel whose name pattern `target`
  /// begins with.
  void bind(std::string_view target, std::string_view key, TextSink& console);

  /// Names channels on the command line's behalf: each channel in `names` is
  /// bound only by the declarations its signal name matches, never by its
  /// name pattern. Kept over reset().
  void nameChannels(std::vector<ChannelName> names);

  /// Offers one declaration of any type: a wire is offered to bind() first;
  /// then every named channel whose signal the declaration matches is bound
  /// to its code, each with a MAP line, in channel order.
  void declare(const Declaration& d, TextSink& console);

  /// Prints a warning for every named channel that no declaration bound,
  /// pins in order and the state last.
  void reportUnbound(TextSink& console) const;

  /// Records (time, value) on every channel bound to exactly `id`, printing a
  /// trace line for each.
  void record(std::string_view id, std::int32_t value, double time, TextSink& console) {
    if (std::uint32_t mask = channelsFor(id)) recordChange(mask, value, {}, time, console);
  }

  /// Records one change of a code bound to the channels in `mask`: `value`
  /// is the scalar (0, 1) or the vector's last 32 digits as a number, `wide`
  /// the vector's last digits when digitsNeeded() asks for more than 32 (else
  /// anything). A channel that selects one bit takes that bit, and only when
  /// it differs from the bit it recorded last.
  void recordChange(std::uint32_t mask, std::int32_t value, std::string_view wide, double time,
                    TextSink& console) {
    if (mask & selectMask_) {
      recordSelected(mask, value, wide, time, console);
    } else {
      recordOn(mask, value, time, console);
    }
  }

  /// How many of a vector's last digits recordChange() needs in `wide`: 0
  /// while every bound bit select lies within the last 32 digits.
  std::size_t digitsNeeded() const { return digitsNeeded_; }

  /// The channels bound to exactly `id`, as a bit set (bit c for channel c).
  std::uint32_t channelsFor(std::string_view id) const;

  /// False when the word [w, w + n) of the reader's buffer can be no scalar
  /// change (a value prefix and a code) nor vector identifier of a bound
  /// code; judged by its last two bytes only, so true means "maybe". A word
  /// of one byte is judged with the whitespace byte before it, which the
  /// buffer layout of vcd::beforeLast guarantees.
  bool mayEndBoundChange(const char* w, std::size_t n) const {
    std::uint32_t key = wordKey(w[n - 1], vcd::beforeLast(w, n));
    return (filter_[key >> 6] >> (key & 63)) & 1;
  }

  /// Records (time, value) on every channel in `mask`, printing a trace line for each.
  void recordOn(std::uint32_t mask, std::int32_t value, double time, TextSink& console);

  /// True once channel `c` has been bound to a code.
  bool bound(int c) const { return !codes_[c].empty(); }
  /// The identifier code channel `c` is bound to, empty when unbound.
  const std::string& code(int c) const { return codes_[c]; }
  /// The samples of channel `c` in file order, read back whole (for tests).
  std::vector<Sample> samples(int c) const;
  /// How many samples channel `c` holds.
  std::uint64_t sampleCount(int c) const { return samples_.count(c); }
  /// A cursor over the samples of channel `c`, from the first.
  SampleCursor cursor(int c) const { return samples_.cursor(c); }
  /// Where the samples are kept; failed() when some could not be kept.
  const SampleStore& store() const { return samples_; }
  /// The name pattern of channel `c`: "d<c>id_" for pins, "app_stateid" for the state.
  static std::string_view pattern(int c);

 private:
  // The filter's bit number for a word's last two bytes.
  static std::uint32_t wordKey(char last, char beforeLast) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(last)) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(beforeLast)) << 8;
  }
  void rebuildLookup();
  void recordSelected(std::uint32_t mask, std::int32_t value, std::string_view wide, double time,
                      TextSink& console);

  static constexpr std::uint32_t kSlots = 1024;
  struct Entry {
    int channel;  // the first channel bound to the code, which codes_ holds
    std::uint32_t mask;
  };

  std::array<std::string, kChannelCount> codes_;
  SampleStore samples_{kChannelCount};
  // Open-addressed index of the distinct bound codes: slot holds entry + 1, 0 is free.
  std::array<std::uint8_t, kSlots> slots_{};
  // A bit per pair of last two bytes that a word holding a change of a bound
  // code can end in: most changes of unbound signals are turned away by
  // this one test.
  std::array<std::uint64_t, 1024> filter_{};
  std::vector<Entry> entries_;

  // Channels named on the command line, and what their bindings select.
  std::array<std::optional<SignalName>, kChannelCount> named_{};
  bool anyNamed_ = false;
  std::uint32_t selectMask_ = 0;  // the bound channels that take one bit
  // Per channel bound with a bit select: its digit's place from the right,
  // and the bit it recorded last (-1 before the first).
  std::array<bool, kChannelCount> selects_{};
  std::array<std::uint64_t, kChannelCount> selectPlace_{};
  std::array<std::int8_t, kChannelCount> lastBit_{};
  std::size_t digitsNeeded_ = 0;
};

/// The place from the right of bit `k` among the digits of a vector of
/// `size` bits whose declared range (its own word or joined to the name) is
/// `range`, or nothing when the vector does not hold bit k.
std::optional<std::uint64_t> bitPlace(std::string_view size, std::string_view range, unsigned k);

}  // namespace tracedrive
