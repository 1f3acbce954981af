#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "io/text_sink.h"

namespace tracedrive {

/// Channels 0 to 15 are the pins, channel 16 the processor state.
inline constexpr int kPinCount = 16;
inline constexpr int kStateChannel = 16;
inline constexpr int kChannelCount = 17;

/// One recorded change: time in seconds and the value as a signed 32-bit number.
struct Sample {
  double time;
  std::int32_t value;
};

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
    if (std::uint32_t mask = lookup(id)) recordOn(mask, value, time, console);
  }

  /// True once channel `c` has been bound to a code.
  bool bound(int c) const { return !codes_[c].empty(); }
  /// The identifier code channel `c` is bound to, empty when unbound.
  const std::string& code(int c) const { return codes_[c]; }
  /// The samples of channel `c` in file order.
  const std::vector<Sample>& samples(int c) const { return samples_[c]; }
  /// The name pattern of channel `c`: "d<c>id_" for pins, "app_stateid" for the state.
  static std::string_view pattern(int c);

 private:
  // Bit c of the result is set when channel c is bound to exactly `id`.
  std::uint32_t lookup(std::string_view id) const {
    if (id.empty()) return 0;
    std::uint32_t slot = hashSlot(id);
    while (std::uint8_t entry = slots_[slot]) {
      const Entry& e = entries_[entry - 1];
      if (e.code == id) return e.mask;
      slot = (slot + 1) & (kSlots - 1);
    }
    return 0;
  }
  static std::uint32_t hashSlot(std::string_view id);
  void recordOn(std::uint32_t mask, std::int32_t value, double time, TextSink& console);
  void rebuildLookup();

  static constexpr std::uint32_t kSlots = 256;
  struct Entry {
    std::string code;
    std::uint32_t mask;
  };

  std::array<std::string, kChannelCount> codes_;
  std::array<std::vector<Sample>, kChannelCount> samples_;
  // Open-addressed index of the distinct bound codes: slot holds entry + 1, 0 is free.
  std::array<std::uint8_t, kSlots> slots_{};
  std::vector<Entry> entries_;
};

}  // namespace tracedrive
