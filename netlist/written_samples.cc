// SPDX-License-Identifier: MIT
/*
 * The samples of one channel at the times the netlist writes: ten decimals
 * of a second, compared as written. Each written time is held back until a
 * sample at a later one shows that no other sample joins it.
 */
#include "netlist/written_samples.h"

#include <cstring>

namespace tracedrive {

int compareWritten(std::string_view a, std::string_view b) {
  bool negA = !a.empty() && a[0] == '-';
  bool negB = !b.empty() && b[0] == '-';
  if (negA != negB) return negA ? -1 : 1;
  int sign = negA ? -1 : 1;
  if (a.size() != b.size()) return a.size() < b.size() ? -sign : sign;
  int c = a.compare(b);
  return c < 0 ? -sign : (c > 0 ? sign : 0);
}

void warnTimeGoingBack(TextSink& console, int channel, std::string_view time) {
  console.put("WARNING, channel ");
  console.putInt(channel);
  console.put(": change at ");
  console.put(time);
  console.put(" s is earlier than the one before it, not written\n");
}

WrittenSamples::WrittenSamples(const ChannelTable& table, int channel, LevelOf levelOf,
                               const DriverSettings& settings, TextSink* console)
    : cursor_(table.cursor(channel)),
      channel_(channel),
      levelOf_(levelOf),
      settings_(settings),
      console_(console) {}

double WrittenSamples::levelOf(std::int32_t value) const {
  switch (levelOf_) {
    case LevelOf::kPin:
      return pinLevel(value, settings_);
    case LevelOf::kState:
      return stateLevel(value, settings_);
    case LevelOf::kValue:
      break;
  }
  return static_cast<double>(value);
}

bool WrittenSamples::next(WrittenSample& out) {
  Sample s;
  if (!pending_) {
    if (ended_ || !cursor_.next(s)) {
      ended_ = true;
      return false;
    }
    nextTime_ = s.time;
    nextSize_ = formatFixed(s.time, kTimeDecimals, nextText_);
    nextLevel_ = levelOf(s.value);
  }
  // The written time in hand becomes the one returned.
  std::memcpy(text_, nextText_, nextSize_);
  out = {nextTime_, std::string_view(text_, nextSize_), nextLevel_};
  pending_ = false;
  while (cursor_.next(s)) {
    char text[kTimeTextSize];
    const std::string_view t(text, formatFixed(s.time, kTimeDecimals, text));
    const int order = compareWritten(t, out.text);
    if (order < 0) {
      if (console_) warnTimeGoingBack(*console_, channel_, t);
      continue;
    }
    if (order == 0) {
      out.level = levelOf(s.value);
      continue;
    }
    std::memcpy(nextText_, t.data(), t.size());
    nextTime_ = s.time;
    nextSize_ = t.size();
    nextLevel_ = levelOf(s.value);
    pending_ = true;
    return true;
  }
  ended_ = true;
  return true;
}

}  // namespace tracedrive
