// SPDX-License-Identifier: MIT
/*
 * The event form of the driver subcircuit, for ngspice's XSPICE code models.
 *
 *   VPin<p> ... PWL(...)  Rr<p> ...                a pin with other values than 0 and 1
 *   Apins [dpin0 dpin3 ...] pinsrc                 d_source over the pins' data file
 *   .model pinsrc d_source(input_file="<name>")
 *   Apindac [dpin0 dpin3 ...] [100 103 ...] pindac dac_bridge: 0 V or the output high
 *   .model pindac dac_bridge(out_low=0 out_high=<V> t_rise=<T> t_fall=<T>)
 *   Aendac [den0 ...] [en0 ...] endac               the enables of pins that let go
 *   .model endac dac_bridge(out_low=0 out_high=1.000000 t_rise=1e-10 t_fall=1e-10)
 *   Rr<p> <p+100> <p+1> <R>
 *   Apower [dpwr0 dpwr1 ...] pwrsrc                 one-hot d_source, a column per level
 *   .model pwrsrc d_source(input_file="<name>")
 *   Apwrdac<k> [dpwr<k>] [%vd(<from> <to>)] pwrdac<k>   in series from 998 to 999
 *   .model pwrdac<k> dac_bridge(out_low=0 out_high=<level k> t_rise=<T> t_fall=<T>)
 *
 * Levels are written as the PWL form writes its points: six decimals, or
 * the shortest form when six would not carry them to 1e-6 of their value.
 * A data-file row is a time and one state per column ("0s" or "1s": level
 * and strong drive). A change's row lies one rise time before the change,
 * and the dac_bridge ramps over the rise time, so the output reaches the new
 * level at the change, as the PWL form's pre-step point does. Rows carry the
 * times as the PWL form writes them (ten decimals), strictly increasing, so
 * both forms put their breakpoints on the same times. In the power sense
 * the old level's bridge ramps down while the new one's ramps up; in series
 * their sum ramps from one level to the other as the PWL source does.
 * The first row, at 0, holds each column's first state; a ramp that would
 * begin before 0 begins at the first time after it that d_source plays.
 * The enable column of a pin that lets go ramps over one written step
 * instead (its rows lie 1e-10 s before its changes, its bridge endac has
 * t_rise = t_fall = 1e-10), so that the pin's switch flips at the change.
 */
#include "netlist/xspice_writer.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

#include "netlist/ibis_pins.h"
#include "netlist/pin_drive.h"
#include "netlist/pwl_sources.h"
#include "netlist/written_samples.h"

namespace tracedrive {

namespace {

// d_source schedules each row 1e-10 s before its time (and delays its
// output by as much): a row at 1e-10 s falls on the start of the analysis
// and is never played, so the first row after the one at 0 comes at 2e-10 s.
constexpr double kFirstRowAfterZero = 2e-10;

// True when every sample of `pin` is 0 or 1.
bool isDigital(const Recording& recording, int pin) {
  SampleCursor cursor = recording.cursor(pin);
  for (Sample s; cursor.next(s);) {
    if (s.value != 0 && s.value != 1) return false;
  }
  return true;
}

// True when two levels are written alike, as the PWL form writes them.
bool sameText(double a, double b) {
  char ta[kTimeTextSize], tb[kTimeTextSize];
  std::size_t na = formatSixDecimals(a, ta), nb = formatSixDecimals(b, tb);
  return std::string_view(ta, na) == std::string_view(tb, nb);
}

void putModelTail(TextSink& out, double high, double riseTime) {
  out.put(" dac_bridge(out_low=0 out_high=");
  putSixDecimals(out, high);
  out.put(" t_rise=");
  putShortest(out, riseTime);
  out.put(" t_fall=");
  putShortest(out, riseTime);
  out.put(")\n");
}

// The file's name is asked for once its rows are written.
void putSource(TextSink& out, std::string_view model, const DataFile& file) {
  out.put(".model ");
  out.put(model);
  out.put(" d_source(input_file=\"");
  out.put(file.reference());
  out.put("\")\n");
}

// One data-file column's changes, read from its samples' written times as
// they are needed: from `time` (the start of its ramp) on, the column holds
// `level`. The first is the level from time 0 (the first state); the others
// are the changes of level only, at the start of their ramps, one rise time
// before the change and never before the first row d_source plays after 0.
class Column {
 public:
  Column(SampleSource next, LevelOfValue level, int channel, const DriverSettings& settings,
         TextSink* console)
      : samples_(std::move(next), std::move(level), channel, console),
        riseTime_(settings.riseTime) {}

  struct Event {
    double time;
    double level;
  };

  bool next(Event& e) {
    for (WrittenSample s; samples_.next(s);) {
      if (first_) {
        first_ = false;
        level_ = s.level;
        e = {0.0, s.level};
        return true;
      }
      if (s.level == level_) continue;
      level_ = s.level;
      const double start = s.time - riseTime_;
      e = {start > kFirstRowAfterZero ? start : kFirstRowAfterZero, s.level};
      return true;
    }
    return false;
  }

 private:
  WrittenSamples samples_;
  double riseTime_;
  bool first_ = true;
  double level_ = 0.0;
};

// The next change of one column, with its start time as written.
struct Head {
  explicit Head(Column* c) : column(c) {}

  Column* column;
  Column::Event event = {};
  bool done = false;
  char text[kTimeTextSize] = {};
  std::size_t size = 0;

  std::string_view written() const { return std::string_view(text, size); }
  void load() {
    done = !column->next(event);
    if (!done) size = formatFixed(event.time, kTimeDecimals, text);
  }
};

// Writes one state per column of a row: `levels` holds each column's level.
using RowWriter = std::function<void(TextSink& out, const std::vector<double>& levels)>;

// Writes the rows of a d_source data file, merged from the columns' changes
// as they come: one row per distinct written start time, holding every
// column's level after the changes at that time (written by `row`; the last
// of a column's changes at one written time wins), and no row where no
// level changes. When the last row comes less than `rise` seconds after
// the one before it (a pulse shorter than the rise time ends the file), a
// closing row repeats its states two rise times after it: ngspice-39's
// dac_bridge, given the last change while it still ramps to the one
// before, can go on ramping to the pulse's level and stay there to the
// end; an event after every ramp has ended brings it back to the input's
// state. Earlier such pulses are followed by later rows, which do the same.
void writeRows(TextSink& out, std::vector<Column>& columns, const RowWriter& row, double rise) {
  std::vector<Head> heads;
  heads.reserve(columns.size());
  for (Column& c : columns) {
    heads.emplace_back(&c);
    heads.back().load();
  }
  std::vector<double> levels(columns.size(), 0.0);
  std::vector<double> written;
  double lastTime = 0.0;    // the latest row's time
  double beforeLast = 0.0;  // the time of the row before it
  std::size_t rows = 0;
  for (;;) {
    const Head* first = nullptr;
    for (const Head& h : heads) {
      if (!h.done && (!first || compareWritten(h.written(), first->written()) < 0)) first = &h;
    }
    if (!first) break;
    char text[kTimeTextSize];
    const std::string_view time(text, first->size);
    std::memcpy(text, first->text, first->size);
    const double rowTime = first->event.time;
    for (std::size_t c = 0; c < heads.size(); ++c) {
      Head& h = heads[c];
      while (!h.done && compareWritten(h.written(), time) == 0) {
        levels[c] = h.event.level;
        h.load();
      }
    }
    if (levels == written) continue;
    written = levels;
    out.put(time);
    row(out, levels);
    out.put('\n');
    beforeLast = lastTime;
    lastTime = rowTime;
    ++rows;
  }
  // The first row sets the states the bridges start from, with no ramp to
  // cut short: a second row is no pulse.
  if (rows >= 3 && lastTime - beforeLast < rise) {
    char text[kTimeTextSize];
    const double closing = std::max(2 * rise, kShortestRiseTime);
    out.put(std::string_view(text, formatFixed(lastTime + closing, kTimeDecimals, text)));
    row(out, written);
    out.put('\n');
  }
}

// A digital pin's columns: its level and, when it lets go, whether it drives.
struct DigitalPin {
  int pin;
  bool switched;
};

// The samples of a digital pin's level column.
SampleSource levelSamples(const Recording& recording, const DriverSettings& settings,
                          const DigitalPin& d) {
  if (!d.switched) return samplesOf(recording.cursor(d.pin));
  return [c = LevelCursor(recording.cursor(d.pin), pinRelease(settings, d.pin).openDrain)](
             Sample& s) mutable { return c.next(s); };
}

// The samples of a switched pin's enable column: 1 while it drives.
SampleSource driveSamples(const Recording& recording, const DriverSettings& settings,
                          const DigitalPin& d) {
  return [c = DriveCursor(recording.cursor(d.pin), enableCursor(recording, settings, d.pin),
                          pinRelease(settings, d.pin))](Sample& s) mutable { return c.next(s); };
}

double valueLevel(std::int32_t value) { return static_cast<double>(value); }

// Reads `source` through, for the warnings it gives on `console`.
void warnOnly(SampleSource source, int channel, TextSink& console) {
  WrittenSamples samples(std::move(source), valueLevel, channel, &console);
  for (WrittenSample s; samples.next(s);) {
  }
}

// The pins of the event form's d_source, in channel order: the digital
// pins (a level column each in the pins' data file) and those of them that
// let go (an enable column each, after every level column).
struct PinColumns {
  std::vector<int> digital;
  std::vector<int> switched;  // the digital pins that let go
  std::vector<DigitalPin> pins;
  std::vector<int> ibis;   // the pins IBIS models drive: a Ku and a Kd column each, last
  bool anySwitch = false;  // a pin lets go, in either form
};

// True when every level `levels` gives is 0 or 1; `anyLevel` says whether
// it gives one.
bool onlyDigitalLevels(LevelCursor levels, bool& anyLevel) {
  bool digitalLevels = true;
  anyLevel = false;
  for (Sample s; levels.next(s);) {
    anyLevel = true;
    digitalLevels = digitalLevels && (s.value == 0 || s.value == 1);
  }
  return digitalLevels;
}

// Places pin `p` (which has samples): a digital pin joins `columns`, with
// its warnings printed now (its rows are merged with the other pins' ones
// later, as they are read); any other pin's PWL source is written at once.
void placePin(TextSink& out, TextSink& console, const Recording& recording,
              const DriverSettings& settings, int p, PinColumns& columns) {
  if (ibisPin(settings, p) != nullptr) {
    std::vector<Target> ku, kd;
    ibisTargets(recording, settings, p, &console, ku, kd);
    columns.ibis.push_back(p);
    return;
  }
  const std::optional<SampleCursor> enable = enableCursor(recording, settings, p);
  const PinRelease release = pinRelease(settings, p);
  if (!letsGo(recording.cursor(p), enable, release)) {
    if (!isDigital(recording, p)) {
      writePwlSource(out, console, recording, p, settings);
      return;
    }
    columns.digital.push_back(p);
    columns.pins.push_back({p, false});
    warnOnly(samplesOf(recording.cursor(p)), p, console);
    return;
  }
  bool anyLevel = false;
  const bool digitalLevels =
      onlyDigitalLevels(LevelCursor(recording.cursor(p), release.openDrain), anyLevel);
  if (!anyLevel) return;
  columns.anySwitch = true;
  if (!digitalLevels) {
    writeSwitchedPwlSource(out, console, recording.cursor(p), enable, p, settings);
    return;
  }
  columns.digital.push_back(p);
  columns.switched.push_back(p);
  columns.pins.push_back({p, true});
  warnOnly(levelSamples(recording, settings, columns.pins.back()), p, console);
  warnOnly(driveSamples(recording, settings, columns.pins.back()), p, console);
}

// The pins' data file's header line: a name per column.
void writePinHeader(TextSink& rows, const PinColumns& columns) {
  rows.put("* time(s)    ");
  for (int p : columns.digital) {
    rows.put(" pin");
    rows.putInt(p);
  }
  for (int p : columns.switched) {
    rows.put(" en");
    rows.putInt(p);
  }
  for (int p : columns.ibis) {
    rows.put(" ku");
    rows.putInt(p);
    rows.put(" kd");
    rows.putInt(p);
  }
  rows.put("   (a row starts the ramps to its states)\n");
}

// The pins' data file's rows: every pin's level column, then the enable
// columns of the pins that let go.
void writePinRows(TextSink& rows, const Recording& recording, const DriverSettings& settings,
                  const PinColumns& pinColumns) {
  std::vector<Column> columns;
  for (const DigitalPin& d : pinColumns.pins) {
    columns.emplace_back(levelSamples(recording, settings, d), valueLevel, d.pin, settings,
                         nullptr);
  }
  // An enable's rows lie one written step before its changes, where its
  // bridge starts a ramp of that step: the switch flips at the change.
  const DriverSettings enables = enableSettings(settings);
  for (const DigitalPin& d : pinColumns.pins) {
    if (!d.switched) continue;
    columns.emplace_back(driveSamples(recording, settings, d), valueLevel, d.pin, enables, nullptr);
  }
  // An IBIS pin's edge starts at the change itself.
  DriverSettings atChange = settings;
  atChange.riseTime = 0.0;
  for (int p : pinColumns.ibis) {
    std::vector<Target> ku, kd;
    ibisTargets(recording, settings, p, nullptr, ku, kd);
    for (std::vector<Target>* targets : {&ku, &kd}) {
      columns.emplace_back(
          [t = std::move(*targets), i = std::size_t{0}](Sample& s) mutable {
            if (i == t.size()) return false;
            s = Sample{t[i].time, t[i].on ? 1 : 0};
            ++i;
            return true;
          },
          valueLevel, p, atChange, nullptr);
    }
  }
  writeRows(
      rows, columns,
      [](TextSink& o, const std::vector<double>& levels) {
        for (double level : levels) o.put(level != 0.0 ? " 1s" : " 0s");
      },
      settings.riseTime);
}

// "[<prefix><p + offset> ...]" over the pins `list`.
void putNodes(TextSink& out, const std::vector<int>& list, std::string_view prefix, int offset) {
  out.put('[');
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out.put(' ');
    out.put(prefix);
    out.putInt(list[i] + offset);
  }
  out.put(']');
}

// The d_source of the digital pins, their dac_bridges and models, and each
// one's output resistor.
void writePinModels(TextSink& out, const DriverSettings& settings, const PinColumns& columns,
                    const DataFile& pins) {
  const std::vector<int>& digital = columns.digital;
  const std::vector<int>& switched = columns.switched;
  out.put("Apins ");
  if (switched.empty() && columns.ibis.empty()) {
    putNodes(out, digital, "dpin", 0);
  } else {
    // One d_source for levels and enables, so that both come from one file.
    out.put('[');
    for (int p : digital) {
      out.put("dpin");
      out.putInt(p);
      out.put(' ');
    }
    bool first = true;
    for (int p : switched) {
      out.put(first ? "den" : " den");
      out.putInt(p);
      first = false;
    }
    for (int p : columns.ibis) {
      out.put(first ? "dku" : " dku");
      out.putInt(p);
      out.put(" dkd");
      out.putInt(p);
      first = false;
    }
    out.put(']');
  }
  out.put(" pinsrc\n");
  putSource(out, "pinsrc", pins);
  if (!columns.ibis.empty()) {
    const IbisDrive& drive = *settings.ibis;
    writeIbisBridges(out, drive, columns.ibis);
    for (int p : columns.ibis) writeIbisEventPin(out, *drive.find(p), drive);
  }
  if (digital.empty()) return;
  out.put("Apindac ");
  putNodes(out, digital, "dpin", 0);
  out.put(' ');
  putNodes(out, digital, "", 100);
  out.put(" pindac\n.model pindac");
  putModelTail(out, settings.outputHigh, settings.riseTime);
  if (!switched.empty()) {
    out.put("Aendac ");
    putNodes(out, switched, "den", 0);
    out.put(' ');
    putNodes(out, switched, "en", 0);
    out.put(" endac\n.model endac");
    putModelTail(out, 1.0, kEnableRamp);
  }
  for (int p : digital) {
    if (std::find(switched.begin(), switched.end(), p) != switched.end()) {
      writeSwitchedResistor(out, p, settings);
    } else {
      writeOutputResistor(out, p, settings);
    }
  }
}

// The distinct power-sense levels of the state channel, in the order they
// first come; its warnings go to `console`.
std::vector<double> distinctPowerLevels(const Recording& recording, const DriverSettings& settings,
                                        TextSink& console) {
  const int stateChannel = recording.stateChannel();
  std::vector<double> distinct;
  if (recording.sampleCount(stateChannel) == 0) return distinct;
  Column levels(
      samplesOf(recording.cursor(stateChannel)),
      [&settings](std::int32_t v) { return stateLevel(v, settings); }, stateChannel, settings,
      &console);
  for (Column::Event e; levels.next(e);) {
    const bool known =
        std::ranges::any_of(distinct, [&](double d) { return sameText(d, e.level); });
    if (!known) distinct.push_back(e.level);
  }
  return distinct;
}

// The power file's header line: a level per column.
void writePowerHeader(TextSink& rows, const std::vector<double>& distinct) {
  rows.put("* time(s)    ");
  for (double level : distinct) {
    rows.put(' ');
    putSixDecimals(rows, level);
    rows.put('V');
  }
  rows.put("   (one-hot: the power-sense level that is on)\n");
}

// The power file's rows: one-hot, the column of the level that is on.
void writePowerRows(TextSink& rows, const Recording& recording, const DriverSettings& settings,
                    const std::vector<double>& distinct) {
  const int stateChannel = recording.stateChannel();
  std::vector<Column> state;
  state.emplace_back(
      samplesOf(recording.cursor(stateChannel)),
      [&settings](std::int32_t v) { return stateLevel(v, settings); }, stateChannel, settings,
      nullptr);
  writeRows(
      rows, state,
      [&](TextSink& o, const std::vector<double>& levels) {
        for (double d : distinct) o.put(sameText(d, levels[0]) ? " 1s" : " 0s");
      },
      settings.riseTime);
}

// "pw<k>" between the power-sense bridges; 998 before the first and 999 after the last.
void putPowerNode(TextSink& out, std::size_t k, std::size_t count) {
  if (k == 0) {
    out.put("998");
  } else if (k == count) {
    out.put("999");
  } else {
    out.put("pw");
    out.putUnsigned(k);
  }
}

// The power file's d_source and a dac_bridge per level, in series from 998 to 999.
void writePowerModels(TextSink& out, const DriverSettings& settings,
                      const std::vector<double>& distinct, const DataFile& power) {
  out.put("Apower [");
  for (std::size_t k = 0; k < distinct.size(); ++k) {
    if (k > 0) out.put(' ');
    out.put("dpwr");
    out.putUnsigned(k);
  }
  out.put("] pwrsrc\n");
  putSource(out, "pwrsrc", power);
  for (std::size_t k = 0; k < distinct.size(); ++k) {
    out.put("Apwrdac");
    out.putUnsigned(k);
    out.put(" [dpwr");
    out.putUnsigned(k);
    out.put("] [%vd(");
    putPowerNode(out, k, distinct.size());
    out.put(' ');
    putPowerNode(out, k + 1, distinct.size());
    out.put(")] pwrdac");
    out.putUnsigned(k);
    out.put("\n.model pwrdac");
    out.putUnsigned(k);
    putModelTail(out, distinct[k], settings.riseTime);
  }
}

}  // namespace

void writeXspiceSources(TextSink& out, const Recording& recording, const DriverSettings& settings,
                        TextSink& console, const DataFile& pins, const DataFile& power) {
  // Pins in channel order, so that the console reads as in the PWL form.
  PinColumns columns;
  if (settings.ibis) writeIbisModels(out, *settings.ibis, true);
  for (int p = 0; p < recording.pins(); ++p) {
    printSampleCount(console, recording, p);
    if (recording.sampleCount(p) > 0) placePin(out, console, recording, settings, p, columns);
  }
  writePinHeader(*pins.sink, columns);
  if (!columns.digital.empty() || !columns.ibis.empty()) {
    writePinRows(*pins.sink, recording, settings, columns);
    writePinModels(out, settings, columns, pins);
  }
  if (columns.anySwitch) writeSwitchModel(out, settings);

  const std::vector<double> distinct = distinctPowerLevels(recording, settings, console);
  writePowerHeader(*power.sink, distinct);
  if (distinct.empty()) return;
  writePowerRows(*power.sink, recording, settings, distinct);
  writePowerModels(out, settings, distinct, power);
}

}  // namespace tracedrive
