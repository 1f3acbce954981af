// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "capture/recording.h"
#include "capture/signal_name.h"
#include "capture/word_syntax.h"
#include "io/text_sink.h"

namespace tracedrive {

/// One `$var` declaration as the reader found it; every part as written.
struct Declaration {
  std::string_view type;                  ///< wire, reg, integer, ...
  std::string_view size;                  ///< the number of bits
  std::string_view code;                  ///< the identifier code
  std::string_view reference;             ///< the reference name, maybe with a range joined
  std::string_view range;                 ///< a bit range written as its own word, or empty
  std::span<const std::string> scopes{};  ///< the enclosing scope names, outermost first
};

/// The channels bound to one identifier code, as channelsFor() finds them.
struct BoundCode {
  std::uint16_t first;  ///< where its channels start in the binder's channel list
  std::uint16_t count;  ///< how many channels
  bool selects;         ///< whether any of them takes one bit of a vector
};

// Binds the channels of a recording to the identifier codes of a trace, and
// records the changes of the bound codes into it.
//
// A pin or the state is bound by its name pattern (a wire whose reference
// name begins with it), unless the command line names its signal; enables
// are bound by name only. The binder keeps an index of the bound codes and a
// filter that lets the reader pass most changes of other signals over.
class ChannelBinder {
 public:
  /// A binder with every channel of `recording` unbound.
  explicit ChannelBinder(Recording& recording);

  /// The recording the binder fills.
  Recording& recording() const { return recording_; }

  /// Offers one wire declaration: prints a compare line for each pin and the
  /// state, and binds to `key` (never an empty one) every one of those
  /// channels, not named on the command line, whose pattern `target` begins
  /// with; true when it bound one.
  bool bind(std::string_view target, std::string_view key, TextSink& console);

  /// Names channels on the command line's behalf: each channel in `names` is
  /// bound only by the declarations its signal name matches, never by its
  /// name pattern. Channels beyond the recording's are ignored.
  void nameChannels(std::vector<ChannelName> names);

  /// Makes channel `c` record a z change (a scalar z, a selected z digit, or
  /// a vector of z digits only) as a sample marked z with value 0; other
  /// channels pass z changes over.
  void recordZ(int c);

  /// Makes channel `c` take an unknown change (a scalar x, or a selected
  /// digit x, u, w or -) as it takes a z: a sample marked z. Implies
  /// recordZ(c). For an enable, which lets its pin go while it is unknown.
  void recordUnknown(int c);

  /// Offers one declaration of any type: a wire is offered to bind() first;
  /// then every named channel whose signal the declaration matches is bound
  /// to its code, each with a MAP line, in channel order.
  void declare(const Declaration& d, TextSink& console);

  /// Ends the read of a trace that ends at `end` seconds: prints a warning
  /// for every named channel that no declaration bound, then for every
  /// named pin bound to a whole vector of more than one bit, in channel
  /// order, and hands the end to the recording.
  void finish(double end, TextSink& console);

  /// Prints a warning for every named channel that no declaration bound, in
  /// channel order (as finish() does).
  void reportUnbound(TextSink& console) const;

  /// Records (time, value) on every channel bound to exactly `id`, printing a
  /// trace line for each (for tests).
  void record(std::string_view id, std::int32_t value, double time, TextSink& console) {
    if (const BoundCode* code = channelsFor(id)) recordChange(*code, value, {}, time, console);
  }

  /// Records one change of a code bound to `code`'s channels: `value` is the
  /// scalar (0, 1) or the vector's last 32 digits as a number, `wide` the
  /// vector's last digits when digitsNeeded() asks for more than 32 (else
  /// anything). A channel that selects one bit takes that bit, and only when
  /// it differs from the bit it recorded last.
  void recordChange(const BoundCode& code, std::int32_t value, std::string_view wide, double time,
                    TextSink& console) {
    if (code.selects) {
      recordSelected(code, value, wide, time, console);
    } else {
      for (std::uint16_t i = 0; i < code.count; ++i) {
        recordOn(channelList_[code.first + i], {time, value}, console);
      }
    }
  }

  /// Records a z change of a code bound to `code`'s channels: a z scalar,
  /// or with `vector` a vector of z digits only. Channels that record z (see
  /// recordZ()) take a z sample; the others take the vector as 0, or pass
  /// the scalar over.
  void recordLetGo(const BoundCode& code, bool vector, double time, TextSink& console);

  /// Records an unknown scalar change (x) of a code bound to `code`'s
  /// channels: those that take unknown changes (see recordUnknown()) take a
  /// z sample; the others pass it over.
  void recordUnknownScalar(const BoundCode& code, double time, TextSink& console);

  /// Records a vector change with a digit that holds no level (x, z, u, w,
  /// -), not all z, of a code bound to `code`'s channels: a channel that
  /// takes unknown changes (see recordUnknown()) and is bound to the whole
  /// vector takes a z sample, since its value is not known; every other
  /// channel takes the change as recordChange() gives it.
  void recordUnknownVector(const BoundCode& code, std::int32_t value, std::string_view wide,
                           double time, TextSink& console);

  /// True when some channel records z changes.
  bool recordsZ() const { return anyZ_; }
  /// True when some channel takes unknown changes as z.
  bool recordsUnknown() const { return anyUnknown_; }

  /// How many of a vector's last digits recordChange() needs in `wide`: 0
  /// while every bound bit select lies within the last 32 digits and none
  /// records z.
  std::size_t digitsNeeded() const { return digitsNeeded_; }

  /// The channels bound to exactly `id`, or nullptr when none is.
  const BoundCode* channelsFor(std::string_view id) const;

  /// False when the word [w, w + n) of the reader's buffer can be no scalar
  /// change (a value prefix and a code) nor vector identifier of a bound
  /// code; judged by its last two bytes only, so true means "maybe". A word
  /// of one byte is judged with the whitespace byte before it, which the
  /// buffer layout of vcd::beforeLast guarantees.
  bool mayEndBoundChange(const char* w, std::size_t n) const {
    std::uint32_t key = wordKey(w[n - 1], vcd::beforeLast(w, n));
    return (filter_[key >> 6] >> (key & 63)) & 1;
  }

  /// True once channel `c` has been bound to a code.
  bool bound(int c) const { return !codes_[static_cast<std::size_t>(c)].empty(); }
  /// The identifier code channel `c` is bound to, empty when unbound.
  const std::string& code(int c) const { return codes_[static_cast<std::size_t>(c)]; }
  /// The name of the signal channel `c` is bound to, with its scopes and a
  /// selected bit ("top.dut.led", "top.portb[3]"); empty when unbound.
  const std::string& boundName(int c) const { return boundNames_[static_cast<std::size_t>(c)]; }
  /// The name pattern of pin `c` ("d<c>id_") or of the state ("app_stateid").
  std::string_view pattern(int c) const { return patterns_[static_cast<std::size_t>(c)]; }

 private:
  // The filter's bit number for a word's last two bytes.
  static std::uint32_t wordKey(char last, char beforeLast) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(last)) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(beforeLast)) << 8;
  }
  void rebuildLookup();
  /// Names with `d`'s scopes the channels that `d`'s wire bound by pattern.
  void nameByPattern(const Declaration& d);
  void setFilter(char last, char beforeLast) {
    std::uint32_t key = wordKey(last, beforeLast);
    filter_[key >> 6] |= 1ull << (key & 63);
  }
  void filterCode(const std::string& code);
  void recordOn(int c, const Sample& s, TextSink& console);
  void recordSelected(const BoundCode& code, std::int32_t value, std::string_view wide, double time,
                      TextSink& console);
  void recordBit(int c, std::int32_t value, std::string_view wide, double time, TextSink& console);
  void putChannel(int c, TextSink& console) const;

  static constexpr std::uint32_t kSlots = 1024;

  Recording& recording_;
  int channels_;
  std::vector<std::string> patterns_;    // per pin and the state
  std::vector<std::string> codes_;       // per channel
  std::vector<std::string> boundNames_;  // per channel, the signal's name
  // Open-addressed index of the distinct bound codes: slot holds entry + 1, 0 is free.
  std::array<std::uint16_t, kSlots> slots_{};
  std::vector<BoundCode> entries_;
  std::vector<int> channelList_;  // the channels of each entry, entry after entry
  // A bit per pair of last two bytes that a word holding a change of a bound
  // code can end in: most changes of unbound signals are turned away by
  // this one test.
  std::array<std::uint64_t, 1024> filter_{};

  // Channels named on the command line, and what their bindings select.
  std::vector<std::optional<SignalName>> named_;
  bool anyNamed_ = false;
  // Per channel bound with a bit select: its digit's place from the right,
  // and the bit it recorded last (-1 before the first, 2 for z).
  std::vector<bool> selects_;
  std::vector<std::uint64_t> selectPlace_;
  std::vector<std::int8_t> lastBit_;
  std::vector<bool> recordZ_;
  std::vector<long long> width_;  // per channel, the bits of what it is bound to
  bool anyZ_ = false;
  std::vector<bool> recordUnknown_;
  bool anyUnknown_ = false;
  std::size_t digitsNeeded_ = 0;
};

/// The place from the right of bit `k` among the digits of a vector of
/// `size` bits whose declared range (its own word or joined to the name) is
/// `range`, or nothing when the vector does not hold bit k.
std::optional<std::uint64_t> bitPlace(std::string_view size, std::string_view range, unsigned k);

}  // namespace tracedrive
