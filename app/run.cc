// SPDX-License-Identifier: MIT
/*
 * The conversion run: the command line, the files, and the order of the
 * work. Every file is opened (or refused) before anything is read, input
 * first, so that a run with two bad paths reports both. The whole input is
 * read before the first netlist line is written, and the run takes effect
 * only at its commit (app/output_set.h), once every byte was written: a run
 * that fails leaves every path as it was. A run only ends with status 0
 * when the input was read to its end (for a slice with --to, to its first
 * time stamp past the slice), the console took every byte, and the new
 * netlist with its data files is in place.
 */
#include "app/run.h"

#include <string>

#include "app/annotation.h"
#include "app/ibis_options.h"
#include "app/options.h"
#include "app/output_set.h"
#include "app/split_run.h"
#include "capture/channel_binder.h"
#include "capture/channels.h"
#include "capture/recording.h"
#include "capture/trace_format.h"
#include "capture/vcd_reader.h"
#include "io/byte_source.h"
#include "io/refusal.h"
#include "netlist/driver_writer.h"

#ifndef TRACEDRIVE_VERSION
#define TRACEDRIVE_VERSION "unknown"
#endif

namespace tracedrive {

namespace {

// Hands every byte on to another sink, noting whether a line began with
// "WARNING, ", so that --strict can fail a run that gave a warning.
class WarningWatch final : public TextSink {
 public:
  explicit WarningWatch(TextSink& out) : TextSink(1 << 16), out_(out) {}
  ~WarningWatch() override { flush(); }
  WarningWatch(const WarningWatch&) = delete;
  WarningWatch& operator=(const WarningWatch&) = delete;

  /// True once a line that begins with "WARNING, " was handed on.
  bool warned() {
    flush();
    return warned_;
  }

 protected:
  bool deliver(const char* data, std::size_t n) override {
    static constexpr std::string_view kWarning = "WARNING, ";
    for (std::size_t i = 0; i < n; ++i) {
      const char c = data[i];
      if (c == '\n') {
        column_ = 0;
        differs_ = false;
        continue;
      }
      if (column_ < kWarning.size()) {
        differs_ = differs_ || c != kWarning[column_];
        warned_ = warned_ || (column_ + 1 == kWarning.size() && !differs_);
        ++column_;
      }
    }
    out_.put(std::string_view(data, n));
    return out_.ok();
  }

 private:
  TextSink& out_;
  std::size_t column_ = 0;  // bytes of the current line seen, up to the prefix's length
  bool differs_ = false;    // the current line does not begin with the prefix
  bool warned_ = false;
};

// True when the recording's pins and state are all unbound: the trace held
// no signal that the run drives anything from.
bool bindsNothing(const ChannelBinder& binder, const ChannelLayout& layout) {
  for (int c = 0; c <= layout.state(); ++c) {
    if (binder.bound(c)) return false;
  }
  return true;
}

// The conversion of `options`, read from the command line `args`, its
// messages on `console` and the warnings for standard error on `errors`;
// `watch`, under --strict, watches `console`.
int convert(const std::vector<std::string_view>& args, const Options& options, TextSink& console,
            TextSink& errors, WarningWatch* watch) {
  OutputSet files(console);
  if (!files.open(options)) return kExitFailed;

  const TimeSlice& slice = options.driver.slice;
  Recording recording(channelLayout(options));
  if (slice.given) recording.keepSlice(slice);
  ChannelBinder binder(recording);
  prepareBinder(options, binder);
  VcdReader reader(binder, console);
  // A slice's end is as far as the trace needs reading.
  if (slice.given) reader.stopPast(slice.to);
  ReadResult read = readTraceFrom(files.input(), options.inputPath, reader, binder, console,
                                  "tracedrive - " + options.outputPath);
  if (!read.ok) return kExitFailed;
  files.closeInput();
  bool warned = false;
  if (bindsNothing(binder, recording.layout())) {
    errors.put("WARNING, no signal of ");
    errors.put(options.inputPath);
    errors.put(" drives a pin or the state\n");
    warned = true;
  }
  // Samples beyond the memory budget went to temporary files; when those
  // could not be written the samples are incomplete.
  if (recording.store().failed()) {
    putCannot(console, "write", recording.store().folder());
    return kExitFailed;
  }
  if (!levelsFit(recording, options.driver, console)) return kExitFailed;
  warnEnablesWithoutChanges(options, recording, console);

  console.put("INFO: Processed file [");
  console.put(options.inputPath);
  console.put("] to table file [");
  console.put(options.outputPath);
  console.put("],\n max time = ");
  // A slice's read ends past the slice, wherever the block it stopped in ended.
  const double end = slice.given ? slice.end(read.curTime) : read.curTime;
  console.putFixed(end, 6);
  console.put('\n');

  // The netlist names the part of the trace it holds.
  DriverSettings settings = options.driver;
  settings.slice.to = end;
  if (options.annotate) settings.annotation = netlistAnnotation(args, options, binder);
  writeDriver(files.netlist(), recording, settings, console, files.dataFiles());
  // A spilled sample that could not be read back cut a source short.
  if (recording.store().failed()) {
    putCannot(console, "write", recording.store().folder());
    return kExitFailed;
  }
  if (watch != nullptr && (watch->warned() || warned)) {
    console.put("Error, a WARNING with --strict: every file is left as it was\n");
    return kExitFailed;
  }
  return files.commit() ? kExitOk : kExitFailed;
}

}  // namespace

void warnEnablesWithoutChanges(const Options& options, const Recording& recording,
                               TextSink& console) {
  for (const PinEnable& e : options.enables) {
    if (e.pin >= recording.pins() || recording.sampleCount(e.pin) > 0) continue;
    console.put("WARNING, enable ");
    console.putInt(e.pin);
    console.put(" = ");
    console.put(e.signal.given);
    console.put(": pin ");
    console.putInt(e.pin);
    console.put(" records no change\n");
  }
}

int runConversion(const std::vector<std::string_view>& args, TextSink& console, TextSink& errors) {
  CommandLine line = parseCommandLine(args);
  switch (line.command) {
    case Command::kHelp:
      console.put(usageText());
      return kExitOk;
    case Command::kVersion:
      console.put("tracedrive " TRACEDRIVE_VERSION "\n");
      return kExitOk;
    case Command::kUsage:
      console.put(line.message);
      return kExitUsage;
    case Command::kConvert:
      break;
  }
  // Under --strict every message goes through a watch for warnings; without
  // it straight to the console.
  WarningWatch watch(console);
  // The IBIS file is read before any other file is touched.
  TextSink& messages = line.options.strict ? static_cast<TextSink&>(watch) : console;
  if (int status = loadIbis(line.options, messages); status != kExitOk) return status;
  const Options& options = line.options;
  if (options.split.given()) return runSplit(options, console);
  return options.strict ? convert(args, options, watch, errors, &watch)
                        : convert(args, options, console, errors, nullptr);
}

}  // namespace tracedrive
