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

#include "app/options.h"
#include "app/output_set.h"
#include "capture/channel_binder.h"
#include "capture/channels.h"
#include "capture/recording.h"
#include "capture/trace_format.h"
#include "capture/vcd_reader.h"
#include "io/byte_source.h"
#include "netlist/driver_writer.h"

#ifndef TRACEDRIVE_VERSION
#define TRACEDRIVE_VERSION "unknown"
#endif

namespace tracedrive {

namespace {

void error(TextSink& console, std::string_view what, std::string_view path) {
  console.put("Error, cannot ");
  console.put(what);
  console.put(' ');
  console.put(path);
  console.put('\n');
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

int runConversion(const std::vector<std::string_view>& args, TextSink& console) {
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
      console.put(usageText());
      return kExitUsage;
    case Command::kConvert:
      break;
  }
  const Options& options = line.options;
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
  // Samples beyond the memory budget went to temporary files; when those
  // could not be written the samples are incomplete.
  if (recording.store().failed()) {
    error(console, "write", recording.store().folder());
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
  writeDriver(files.netlist(), recording, settings, console, files.dataFiles());
  // A spilled sample that could not be read back cut a source short.
  if (recording.store().failed()) {
    error(console, "write", recording.store().folder());
    return kExitFailed;
  }
  return files.commit() ? kExitOk : kExitFailed;
}

}  // namespace tracedrive
