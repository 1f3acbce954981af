// SPDX-License-Identifier: MIT
/*
 * The driver subcircuit.
 *
 *   * schema.cir -- ...                         fixed first comment
 *   * Slice: 0.0012 s to 0.0013 s of the ...    with a slice of the trace
 *   * Warm-up: 0 s to 2e-05 s ...               with a slice of a split trace
 *   [test bench head]
 *   .subckt atmegadriver  1  ...  16 998 999    16 pin ports, power-sense pair
 *   VPin<p> ... Rr<p> ...                       a PWL source per pin with samples
 *   Vpowersense_16_17 998 999 PWL(...)          processor mode, if it changed
 *   Rpowerload 998 999 125.000000
 *   .ends  atmegadriver
 *   [test bench tail]
 *
 * The PWL sources are written by netlist/pwl_sources.h. The event form
 * (netlist/xspice_writer.h) replaces the PWL sources of the pins that only
 * take 0 and 1, and the power sense, by XSPICE devices.
 */
#include "netlist/driver_writer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "netlist/pwl_sources.h"
#include "netlist/test_bench.h"
#include "netlist/xspice_writer.h"

namespace tracedrive {

namespace {

constexpr double kPowerLoad = 125.0;
// Time the loads get to settle after the trace when the analysis stops with it.
constexpr double kSettleTime = 10e-6;

// Where the test bench's analysis ends, in seconds; 0 for the fixed `1S`.
double stopTime(const Recording& recording, const DriverSettings& settings) {
  switch (settings.stop) {
    case StopRule::kOneSecond:
      return 0.0;
    case StopRule::kAt:
      return settings.stopTime;
    case StopRule::kAuto:
      break;
  }
  double end = recording.end();
  for (int c = 0; c < recording.channelCount(); ++c) {
    SampleCursor cursor = recording.cursor(c);
    for (Sample s; cursor.next(s);) end = std::max(end, s.time);
  }
  return end + kSettleTime;
}

// The shortest time between two changes of any channel; infinity when no
// channel changes twice.
double shortestPulse(const Recording& recording) {
  double shortest = std::numeric_limits<double>::infinity();
  for (int c = 0; c < recording.channelCount(); ++c) {
    SampleCursor cursor = recording.cursor(c);
    Sample s{};
    bool first = true;
    double last = 0;
    while (cursor.next(s)) {
      if (!first && s.time > last) shortest = std::min(shortest, s.time - last);
      first = false;
      last = s.time;
    }
  }
  return shortest;
}

// The step gnucap's bench prints at: as given, or the one that resolves
// the trace's fastest edge.
double gnucapStep(const Recording& recording, const DriverSettings& settings, double stop) {
  if (settings.printStep > 0) return settings.printStep;
  return gnucapPrintStep(settings.riseTime, shortestPulse(recording), stop > 0 ? stop : 1.0);
}

// Discards what the event form writes when no data files were given.
class NullSink final : public TextSink {
 public:
  NullSink() : TextSink(4096) {}

 protected:
  bool deliver(const char*, std::size_t) override { return true; }
};

}  // namespace

bool levelsFit(const Recording& recording, const DriverSettings& settings, TextSink& console) {
  // A sample value is an int32_t: with no value of 2^31 overflowing, none can.
  if (std::isfinite(settings.outputHigh * 2147483648.0)) return true;
  for (int p = 0; p < recording.pins(); ++p) {
    SampleCursor cursor = recording.cursor(p);
    for (Sample s; cursor.next(s);) {
      if (std::isfinite(pinLevel(s.value, settings))) continue;
      console.put("Error, the level of pin ");
      console.putInt(p);
      console.put(" overflows: value ");
      console.putInt(s.value);
      console.put(" times the output high level ");
      putShortest(console, settings.outputHigh);
      console.put('\n');
      return false;
    }
  }
  return true;
}

void writeDriver(TextSink& out, const Recording& recording, const DriverSettings& settings,
                 TextSink& console, const std::vector<DataFile>& dataFiles) {
  const bool testBench = settings.testBench;
  const bool events = settings.form == DriverForm::kXspice;
  out.put(kNetlistFirstLine);
  if (settings.slice.given) {
    out.put("* Slice: ");
    putGeneral(out, settings.slice.from);
    out.put(" s to ");
    putGeneral(out, settings.slice.to);
    out.put(" s of the trace, shifted to start at 0\n");
  }
  if (settings.sliceCount > 0) {
    // The check of a split trace reads only the share of each slice.
    out.put("* Warm-up: 0 s to ");
    putGeneral(out, settings.shareFrom - settings.slice.from);
    out.put(" s settles the load; slice ");
    out.putInt(settings.sliceIndex);
    out.put(" of ");
    out.putInt(settings.sliceCount);
    out.put(" is the trace's ");
    putGeneral(out, settings.shareFrom);
    out.put(" s to ");
    putGeneral(out, settings.slice.to);
    out.put(" s\n");
  }
  out.put(settings.annotation);
  if (testBench) {
    writeTestBenchHead(out, settings.subcircuit, recording.pins(),
                       BenchLoad{settings.loadResistance, settings.loadCapacitance});
  }

  out.put(".subckt ");
  out.put(settings.subcircuit);
  out.put(' ');
  for (int port = 1; port <= recording.pins(); ++port) {
    out.put(' ');
    out.putInt(port);
    out.put(' ');
  }
  out.put("998 999\n\n* Signal Generators driven by SystemC simulation follow\n* Output High=");
  putSixDecimals(out, settings.outputHigh);
  out.put(",  Output Impedance=");
  putSixDecimals(out, settings.outputImpedance);
  out.put(", Risetime=");
  // Six decimals of seconds show any rise time in nanoseconds as 0; a rise
  // time given on the command line is shown as --rise reads it.
  if (settings.riseTimeGiven) {
    putShortest(out, settings.riseTime);
  } else {
    out.putFixed(settings.riseTime, 6);
  }
  out.put('\n');

  if (events) {
    NullSink dropped;
    DataFile pins = !dataFiles.empty() ? dataFiles[0] : DataFile{&dropped, "pins.dsrc"};
    DataFile power = dataFiles.size() > 1 ? dataFiles[1] : DataFile{&dropped, "power.dsrc"};
    if (!testBench) {
      out.put(
          "* ngspice can start an edge up to a time step late unless the netlist that\n"
          "* includes this one sets \".options minbreak=1e-30\"\n");
    }
    writeXspiceSources(out, recording, settings, console, pins, power);
  } else {
    writePwlSources(out, console, recording, settings);
  }
  out.put("Rpowerload 998 999 ");
  out.putFixed(kPowerLoad, 6);
  out.put("\n* Vpowersense represents the processor mode\n.ends  ");
  out.put(settings.subcircuit);
  out.put('\n');
  if (!testBench) return;
  const double stop = stopTime(recording, settings);
  if (settings.bench == Bench::kGnucap) {
    writeGnucapBenchTail(out, stop, recording.pins(), settings.wrap, settings.maxStep,
                         gnucapStep(recording, settings, stop));
  } else {
    writeTestBenchTail(out, stop, settings.maxStep, events, settings.printStep);
  }
}

}  // namespace tracedrive
