/*
 * The channel table binds the 17 extracted signals to VCD identifier codes by
 * the reference names of wire declarations, and stores their changes.
 *
 * A declaration is compared against every channel's name pattern ("d0id_" to
 * "d15id_", "app_stateid") by prefix, and each comparison is reported on the
 * console. A change is recorded on every channel bound to exactly its
 * identifier: a small open-addressed hash over the distinct bound codes
 * rejects the identifiers of all other signals with one probe in most cases.
 */
#include "capture/channel_table.h"

namespace tracedrive {

namespace {

constexpr std::string_view kPatterns[kChannelCount] = {
    "d0id_", "d1id_",  "d2id_",  "d3id_",  "d4id_",  "d5id_",  "d6id_",  "d7id_",      "d8id_",
    "d9id_", "d10id_", "d11id_", "d12id_", "d13id_", "d14id_", "d15id_", "app_stateid"};

// Identifier codes of one writer differ mostly in their last characters
// (SystemC counts aaaaa, aaaab, ...), so those and the length pick the slot.
std::uint32_t hashSlot(std::string_view id, std::uint32_t slots) {
  std::size_t n = id.size();
  auto byte = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(id[i]));
  };
  std::uint32_t h = byte(n - 1) + 37 * byte(n >= 2 ? n - 2 : 0) + 1031 * byte(n >= 3 ? n - 3 : 0) +
                    7 * byte(0) + 131 * static_cast<std::uint32_t>(n);
  return (h ^ (h >> 10)) & (slots - 1);
}

}  // namespace

ChannelTable::ChannelTable() { reset(); }

std::uint32_t ChannelTable::channelsFor(std::string_view id) const {
  if (id.empty()) return 0;
  std::uint32_t slot = hashSlot(id, kSlots);
  while (std::uint8_t entry = slots_[slot]) {
    const Entry& e = entries_[entry - 1];
    if (e.code == id) return e.mask;
    slot = (slot + 1) & (kSlots - 1);
  }
  return 0;
}

std::string_view ChannelTable::pattern(int c) { return kPatterns[c]; }

void ChannelTable::reset() {
  for (int c = 0; c < kChannelCount; ++c) {
    codes_[c].clear();
    samples_[c].clear();
  }
  rebuildLookup();
}

void ChannelTable::bind(std::string_view target, std::string_view key, TextSink& console) {
  bool changed = false;
  for (int c = 0; c < kChannelCount; ++c) {
    std::string_view pinName = kPatterns[c];
    console.put("VAR compare [");
    console.put(target);
    console.put("] to [");
    console.put(pinName);
    console.put("], key=[");
    console.put(key);
    console.put("]\n");
    if (!key.empty() && target.substr(0, pinName.size()) == pinName) {
      console.put("MATCH!!!, key = ");
      console.put(key);
      console.put('\n');
      codes_[c].assign(key);
      changed = true;
    }
  }
  if (changed) rebuildLookup();
}

void ChannelTable::rebuildLookup() {
  entries_.clear();
  slots_.fill(0);
  filter_.fill(0);
  auto setFilter = [&](char last, char beforeLast) {
    std::uint32_t key = wordKey(last, beforeLast);
    filter_[key >> 6] |= 1ull << (key & 63);
  };
  for (int c = 0; c < kChannelCount; ++c) {
    if (codes_[c].empty()) continue;
    const std::string& code = codes_[c];
    if (code.size() >= 2) {
      setFilter(code.back(), code[code.size() - 2]);
    } else {
      // A scalar change of a one-byte code ends in a value prefix and the
      // code; a vector's identifier word is the code alone, after whitespace.
      for (char prefix : vcd::kScalarPrefixes) setFilter(code[0], prefix);
      for (char space : vcd::kWhitespace) setFilter(code[0], space);
    }
    std::uint32_t slot = hashSlot(codes_[c], kSlots);
    for (;;) {
      std::uint8_t entry = slots_[slot];
      if (entry == 0) {
        entries_.push_back({codes_[c], 1u << c});
        slots_[slot] = static_cast<std::uint8_t>(entries_.size());
        break;
      }
      if (entries_[entry - 1].code == codes_[c]) {
        entries_[entry - 1].mask |= 1u << c;
        break;
      }
      slot = (slot + 1) & (kSlots - 1);
    }
  }
}

void ChannelTable::recordOn(std::uint32_t mask, std::int32_t value, double time,
                            TextSink& console) {
  for (int c = 0; c < kChannelCount; ++c) {
    if (!(mask & (1u << c))) continue;
    samples_[c].push_back({time, value});
    console.put("\nD");
    console.putInt(c);
    console.put(" ****>>> at Time=");
    console.putFixed(time, 6);
    console.put(" val=");
    console.putInt(value);
    console.put('\n');
  }
}

}  // namespace tracedrive
