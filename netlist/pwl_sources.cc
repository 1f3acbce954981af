// SPDX-License-Identifier: MIT
/*
 * The PWL form's sources, one per pin with samples and one for the power
 * sense:
 *
 *   VPin<p>  <p+100>  0 PWL(t v  t v  ...)      a pin's levels
 *   Rr<p> <p+100> <p+1> 100.000000              its output resistance
 *   Vpowersense_16_17 998 999 PWL(...)          the processor mode's levels
 *
 * Levels have six decimals, or their shortest form when six would not carry
 * them to 1e-6 of their value. With a wrap width the point list goes on "+"
 * continuation lines. Each
 * sample becomes a point at its time, preceded by a point one rise time
 * earlier at the previous level, so that the step has a finite slope. A
 * simulator needs strictly increasing PWL times, and it compares them as
 * they are written (ten decimals): the samples come one per written time
 * (netlist/written_samples.h, which also leaves out time going back), and a
 * pre-step point that would not come after the last written point is left
 * out. The last point is therefore held back until the next one is known.
 * A pre-step point that rounds onto its own change (a rise time of one
 * written step, 100 ps, and a change half way between two steps) goes one
 * step before the change instead.
 *
 * A pin that lets go has a second source, its switch's enable:
 *
 *   VEn<p>  en<p>  0 PWL(t 0|1  ...)              1 V while the pin drives
 *
 * whose points follow the same rules with a ramp of one written step
 * (100 ps) instead of the rise time, so that the switch flips at the change.
 */
#include "netlist/pwl_sources.h"

#include <cstring>

#include "netlist/ibis_pins.h"
#include "netlist/pin_drive.h"

namespace tracedrive {

PointList::PointList(TextSink& out, std::size_t wrap) : out_(out), wrap_(wrap) { out_.put("PWL("); }

void PointList::add(std::string_view time, double level) {
  if (wrap_ == 0) {
    out_.put(time);
    out_.put(' ');
    putSixDecimals(out_, level);
    out_.put("  ");
    return;
  }
  char levelText[kTimeTextSize];
  std::string_view value(levelText, formatSixDecimals(level, levelText));
  const std::size_t size = time.size() + 1 + value.size();
  if (first_ || column_ + 2 + size > wrap_) {
    out_.put("\n+ ");
    column_ = 2;
  } else {
    out_.put("  ");
    column_ += 2;
  }
  first_ = false;
  out_.put(time);
  out_.put(' ');
  out_.put(value);
  column_ += size;
}

void PointList::close() {
  if (wrap_ != 0 && column_ + 1 > wrap_) out_.put("\n+ ");
  out_.put(')');
}

namespace {

// Half the step between two times written with kTimeDecimals decimals.
constexpr double kHalfStep = 0.5e-10;

// Writes one channel's points, holding the last one back until it is final.
class PointWriter {
 public:
  PointWriter(PointList& list, double riseTime) : list_(list), riseTime_(riseTime) {}

  // One written time, later than the one before it.
  void sample(const WrittenSample& s) {
    if (held_) {
      char preText[kTimeTextSize];
      std::string_view pre(preText, formatFixed(s.time - riseTime_, kTimeDecimals, preText));
      if (compareWritten(pre, s.text) == 0) {
        // A rise time of one written step (100 ps) can round both ends of a
        // change half way between two steps onto the same text; the pre-step
        // point then goes one step before the change.
        pre = std::string_view(preText,
                               formatFixed(s.time - riseTime_ - kHalfStep, kTimeDecimals, preText));
      }
      // A time so large that the rise time does not move it has no pre-step point.
      if (compareWritten(pre, last()) > 0 && compareWritten(pre, s.text) < 0) {
        hold(pre, lastLevel_);
      }
    }
    hold(s.text, s.level);
  }

  void finish() {
    if (held_) list_.add(last(), lastLevel_);
    held_ = false;
  }

 private:
  std::string_view last() const { return std::string_view(lastTime_, lastLength_); }

  void hold(std::string_view time, double level) {
    if (held_) list_.add(last(), lastLevel_);
    std::memcpy(lastTime_, time.data(), time.size());
    lastLength_ = time.size();
    lastLevel_ = level;
    held_ = true;
  }

  PointList& list_;
  double riseTime_;
  bool held_ = false;
  char lastTime_[kTimeTextSize];
  std::size_t lastLength_ = 0;
  double lastLevel_ = 0.0;
};

// Writes the point list of the samples `next` gives, each at `level(value)`;
// changes that go back in time are reported for `channel`.
void writePoints(TextSink& out, TextSink& console, int channel, const DriverSettings& settings,
                 SampleSource next, LevelOfValue level) {
  PointList list(out, settings.wrap);
  PointWriter points(list, settings.riseTime);
  WrittenSamples samples(std::move(next), std::move(level), channel, &console);
  for (WrittenSample s; samples.next(s);) points.sample(s);
  points.finish();
  list.close();
}

// Writes the point list of `channel`: a pin at its pin level, the state at
// its power-sense level.
void writePwlPoints(TextSink& out, TextSink& console, const Recording& recording, int channel,
                    const DriverSettings& settings) {
  SampleCursor cursor = recording.cursor(channel);
  const bool state = channel == recording.stateChannel();
  writePoints(
      out, console, channel, settings, [&](Sample& s) { return cursor.next(s); },
      [&](std::int32_t v) { return state ? stateLevel(v, settings) : pinLevel(v, settings); });
}

// Writes "VPin<p>  <p+100>  0 " and the point list of `levels`; false
// (and nothing written) when they hold no level.
bool writeLevelSource(TextSink& out, TextSink& console, int pin, LevelCursor levels,
                      const DriverSettings& settings) {
  Sample first;
  if (!levels.next(first)) return false;
  out.put("VPin");
  out.putInt(pin);
  out.put("  ");
  out.putInt(pin + 100);
  out.put("  0 ");
  bool pending = true;
  writePoints(
      out, console, pin, settings,
      [&](Sample& s) {
        if (pending) {
          pending = false;
          s = first;
          return true;
        }
        return levels.next(s);
      },
      [&](std::int32_t v) { return pinLevel(v, settings); });
  out.put('\n');
  return true;
}

}  // namespace

void writePwlSource(TextSink& out, TextSink& console, const Recording& recording, int pin,
                    const DriverSettings& settings) {
  out.put("VPin");
  out.putInt(pin);
  out.put("  ");
  out.putInt(pin + 100);
  out.put("  0 ");
  writePwlPoints(out, console, recording, pin, settings);
  out.put('\n');
  writeOutputResistor(out, pin, settings);
}


void printSampleCount(TextSink& console, const Recording& recording, int pin) {
  console.put("Pin ");
  console.putInt(pin);
  console.put("  samples = ");
  console.putUnsigned(recording.sampleCount(pin));
  console.put('\n');
}

bool writeSwitchedPwlSource(TextSink& out, TextSink& console, const SampleCursor& level,
                            const std::optional<SampleCursor>& enable, int pin,
                            const DriverSettings& settings) {
  const PinRelease release = pinRelease(settings, pin);
  if (!writeLevelSource(out, console, pin, LevelCursor(level, release.openDrain), settings)) {
    return false;
  }
  out.put("VEn");
  out.putInt(pin);
  out.put("  en");
  out.putInt(pin);
  out.put("  0 ");
  DriveCursor drive(level, enable, release);
  writePoints(
      out, console, pin, enableSettings(settings), [&](Sample& s) { return drive.next(s); },
      [](std::int32_t v) { return static_cast<double>(v); });
  out.put('\n');
  writeSwitchedResistor(out, pin, settings);
  return true;
}

void writePwlSources(TextSink& out, TextSink& console, const Recording& recording,
                     const DriverSettings& settings) {
  bool switched = false;
  if (settings.ibis) writeIbisModels(out, *settings.ibis, false);
  std::vector<Target> ku, kd;
  for (int p = 0; p < recording.pins(); ++p) {
    printSampleCount(console, recording, p);
    if (recording.sampleCount(p) == 0) continue;
    if (const IbisPinUse* use = ibisPin(settings, p)) {
      ibisTargets(recording, settings, p, &console, ku, kd);
      writeIbisPwlPin(out, *use, *settings.ibis, ku, kd, settings.wrap);
      continue;
    }
    const std::optional<SampleCursor> enable = enableCursor(recording, settings, p);
    if (letsGo(recording.cursor(p), enable, pinRelease(settings, p))) {
      switched = writeSwitchedPwlSource(out, console, recording.cursor(p), enable, p, settings) ||
                 switched;
    } else {
      writePwlSource(out, console, recording, p, settings);
    }
  }
  if (switched) writeSwitchModel(out, settings);
  if (recording.sampleCount(recording.stateChannel()) > 0) {
    out.put("Vpowersense_16_17 998 999 ");
    writePwlPoints(out, console, recording, recording.stateChannel(), settings);
    out.put('\n');
  }
}

}  // namespace tracedrive
