#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "capture/sample_store.h"
#include "io/text_sink.h"

namespace tracedrive {

/// Channels 0 to 15 are the pins, channel 16 the processor state.
inline constexpr int kPinCount = 16;
inline constexpr int kStateChannel = 16;
inline constexpr int kChannelCount = 17;

// The 17 extracted signals: which identifier code each is bound to, and every
// change recorded for it, in file order.
class ChannelTable {
 public:
  /// A table with every channel unbound and empty.
  ChannelTable();

  /// Unbinds every channel and drops every sample.
  void reset();

  /// Offers one wire declaration: prints the 17 compare lines and binds every
  /// channel whose name pattern begins `target` to `key` (never to an empty key).
  void bind(std::string_view target, std::string_view key, TextSink& console);

  /// Records (time, value) on every channel bound to exactly `id`, printing a
  /// trace line for each.
  void record(std::string_view id, std::int32_t value, double time, TextSink& console) {
    if (std::uint32_t mask = channelsFor(id)) recordOn(mask, value, time, console);
  }

  /// The channels bound to exactly `id`, as a bit set (bit c for channel c).
  std::uint32_t channelsFor(std::string_view id) const {
    if (id.empty()) return 0;
    std::uint32_t slot = hashSlot(id);
    while (std::uint8_t entry = slots_[slot]) {
      const Entry& e = entries_[entry - 1];
      if (e.code == id) return e.mask;
      slot = (slot + 1) & (kSlots - 1);
    }
    return 0;
  }

  /// False when the word [w, w + n) can be no scalar change ("0" or "1"
  /// and a code) nor vector identifier of a bound code; judged by its last
  /// two bytes only (for a word of one byte, that byte and the whitespace
  /// before it, which must be readable), so true means "maybe".
  bool mayEndBoundChange(const char* w, std::size_t n) const {
    std::uint32_t key = wordKey(w[n - 1], w[static_cast<std::ptrdiff_t>(n) - 2]);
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
  static std::uint32_t wordKey(char last, char beforeLast) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(last)) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(beforeLast)) << 8;
  }
  void setFilter(char last, char beforeLast) {
    std::uint32_t key = wordKey(last, beforeLast);
    filter_[key >> 6] |= 1ull << (key & 63);
  }
  // Identifier codes of one writer differ mostly in their last characters
  // (SystemC counts aaaaa, aaaab, ...), so those and the length pick the slot.
  static std::uint32_t hashSlot(std::string_view id) {
    std::size_t n = id.size();
    auto byte = [&](std::size_t i) {
      return static_cast<std::uint32_t>(static_cast<unsigned char>(id[i]));
    };
    std::uint32_t h = byte(n - 1) + 37 * byte(n >= 2 ? n - 2 : 0) +
                      1031 * byte(n >= 3 ? n - 3 : 0) + 7 * byte(0) +
                      131 * static_cast<std::uint32_t>(n);
    return (h ^ (h >> 10)) & (kSlots - 1);
  }
  void rebuildLookup();

  static constexpr std::uint32_t kSlots = 1024;
  struct Entry {
    std::string code;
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
};

}  // namespace tracedrive
