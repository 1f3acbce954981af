/*
 * The driver subcircuit.
 *
 *   * schema.cir -- ...                         fixed first comment
 *   [test bench head]
 *   .subckt atmegadriver  1  ...  16 998 999    16 pin ports, power-sense pair
 *   VPin<p>  <p+100>  0 PWL(t v  t v  ...)      one source per pin with samples
 *   Rr<p> <p+100> <p+1> 100.000000              its output resistance
 *   Vpowersense_16_17 998 999 PWL(...)          processor mode, if it changed
 *   Rpowerload 998 999 125.000000
 *   .ends  atmegadriver
 *   [test bench tail]
 *
 * Each sample becomes a point at its time, preceded by a point one rise time
 * (10 ns) earlier at the previous level, so that the step has a finite slope.
 * A simulator needs strictly increasing PWL times, and it compares them as
 * they are written (ten decimals): a pre-step point that would not come after
 * the last written point is left out, a sample at the same written time as
 * the last point replaces that point's level, and a sample earlier than the
 * last point (time going back in a broken trace) is reported and left out.
 * The last point is therefore held back until the next one is known.
 */
#include "netlist/driver_writer.h"

#include <cstring>

#include "netlist/test_bench.h"

namespace tracedrive {

namespace {

constexpr double kPowerLoad = 125.0;
constexpr int kTimeDecimals = 10;
constexpr std::size_t kTimeTextSize = 360;

// Orders two times written with ten decimals as the numbers they show.
int compareWritten(std::string_view a, std::string_view b) {
  bool negA = !a.empty() && a[0] == '-';
  bool negB = !b.empty() && b[0] == '-';
  if (negA != negB) return negA ? -1 : 1;
  int sign = negA ? -1 : 1;
  if (a.size() != b.size()) return a.size() < b.size() ? -sign : sign;
  int c = a.compare(b);
  return c < 0 ? -sign : (c > 0 ? sign : 0);
}

// Writes one channel's points, holding the last one back until it is final.
class PointWriter {
 public:
  PointWriter(TextSink& out, TextSink& console, int channel, double riseTime)
      : out_(out), console_(console), channel_(channel), riseTime_(riseTime) {}

  void sample(double time, double level) {
    char text[kTimeTextSize];
    std::string_view t(text, formatFixed(time, kTimeDecimals, text));
    if (!held_) {
      hold(t, level);
      return;
    }
    if (compareWritten(t, last()) < 0) {
      console_.put("WARNING, channel ");
      console_.putInt(channel_);
      console_.put(": change at ");
      console_.put(t);
      console_.put(" s is earlier than the one before it, not written\n");
      return;
    }
    char preText[kTimeTextSize];
    std::string_view pre(preText, formatFixed(time - riseTime_, kTimeDecimals, preText));
    if (compareWritten(pre, last()) > 0) hold(pre, lastLevel_);
    if (compareWritten(t, last()) == 0) {
      lastLevel_ = level;
    } else {
      hold(t, level);
    }
  }

  void finish() {
    if (held_) emit();
    held_ = false;
  }

 private:
  std::string_view last() const { return std::string_view(lastTime_, lastLength_); }

  void hold(std::string_view time, double level) {
    if (held_) emit();
    std::memcpy(lastTime_, time.data(), time.size());
    lastLength_ = time.size();
    lastLevel_ = level;
    held_ = true;
  }

  void emit() {
    out_.put(last());
    out_.put(' ');
    out_.putFixed(lastLevel_, 6);
    out_.put("  ");
  }

  TextSink& out_;
  TextSink& console_;
  int channel_;
  double riseTime_;
  bool held_ = false;
  char lastTime_[kTimeTextSize];
  std::size_t lastLength_ = 0;
  double lastLevel_ = 0.0;
};

template <typename Level>
void writePoints(TextSink& out, TextSink& console, const ChannelTable& table, int channel,
                 double riseTime, Level level) {
  PointWriter points(out, console, channel, riseTime);
  SampleCursor cursor = table.cursor(channel);
  for (Sample s; cursor.next(s);) points.sample(s.time, level(s.value));
  points.finish();
}

}  // namespace

std::vector<std::string> dataFilePaths(const DriverSettings&, std::string_view) { return {}; }

double pinLevel(std::int32_t value, const DriverSettings& settings) {
  return static_cast<double>(value) * settings.outputHigh;
}

double stateLevel(std::int32_t value, const DriverSettings& settings) {
  const std::vector<double>& levels = settings.powerLevels;
  if (value < 0 || static_cast<std::size_t>(value) >= levels.size()) return levels.back();
  return levels[static_cast<std::size_t>(value)];
}

void writeDriver(TextSink& out, const ChannelTable& table, const DriverSettings& settings,
                 TextSink& console) {
  const bool testBench = settings.testBench;
  out.put("* schema.cir -- Simple Atmega SPICE model, driven by SystemC output\n");
  if (testBench) writeTestBenchHead(out);

  out.put(".subckt atmegadriver ");
  for (int port = 1; port <= kPinCount; ++port) {
    out.put(' ');
    out.putInt(port);
    out.put(' ');
  }
  out.put("998 999\n\n* Signal Generators driven by SystemC simulation follow\n* Output High=");
  out.putFixed(settings.outputHigh, 6);
  out.put(",  Output Impedance=");
  out.putFixed(settings.outputImpedance, 6);
  out.put(", Risetime=");
  out.putFixed(settings.riseTime, 6);
  out.put('\n');

  for (int p = 0; p < kPinCount; ++p) {
    const std::uint64_t count = table.sampleCount(p);
    console.put("Pin ");
    console.putInt(p);
    console.put("  samples = ");
    console.putUnsigned(count);
    console.put('\n');
    if (count == 0) continue;
    out.put("VPin");
    out.putInt(p);
    out.put("  ");
    out.putInt(p + 100);
    out.put("  0 PWL(");
    writePoints(out, console, table, p, settings.riseTime,
                [&](std::int32_t v) { return pinLevel(v, settings); });
    out.put(")\nRr");
    out.putInt(p);
    out.put(' ');
    out.putInt(p + 100);
    out.put(' ');
    out.putInt(p + 1);
    out.put(' ');
    out.putFixed(settings.outputImpedance, 6);
    out.put('\n');
  }

  if (table.sampleCount(kStateChannel) > 0) {
    out.put("Vpowersense_16_17 998 999 PWL(");
    writePoints(out, console, table, kStateChannel, settings.riseTime,
                [&](std::int32_t v) { return stateLevel(v, settings); });
    out.put(")\n");
  }
  out.put("Rpowerload 998 999 ");
  out.putFixed(kPowerLoad, 6);
  out.put("\n* Vpowersense represents the processor mode\n.ends  atmegadriver\n");
  if (testBench) writeTestBenchTail(out);
}

}  // namespace tracedrive
