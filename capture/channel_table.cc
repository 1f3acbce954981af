// SPDX-License-Identifier: MIT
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

#include <algorithm>
#include <charconv>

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
    if (codes_[e.channel] == id) return e.mask;
    slot = (slot + 1) & (kSlots - 1);
  }
  return 0;
}

std::string_view ChannelTable::pattern(int c) { return kPatterns[c]; }

void ChannelTable::reset() {
  for (int c = 0; c < kChannelCount; ++c) {
    codes_[c].clear();
  }
  samples_.clear();
  selects_.fill(false);
  lastBit_.fill(-1);
  rebuildLookup();
}

void ChannelTable::nameChannels(std::vector<ChannelName> names) {
  for (auto& n : named_) n.reset();
  anyNamed_ = false;
  for (ChannelName& n : names) {
    if (n.channel < 0 || n.channel >= kChannelCount) continue;
    named_[n.channel] = std::move(n.signal);
    anyNamed_ = true;
  }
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
    if (!key.empty() && !named_[c] && target.substr(0, pinName.size()) == pinName) {
      console.put("MATCH!!!, key = ");
      console.put(key);
      console.put('\n');
      codes_[c].assign(key);
      changed = true;
    }
  }
  if (changed) rebuildLookup();
}

namespace {

// A decimal integer, maybe negative, that is the whole of `text`.
std::optional<long long> wholeNumber(std::string_view text) {
  long long v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return v;
}

// Appends the dot-separated parts of `text` to `out`.
void appendParts(std::string_view text, std::vector<std::string_view>& out) {
  for (;;) {
    std::size_t dot = text.find('.');
    out.push_back(text.substr(0, dot));
    if (dot == std::string_view::npos) return;
    text.remove_prefix(dot + 1);
  }
}

void putChannel(int c, TextSink& console) {
  if (c == kStateChannel) {
    console.put("state");
  } else {
    console.put("pin ");
    console.putInt(c);
  }
}

}  // namespace

std::optional<std::uint64_t> bitPlace(std::string_view size, std::string_view range, unsigned k) {
  long long left = 0, right = 0;
  bool ranged = false;
  if (range.size() >= 3 && range.front() == '[' && range.back() == ']') {
    std::string_view inner = range.substr(1, range.size() - 2);
    std::size_t colon = inner.find(':');
    std::optional<long long> l = wholeNumber(inner.substr(0, colon));
    std::optional<long long> r =
        colon == std::string_view::npos ? l : wholeNumber(inner.substr(colon + 1));
    if (l && r) {
      left = *l;
      right = *r;
      ranged = true;
    }
  }
  if (!ranged) {
    std::optional<long long> bits = wholeNumber(size);
    if (!bits || *bits < 1) return std::nullopt;
    left = *bits - 1;
    right = 0;
  }
  const long long bit = k;
  long long place = -1;
  if (left >= right && bit >= right && bit <= left) place = bit - right;
  if (left < right && bit >= left && bit <= right) place = right - bit;
  if (place < 0 || static_cast<std::uint64_t>(place) >= vcd::kLongWord) return std::nullopt;
  return static_cast<std::uint64_t>(place);
}

void ChannelTable::declare(const Declaration& d, TextSink& console) {
  if (d.type == "wire") bind(d.reference, d.code, console);
  if (!anyNamed_ || d.code.empty()) return;
  // The reference name without a joined range, and its range.
  std::string_view reference = d.reference;
  std::string_view range = d.range;
  if (std::size_t open = reference.find('['); open != std::string_view::npos) {
    range = reference.substr(open);
    reference = reference.substr(0, open);
  }
  // Scope and name parts, outermost first; a dotted scope or reference name
  // counts as that many parts.
  std::vector<std::string_view> parts;
  for (const std::string& scope : d.scopes) appendParts(scope, parts);
  appendParts(reference, parts);

  bool changed = false;
  for (int c = 0; c < kChannelCount; ++c) {
    if (!named_[c]) continue;
    const SignalName& want = *named_[c];
    if (want.scopes.size() + 1 > parts.size() || parts.back() != want.name) continue;
    bool scopesMatch = true;
    const std::size_t first = parts.size() - 1 - want.scopes.size();
    for (std::size_t i = 0; i < want.scopes.size(); ++i) {
      scopesMatch = scopesMatch && parts[first + i] == want.scopes[i];
    }
    if (!scopesMatch) continue;
    std::optional<std::uint64_t> place;
    if (want.bit) {
      place = bitPlace(d.size, range, *want.bit);
      if (!place) continue;
    }
    console.put("MAP ");
    putChannel(c, console);
    console.put(" = ");
    console.put(want.given);
    console.put(", key = ");
    console.put(d.code);
    console.put('\n');
    codes_[c].assign(d.code);
    selects_[c] = place.has_value();
    selectPlace_[c] = place.value_or(0);
    changed = true;
  }
  if (changed) rebuildLookup();
}

void ChannelTable::reportUnbound(TextSink& console) const {
  for (int c = 0; c < kChannelCount; ++c) {
    if (!named_[c] || bound(c)) continue;
    console.put("WARNING, ");
    putChannel(c, console);
    console.put(" = ");
    console.put(named_[c]->given);
    console.put(" matched no variable\n");
  }
}

void ChannelTable::rebuildLookup() {
  entries_.clear();
  slots_.fill(0);
  filter_.fill(0);
  auto setFilter = [&](char last, char beforeLast) {
    std::uint32_t key = wordKey(last, beforeLast);
    filter_[key >> 6] |= 1ull << (key & 63);
  };
  selectMask_ = 0;
  digitsNeeded_ = 0;
  for (int c = 0; c < kChannelCount; ++c) {
    if (codes_[c].empty()) continue;
    if (selects_[c]) {
      selectMask_ |= 1u << c;
      if (selectPlace_[c] >= 32) {
        digitsNeeded_ = std::max(digitsNeeded_, static_cast<std::size_t>(selectPlace_[c] + 1));
      }
    }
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
        entries_.push_back({c, 1u << c});
        slots_[slot] = static_cast<std::uint8_t>(entries_.size());
        break;
      }
      if (codes_[entries_[entry - 1].channel] == codes_[c]) {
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
    samples_.append(c, {time, value});
    console.put("\nD");
    console.putInt(c);
    console.put(" ****>>> at Time=");
    console.putFixed(time, 6);
    console.put(" val=");
    console.putInt(value);
    console.put('\n');
  }
}

std::vector<Sample> ChannelTable::samples(int c) const {
  std::vector<Sample> all;
  all.reserve(sampleCount(c));
  SampleCursor cursor = samples_.cursor(c);
  for (Sample s; cursor.next(s);) all.push_back(s);
  return all;
}

void ChannelTable::recordSelected(std::uint32_t mask, std::int32_t value, std::string_view wide,
                                  double time, TextSink& console) {
  for (int c = 0; c < kChannelCount; ++c) {
    const std::uint32_t one = 1u << c;
    if (!(mask & one)) continue;
    if (!(selectMask_ & one)) {
      recordOn(one, value, time, console);
      continue;
    }
    // Digits missing on the left count as 0, and so do x and z.
    const std::uint64_t place = selectPlace_[c];
    std::int8_t bit = 0;
    if (place < 32) {
      bit = static_cast<std::int8_t>((static_cast<std::uint32_t>(value) >> place) & 1);
    } else if (place < wide.size()) {
      bit = static_cast<std::int8_t>(wide[wide.size() - 1 - place] == '1');
    }
    if (bit == lastBit_[c]) continue;
    lastBit_[c] = bit;
    recordOn(one, bit, time, console);
  }
}

}  // namespace tracedrive
