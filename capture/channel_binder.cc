// SPDX-License-Identifier: MIT
/*
 * The channel binder binds the channels of a recording to VCD identifier
 * codes, and records the changes of the bound codes.
 *
 * A pin or the state is bound by its name pattern ("d0id_" to "d<N-1>id_"
 * for N pins, "app_stateid"): a wire declaration whose reference name begins
 * with the pattern binds it, and each comparison is reported on the console.
 * A channel the command line names (`--pin 3=portb[2]`) is bound instead by
 * any declaration whose scopes and name end in the given ones, maybe to one
 * bit of a vector. A change is recorded on every channel bound to exactly
 * its identifier: a small open-addressed hash over the distinct bound codes
 * rejects the identifiers of all other signals with one probe in most cases.
 */
#include "capture/channel_binder.h"

#include <algorithm>
#include <charconv>
#include <utility>

namespace tracedrive {

namespace {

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

// A decimal integer, maybe negative, that is the whole of `text`.
std::optional<long long> wholeNumber(std::string_view text) {
  long long v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return v;
}

// The dot-separated parts of a declaration's scopes and reference name,
// innermost first; a dotted scope or name counts as that many parts. Each
// step costs the length of the part it hands out, so matching a name of k
// scopes costs k parts, however deep the scopes are.
class PartsInward {
 public:
  PartsInward(std::span<const std::string> scopes, std::string_view reference)
      : scopes_(scopes), rest_(reference) {}

  // The next part outward, or nothing past the outermost.
  std::optional<std::string_view> next() {
    while (exhausted_) {
      if (scopes_.empty()) return std::nullopt;
      rest_ = scopes_.back();
      scopes_ = scopes_.first(scopes_.size() - 1);
      exhausted_ = false;
    }
    std::size_t dot = rest_.rfind('.');
    if (dot == std::string_view::npos) {
      exhausted_ = true;
      return rest_;
    }
    std::string_view part = rest_.substr(dot + 1);
    rest_ = rest_.substr(0, dot);
    return part;
  }

 private:
  std::span<const std::string> scopes_;
  std::string_view rest_;
  bool exhausted_ = false;
};

// True when the declaration's parts end in `want`'s scopes and name.
bool nameMatches(const SignalName& want, std::span<const std::string> scopes,
                 std::string_view reference) {
  PartsInward parts(scopes, reference);
  if (parts.next() != want.name) return false;
  for (std::size_t i = want.scopes.size(); i-- > 0;) {
    if (parts.next() != std::string_view(want.scopes[i])) return false;
  }
  return true;
}

}  // namespace

ChannelBinder::ChannelBinder(Recording& recording)
    : recording_(recording),
      channels_(recording.channelCount()),
      codes_(static_cast<std::size_t>(channels_)),
      boundNames_(static_cast<std::size_t>(channels_)),
      named_(static_cast<std::size_t>(channels_)),
      selects_(static_cast<std::size_t>(channels_)),
      selectPlace_(static_cast<std::size_t>(channels_)),
      lastBit_(static_cast<std::size_t>(channels_), -1),
      recordZ_(static_cast<std::size_t>(channels_)),
      width_(static_cast<std::size_t>(channels_), 1),
      recordUnknown_(static_cast<std::size_t>(channels_)) {
  const ChannelLayout& layout = recording.layout();
  for (int p = 0; p < layout.pins; ++p) {
    std::string pattern = "d";
    pattern += std::to_string(p);
    pattern += "id_";
    patterns_.push_back(std::move(pattern));
  }
  patterns_.emplace_back("app_stateid");
  rebuildLookup();
}

const BoundCode* ChannelBinder::channelsFor(std::string_view id) const {
  if (id.empty()) return nullptr;
  std::uint32_t slot = hashSlot(id, kSlots);
  while (std::uint16_t entry = slots_[slot]) {
    const BoundCode& e = entries_[entry - 1u];
    if (codes_[static_cast<std::size_t>(channelList_[e.first])] == id) return &e;
    slot = (slot + 1) & (kSlots - 1);
  }
  return nullptr;
}

void ChannelBinder::nameChannels(std::vector<ChannelName> names) {
  for (auto& n : named_) n.reset();
  anyNamed_ = false;
  for (ChannelName& n : names) {
    if (n.channel < 0 || n.channel >= channels_) continue;
    named_[static_cast<std::size_t>(n.channel)] = std::move(n.signal);
    anyNamed_ = true;
  }
}

void ChannelBinder::recordZ(int c) {
  if (c < 0 || c >= channels_) return;
  recordZ_[static_cast<std::size_t>(c)] = true;
  anyZ_ = true;
  rebuildLookup();
}

void ChannelBinder::recordUnknown(int c) {
  if (c < 0 || c >= channels_) return;
  recordUnknown_[static_cast<std::size_t>(c)] = true;
  anyUnknown_ = true;
  recordZ(c);
}

namespace {

// The longest name a channel keeps of the signal it is bound to: a trace
// can nest scopes of megabytes, and the name is only for people to read.
constexpr std::size_t kNameKept = 200;

// A declaration's name with its scopes, outermost first: "top.dut.led";
// beyond kNameKept characters only its end, after "...".
std::string scopedName(std::span<const std::string> scopes, std::string_view reference) {
  std::string name(reference.substr(reference.size() - std::min(reference.size(), kNameKept)));
  bool cut = name.size() < reference.size();
  for (std::size_t i = scopes.size(); i-- > 0 && !cut;) {
    const std::string& scope = scopes[i];
    const std::size_t room = kNameKept - std::min(kNameKept, name.size() + 1);
    cut = scope.size() > room;
    name.insert(0, 1, '.');
    name.insert(0, std::string_view(scope).substr(scope.size() - std::min(scope.size(), room)));
  }
  if (cut) name.insert(0, "...");
  return name;
}

}  // namespace

bool ChannelBinder::bind(std::string_view target, std::string_view key, TextSink& console) {
  bool changed = false;
  for (std::size_t c = 0; c < patterns_.size(); ++c) {
    std::string_view pinName = patterns_[c];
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
      boundNames_[c] = scopedName({}, target);
      width_[c] = 1;
      changed = true;
    }
  }
  if (changed) rebuildLookup();
  return changed;
}


void ChannelBinder::putChannel(int c, TextSink& console) const {
  const ChannelLayout& layout = recording_.layout();
  if (c == layout.state()) {
    console.put("state");
  } else if (layout.isEnable(c)) {
    console.put("enable ");
    console.putInt(c - layout.state() - 1);
  } else {
    console.put("pin ");
    console.putInt(c);
  }
}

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

void ChannelBinder::nameByPattern(const Declaration& d) {
  if (d.scopes.empty()) return;
  // The channels the wire just bound are named with its scopes.
  for (std::size_t c = 0; c < patterns_.size(); ++c) {
    if (!named_[c] && codes_[c] == d.code && boundNames_[c] == d.reference)
      boundNames_[c] = scopedName(d.scopes, d.reference);
  }
}

void ChannelBinder::declare(const Declaration& d, TextSink& console) {
  if (d.type == "wire" && bind(d.reference, d.code, console)) nameByPattern(d);
  if (!anyNamed_ || d.code.empty()) return;
  // The reference name without a joined range, and its range.
  std::string_view reference = d.reference;
  std::string_view range = d.range;
  if (std::size_t open = reference.find('['); open != std::string_view::npos) {
    range = reference.substr(open);
    reference = reference.substr(0, open);
  }

  bool changed = false;
  for (std::size_t c = 0; c < named_.size(); ++c) {
    if (!named_[c]) continue;
    const SignalName& want = *named_[c];
    if (!nameMatches(want, d.scopes, reference)) continue;
    std::optional<std::uint64_t> place;
    if (want.bit) {
      place = bitPlace(d.size, range, *want.bit);
      if (!place) continue;
    }
    console.put("MAP ");
    putChannel(static_cast<int>(c), console);
    console.put(" = ");
    console.put(want.given);
    console.put(", key = ");
    console.put(d.code);
    console.put('\n');
    codes_[c].assign(d.code);
    boundNames_[c] = scopedName(d.scopes, d.reference);
    if (want.bit && boundNames_[c].size() < kNameKept) {
      boundNames_[c] += '[';
      boundNames_[c] += std::to_string(*want.bit);
      boundNames_[c] += ']';
    }
    selects_[c] = place.has_value();
    selectPlace_[c] = place.value_or(0);
    width_[c] = place ? 1 : wholeNumber(d.size).value_or(1);
    changed = true;
  }
  if (changed) rebuildLookup();
}

void ChannelBinder::finish(double end, TextSink& console) {
  reportUnbound(console);
  // A named pin bound to a whole vector plays its number times the output
  // high level, which is seldom what was meant.
  const ChannelLayout& layout = recording_.layout();
  for (int c = 0; c < layout.pins; ++c) {
    const auto at = static_cast<std::size_t>(c);
    if (!named_[at] || codes_[at].empty() || width_[at] <= 1) continue;
    console.put("WARNING, pin ");
    console.putInt(c);
    console.put(" = ");
    console.put(named_[at]->given);
    console.put(" is ");
    console.putInt(width_[at]);
    console.put(" bits wide: the pin plays its number times the output high level\n");
  }
  recording_.setEnd(end);
}

void ChannelBinder::reportUnbound(TextSink& console) const {
  for (std::size_t c = 0; c < named_.size(); ++c) {
    if (!named_[c] || !codes_[c].empty()) continue;
    console.put("WARNING, ");
    putChannel(static_cast<int>(c), console);
    console.put(" = ");
    console.put(named_[c]->given);
    console.put(" matched no variable\n");
  }
}

// Lets through the filter each word whose last two bytes can end a
// change of `code`.
void ChannelBinder::filterCode(const std::string& code) {
  if (code.size() >= 2) {
    setFilter(code.back(), code[code.size() - 2]);
    return;
  }
  // A scalar change of a one-byte code ends in a value prefix and the
  // code; a vector's identifier word is the code alone, after whitespace.
  for (char prefix : vcd::kScalarPrefixes) setFilter(code[0], prefix);
  if (anyZ_) {
    for (char prefix : vcd::kZPrefixes) setFilter(code[0], prefix);
  }
  if (anyUnknown_) {
    for (char prefix : vcd::kUnknownPrefixes) setFilter(code[0], prefix);
  }
  for (char space : vcd::kWhitespace) setFilter(code[0], space);
}

void ChannelBinder::rebuildLookup() {
  entries_.clear();
  channelList_.clear();
  slots_.fill(0);
  filter_.fill(0);
  digitsNeeded_ = 0;
  // The distinct codes in order of their first channel, each with its channels.
  std::vector<std::size_t> firstOf;  // entry -> its first channel
  std::vector<std::vector<int>> members;
  for (std::size_t c = 0; c < codes_.size(); ++c) {
    const std::string& code = codes_[c];
    if (code.empty()) continue;
    // A channel that records z reads its digit from the kept digits.
    if (selects_[c] && (selectPlace_[c] >= 32 || recordZ_[c])) {
      digitsNeeded_ = std::max(digitsNeeded_, static_cast<std::size_t>(selectPlace_[c] + 1));
    }
    filterCode(code);
    std::uint32_t slot = hashSlot(code, kSlots);
    while (slots_[slot] != 0 && codes_[firstOf[slots_[slot] - 1u]] != code) {
      slot = (slot + 1) & (kSlots - 1);
    }
    if (slots_[slot] == 0) {
      firstOf.push_back(c);
      members.push_back({static_cast<int>(c)});
      slots_[slot] = static_cast<std::uint16_t>(firstOf.size());
    } else {
      members[slots_[slot] - 1u].push_back(static_cast<int>(c));
    }
  }
  for (const std::vector<int>& m : members) {
    BoundCode e{static_cast<std::uint16_t>(channelList_.size()),
                static_cast<std::uint16_t>(m.size()), false};
    for (int c : m) {
      channelList_.push_back(c);
      e.selects = e.selects || selects_[static_cast<std::size_t>(c)];
    }
    entries_.push_back(e);
  }
}

void ChannelBinder::recordOn(int c, const Sample& s, TextSink& console) {
  recording_.append(c, s);
  console.put("\nD");
  console.putInt(c);
  console.put(" ****>>> at Time=");
  console.putFixed(s.time, 6);
  console.put(" val=");
  if (s.z) {
    console.put('z');
  } else {
    console.putInt(s.value);
  }
  console.put('\n');
}

void ChannelBinder::recordLetGo(const BoundCode& code, bool vector, double time,
                                TextSink& console) {
  for (std::uint16_t i = 0; i < code.count; ++i) {
    const int c = channelList_[code.first + i];
    const auto at = static_cast<std::size_t>(c);
    // A channel that passes z over takes a vector of z digits as 0, as
    // every digit other than 1; a z scalar records nothing on it.
    if (!recordZ_[at] && !vector) continue;
    const std::int8_t bit = recordZ_[at] ? 2 : 0;
    if (selects_[at]) {
      if (bit == lastBit_[at]) continue;
      lastBit_[at] = bit;
    }
    recordOn(c, {time, 0, bit == 2}, console);
  }
}

void ChannelBinder::recordUnknownScalar(const BoundCode& code, double time, TextSink& console) {
  for (std::uint16_t i = 0; i < code.count; ++i) {
    const int c = channelList_[code.first + i];
    const auto at = static_cast<std::size_t>(c);
    if (!recordUnknown_[at]) continue;
    if (selects_[at]) {
      if (lastBit_[at] == 2) continue;
      lastBit_[at] = 2;
    }
    recordOn(c, {time, 0, true}, console);
  }
}

void ChannelBinder::recordUnknownVector(const BoundCode& code, std::int32_t value,
                                        std::string_view wide, double time, TextSink& console) {
  for (std::uint16_t i = 0; i < code.count; ++i) {
    const int c = channelList_[code.first + i];
    const auto at = static_cast<std::size_t>(c);
    if (selects_[at]) {
      recordBit(c, value, wide, time, console);
    } else {
      recordOn(c, {time, recordUnknown_[at] ? 0 : value, recordUnknown_[at]}, console);
    }
  }
}

void ChannelBinder::recordSelected(const BoundCode& code, std::int32_t value, std::string_view wide,
                                   double time, TextSink& console) {
  for (std::uint16_t i = 0; i < code.count; ++i) {
    const int c = channelList_[code.first + i];
    if (!selects_[static_cast<std::size_t>(c)]) {
      recordOn(c, {time, value}, console);
    } else {
      recordBit(c, value, wide, time, console);
    }
  }
}

// Records the selected bit of channel `c`, when it differs from the last.
void ChannelBinder::recordBit(int c, std::int32_t value, std::string_view wide, double time,
                              TextSink& console) {
  const auto at = static_cast<std::size_t>(c);
  // Digits missing on the left count as 0, and so do x and z, unless the
  // channel records z and the digit is one.
  const std::uint64_t place = selectPlace_[at];
  std::int8_t bit = 0;
  if (place < 32) {
    bit = static_cast<std::int8_t>((static_cast<std::uint32_t>(value) >> place) & 1);
  } else if (place < wide.size()) {
    bit = static_cast<std::int8_t>(vcd::isHigh(wide[wide.size() - 1 - place]));
  }
  if (recordZ_[at] && !wide.empty()) {
    // A vector written shorter than its size extends to the left with its
    // first digit when that is x or z ("bx" is all x), else with 0.
    const char digit = place < wide.size() ? wide[wide.size() - 1 - place] : wide.front();
    if (vcd::isZ(digit) || (recordUnknown_[at] && vcd::isUnknown(digit))) bit = 2;
  }
  if (bit == lastBit_[at]) return;
  lastBit_[at] = bit;
  recordOn(c, {time, bit == 2 ? 0 : bit, bit == 2}, console);
}

}  // namespace tracedrive
