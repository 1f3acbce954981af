// SPDX-License-Identifier: MIT
/*
 * Pins that let go. A pin's own samples give its level and, under --z=float,
 * the stretches where it is `z`; its enable channel's samples say where it
 * may drive; an open-drain pin drives only its 0s. The netlist writes the
 * level as today's source and the state worked out here as the control of a
 * switch in series with the output resistance: 1 closed, 0 open.
 *
 *   Rr<p> <p+100> sw<p> 100.000000                 output resistance
 *   S<p> sw<p> <p+1> en<p> 0 pinswitch             the switch, closed at en<p> = 1 V
 *   .model pinswitch sw(vt=0.5 vh=0.1 ron=1m roff=1e+09)
 *
 * The enable ramps over one written step (100 ps) ending at each change, so
 * the switch opens and closes at the change itself; the level source ramps
 * over the rise time as a pin that always drives does.
 */
#include "netlist/pin_drive.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace tracedrive {

PinRelease pinRelease(const DriverSettings& settings, int pin) {
  const std::uint64_t bit = std::uint64_t{1} << pin;
  PinRelease r;
  r.floatOnZ = settings.z == ZRule::kFloat;
  r.openDrain = (settings.openDrain & bit) != 0;
  r.enabled = (settings.enabled & bit) != 0;
  r.activeLow = (settings.enabledLow & bit) != 0;
  return r;
}

DriverSettings enableSettings(const DriverSettings& settings) {
  DriverSettings e = settings;
  e.riseTime = kEnableRamp;
  return e;
}

void writeSwitchModel(TextSink& out, const DriverSettings& settings) {
  out.put(".model ");
  out.put(kSwitchModel);
  out.put(" sw(vt=0.5 vh=0.1 ron=1m roff=");
  putShortest(out, settings.offResistance);
  out.put(")\n");
}

namespace {

// Rr<p> from the source node p + 100 to the node <farPrefix><farNumber> (the
// port, or the switch's node), in six decimals or, where six would lose the
// value's digits, its shortest form.
void writeResistor(TextSink& out, int pin, std::string_view farPrefix, int farNumber,
                   const DriverSettings& settings) {
  out.put("Rr");
  out.putInt(pin);
  out.put(' ');
  out.putInt(pin + 100);
  out.put(' ');
  out.put(farPrefix);
  out.putInt(farNumber);
  out.put(' ');
  putSixDecimals(out, settings.outputImpedance);
  out.put('\n');
}

}  // namespace

void writeOutputResistor(TextSink& out, int pin, const DriverSettings& settings) {
  writeResistor(out, pin, "", pin + 1, settings);
}

void writeSwitchedResistor(TextSink& out, int pin, const DriverSettings& settings) {
  writeResistor(out, pin, "sw", pin, settings);
  out.put("S");
  out.putInt(pin);
  out.put(" sw");
  out.putInt(pin);
  out.put(' ');
  out.putInt(pin + 1);
  out.put(" en");
  out.putInt(pin);
  out.put(" 0 ");
  out.put(kSwitchModel);
  out.put('\n');
}

bool LevelCursor::next(Sample& s) {
  if (done_) return false;
  for (Sample in; level_.next(in);) {
    if (in.z) continue;
    if (openDrain_) {
      done_ = true;
      s = {in.time, 0};
    } else {
      s = in;
    }
    return true;
  }
  done_ = true;
  return false;
}

DriveCursor::DriveCursor(SampleCursor level, std::optional<SampleCursor> enable,
                         PinRelease release)
    : release_(release) {
  if (!release.floatOnZ) {
    // Without --z=float the first level is driven from time 0, as today.
    SampleCursor peek = level;
    for (Sample s; peek.next(s);) {
      if (s.z) continue;
      first_ = s.value == 0 ? Level::kLow : Level::kHigh;
      break;
    }
  }
  level_.cursor = std::move(level);
  if (release.enabled) enable_.cursor = std::move(enable);
  level_.load();
  enable_.load();
}

bool DriveCursor::drives() const {
  Level level = levelState_;
  if (level == Level::kNone || level == Level::kUndriven) {
    if (release_.floatOnZ) return false;
    level = first_;
  }
  if (level == Level::kNone) return false;
  if (release_.openDrain && level == Level::kHigh) return false;
  if (release_.enabled) {
    return enableValue_ && *enableValue_ == (release_.activeLow ? 0 : 1);
  }
  return true;
}

bool DriveCursor::advance() {
  double t = 0.0;
  if (level_.pending && enable_.pending) {
    t = std::min(level_.head.time, enable_.head.time);
  } else if (level_.pending) {
    t = level_.head.time;
  } else if (enable_.pending) {
    t = enable_.head.time;
  } else {
    return false;
  }
  now_ = std::max(t, now_);
  t = now_;
  while (level_.pending && level_.head.time <= t) {
    const Sample& s = level_.head;
    if (!s.z) {
      levelState_ = s.value == 0 ? Level::kLow : Level::kHigh;
    } else if (release_.floatOnZ) {
      levelState_ = Level::kUndriven;
    }
    level_.load();
  }
  while (enable_.pending && enable_.head.time <= t) {
    const Sample& s = enable_.head;
    enableValue_ = s.z ? std::nullopt : std::optional<std::int32_t>(s.value);
    enable_.load();
  }
  return true;
}

bool DriveCursor::next(Sample& s) {
  if (!started_) {
    started_ = true;
    // The state at time 0 takes every change at time 0.
    if ((level_.pending && level_.head.time <= 0.0) ||
        (enable_.pending && enable_.head.time <= 0.0)) {
      advance();
    }
    emitted_ = drives() ? 1 : 0;
    s = {0.0, emitted_};
    return true;
  }
  while (advance()) {
    const int d = drives() ? 1 : 0;
    if (d == emitted_) continue;
    emitted_ = d;
    s = {now_, d};
    return true;
  }
  return false;
}

std::optional<SampleCursor> enableCursor(const Recording& recording,
                                         const DriverSettings& settings, int pin) {
  const ChannelLayout& layout = recording.layout();
  if (!layout.enables || pin < 0 || pin >= layout.pins) return std::nullopt;
  if (!(settings.enabled & (std::uint64_t{1} << pin))) return std::nullopt;
  return recording.cursor(layout.enable(pin));
}

std::vector<DriveChange> driveChanges(const SampleCursor& level,
                                      const std::optional<SampleCursor>& enable,
                                      PinRelease release) {
  std::vector<DriveChange> out;
  LevelCursor levels(level, false);
  DriveCursor drive(level, enable, release);
  Sample l{}, d{};
  bool haveL = levels.next(l), haveD = drive.next(d);
  if (!haveL) return out;
  std::int32_t value = l.value;  // the first level until the first level's time
  bool drives = false;
  double lastTime = 0.0;
  while (haveL || haveD) {
    const double t = std::max(lastTime, (haveL && (!haveD || l.time <= d.time)) ? l.time : d.time);
    while (haveL && l.time <= t) {
      value = l.value;
      haveL = levels.next(l);
    }
    while (haveD && d.time <= t) {
      drives = d.value != 0;
      haveD = drive.next(d);
    }
    lastTime = t;
    if (!out.empty() && out.back().time == t) {
      out.back().value = value;
      out.back().drives = drives;
    } else {
      out.push_back({t, value, drives});
    }
  }
  return out;
}

bool letsGo(const SampleCursor& level, const std::optional<SampleCursor>& enable,
            PinRelease release) {
  if (release.alwaysDrives()) return false;
  DriveCursor drive(level, enable, release);
  for (Sample s; drive.next(s);) {
    if (s.value == 0) return true;
  }
  return false;
}

}  // namespace tracedrive
