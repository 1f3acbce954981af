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

WrittenSamples::WrittenSamples(SampleSource next, LevelOfValue level, int channel,
                               TextSink* console)
    : source_(std::move(next)), level_(std::move(level)), channel_(channel), console_(console) {}

bool WrittenSamples::next(WrittenSample& out) {
  Sample s;
  if (!pending_) {
    if (ended_ || !source_(s)) {
      ended_ = true;
      return false;
    }
    nextTime_ = s.time;
    nextSize_ = formatFixed(s.time, kTimeDecimals, nextText_);
    nextLevel_ = level_(s.value);
  }
  // The written time in hand becomes the one returned.
  std::memcpy(text_, nextText_, nextSize_);
  out = {nextTime_, std::string_view(text_, nextSize_), nextLevel_};
  pending_ = false;
  while (source_(s)) {
    char text[kTimeTextSize];
    const std::string_view t(text, formatFixed(s.time, kTimeDecimals, text));
    const int order = compareWritten(t, out.text);
    if (order < 0) {
      if (console_) warnTimeGoingBack(*console_, channel_, t);
      continue;
    }
    if (order == 0) {
      out.level = level_(s.value);
      continue;
    }
    std::memcpy(nextText_, t.data(), t.size());
    nextTime_ = s.time;
    nextSize_ = t.size();
    nextLevel_ = level_(s.value);
    pending_ = true;
    return true;
  }
  ended_ = true;
  return true;
}

}  // namespace tracedrive
