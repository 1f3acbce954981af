// SPDX-License-Identifier: MIT
/*
 * The run of tracedrive-check:
 *
 *   tracedrive-check [OPTION...] INPUT.vcd RESULT.raw
 *
 * The command line follows tracedrive's grammar and takes every one of
 * its options: those that change what a pin should do (the reading,
 * mapping, slice and electrical ones) are used, the netlist's own are
 * accepted and ignored; a fault in it is status 2. Every file is
 * opened before anything is read. The trace is read whole, as tracedrive
 * reads it (its console text goes nowhere), and gives each pin the levels
 * it should show: its value times vdd, high at or above vih, low at or
 * below vil. Then the result is read one row at a time, each checked pin
 * (one with a sample) following its node, v(<pin + 1>) unless --node names
 * another. The report goes to standard output; --vcd's file is written as
 * the rows go by and replaces what was at its path only once the last row
 * was read. Status 0 when every pin followed the trace, 1 when one did not,
 * 2 on any trouble: a wrong command line, a bad file, or one that could not
 * be read or written.
 */
#include "app/check_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/options.h"
#include "app/trace_setup.h"
#include "capture/channel_binder.h"
#include "capture/channels.h"
#include "capture/trace_format.h"
#include "capture/vcd_reader.h"
#include "check/check_plot.h"
#include "check/pin_check.h"
#include "check/result_reader.h"
#include "check/result_vcd.h"
#include "check/slice_set.h"
#include "check/trace_changes.h"
#include "io/byte_source.h"
#include "io/output_file.h"
#include "io/refusal.h"

#ifndef TRACEDRIVE_VERSION
#define TRACEDRIVE_VERSION "unknown"
#endif

namespace tracedrive {

namespace {

// Takes what it is given and keeps none of it: the trace reader's console.
class DiscardSink final : public TextSink {
 protected:
  bool deliver(const char*, std::size_t) override { return true; }
};

// Any trouble: a wrong command line, or a file that is bad or could not be
// read or written, as cmp and diff have it.
constexpr int kExitTrouble = 2;

// The first bytes of the result looked at before it is read.
constexpr std::size_t kResultHead = 64;

// The identity (device and inode) of a file; nullopt for none.
using FileIdentity = std::optional<std::pair<dev_t, ino_t>>;

FileIdentity identityOf(const struct stat& st) { return std::make_pair(st.st_dev, st.st_ino); }

// The file behind an open input: whatever name it was given ("-",
// /dev/stdin, a link, /proc/self/fd/N), the descriptor says which it is.
FileIdentity openIdentity(const InputFile& file) {
  struct stat st;
  if (!file || ::fstat(file.fd(), &st) != 0) return std::nullopt;
  return identityOf(st);
}

// The file that writing to `path` would replace, every link followed.
FileIdentity pathIdentity(const std::string& path) {
  struct stat st;
  if (path == "-" || ::stat(path.c_str(), &st) != 0) return std::nullopt;
  return identityOf(st);
}

// Why an output's path cannot be written: it is one of the files the run
// reads or the console's file; "" when it can.
std::string outputRefusal(const std::string& outputPath, const InputFile& input,
                          const InputFile& result) {
  const FileIdentity target = pathIdentity(outputPath);
  if (!target) return "";
  if (target == openIdentity(input) || target == openIdentity(result))
    return "it is the input file";
  struct stat st;
  if (::fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode) && target == identityOf(st)) {
    return "it is the console output";
  }
  return "";
}

void cannot(TextSink& console, std::string_view what, std::string_view path,
            std::string_view why = {}) {
  putCannot(console, what, path, why);
}

// The thresholds and timing of the check: vil and vih default to 30% and
// 70% of the trace's vdd.
CheckSettings checkSettings(const Options& o) {
  const double vdd = o.driver.outputHigh;
  CheckSettings settings;
  settings.vil = o.check.vil.value_or(0.3 * vdd);
  settings.vih = o.check.vih.value_or(0.7 * vdd);
  settings.rise = o.driver.riseTime;
  settings.maxDelay = o.check.maxDelay;
  return settings;
}

// Opens every file before anything is read; false, each refusal printed, when one cannot be.
bool openFiles(TextSink& console, const Options& o, InputFile& input, InputFile& result,
               OutputFile& vcd) {
  bool inOpen = input.open(o.inputPath);
  if (!inOpen) cannot(console, "open", o.inputPath);
  bool resultOpen = result.open(o.check.resultPath);
  if (!resultOpen) cannot(console, "read", o.check.resultPath, std::strerror(errno));
  bool vcdOpen = true;
  if (!o.check.plotPath.empty()) {
    // The picture, and the page of failures beside it.
    std::string pageTwo = o.check.plotPath;
    if (pageTwo.ends_with(".png")) pageTwo.resize(pageTwo.size() - 4);
    pageTwo += "-failures.png";
    for (const std::string& path : {o.check.plotPath, pageTwo}) {
      if (const std::string why = outputRefusal(path, input, result); !why.empty()) {
        cannot(console, "open", path, why);
        vcdOpen = false;
      }
    }
  }
  if (!o.check.vcdPath.empty()) {
    if (const std::string why = outputRefusal(o.check.vcdPath, input, result); !why.empty()) {
      cannot(console, "open", o.check.vcdPath, why);
      vcdOpen = false;
    } else if (o.check.vcdPath == "-" || !vcd.open(o.check.vcdPath)) {
      cannot(console, "open", o.check.vcdPath);
      vcdOpen = false;
    }
  }
  return inOpen && resultOpen && vcdOpen;
}

// True when the trace file open as `fd` begins as a raw file does: the
// arguments were swapped. Its first bytes are read where they are, so the
// trace's reader still starts at the beginning; a pipe is not looked at.
bool givenARawFile(int fd) {
  char head[kResultHead];
  const ssize_t n = ::pread(fd, head, sizeof head, 0);
  return n > 0 && looksLikeRawFile(std::string_view(head, static_cast<std::size_t>(n)));
}

// Reads the trace into `recording` as tracedrive reads it; false, with the
// error printed, when it cannot be read.
bool readTrace(TextSink& console, const Options& o, InputFile& input, Recording& recording,
               std::vector<std::string>& signalNames) {
  const TimeSlice& slice = o.driver.slice;
  // A slice's levels, as tracedrive wrote them into the slice's netlist.
  if (slice.given) recording.keepSlice(slice);
  ChannelBinder binder(recording);
  prepareBinder(o, binder);
  {
    DiscardSink quiet;
    VcdReader reader(binder, quiet);
    if (slice.given) reader.stopPast(slice.to);
    const std::string rerun = "tracedrive-check - " + o.check.resultPath;
    if (givenARawFile(input.fd())) {
      cannot(console, "read", o.inputPath,
             "it is a simulation's raw file, not a VCD trace (the trace comes first: "
             "tracedrive-check INPUT.vcd RESULT.raw)");
      return false;
    }
    if (!readTraceFrom(input.fd(), o.inputPath, reader, binder, console, rerun).ok) return false;
  }
  for (int p = 0; p < recording.pins(); ++p) signalNames.push_back(binder.boundName(p));
  // A signal named by --pin or --state that the trace lacks leaves its pin
  // unchecked: the warning goes to standard error, beside the report.
  StringSink warnings;
  binder.reportUnbound(warnings);
  if (!warnings.text().empty()) {
    std::fwrite(warnings.text().data(), 1, warnings.text().size(), stderr);
    std::fflush(stderr);
  }
  return true;
}

// The vector each of `pins` follows: v(<pin + 1>), or the node --node names.
std::vector<std::string> nodeVectors(const Options& o, const std::vector<int>& pins) {
  std::vector<std::string> vectors;
  for (int p : pins) {
    const std::string& node = o.check.nodes[static_cast<std::size_t>(p)];
    vectors.push_back("v(" + (node.empty() ? std::to_string(p + 1) : node) + ")");
  }
  return vectors;
}

// Opens the transient analysis to check and the vectors of `pins`; false,
// with the error printed, when the result has none or lacks one.
bool openAnalysis(TextSink& console, const Options& o, const std::vector<int>& pins,
                  ResultReader& reader) {
  ResultRequest request{nodeVectors(o, pins), o.check.analysis};
  if (reader.open(request)) return true;
  if (std::optional<std::size_t> missing = reader.missingVector()) {
    console.put("Error, ");
    console.put(o.check.resultPath);
    console.put(" has no vector ");
    console.put(request.vectors[*missing]);
    console.put(": it holds ");
    console.put(reader.vectorsShown());
    console.put("; --node ");
    console.putInt(pins[*missing]);
    console.put("=NAME follows another node\n");
    return false;
  }
  cannot(console, "read", o.check.resultPath, reader.error());
  return false;
}

// Hands each row of the result to the pins' checks, to `nodesOut` when the
// nodes are written (`writeNodes`), and to `plot` when there is one; false
// when the result turned out bad.
bool followRows(ResultReader& reader, std::vector<PinCheck>& checks, ResultVcd& nodesOut,
                bool writeNodes, CheckPlot* plot) {
  std::vector<double> volts(checks.size());
  ReadStatus status = ReadStatus::kRow;
  while ((status = reader.next()) == ReadStatus::kRow) {
    std::span<const double> row = reader.row();
    const double t = row[0];
    for (std::size_t i = 0; i < checks.size(); ++i) checks[i].row(t, row[i + 1]);
    if (!writeNodes && plot == nullptr) continue;
    for (std::size_t i = 0; i < checks.size(); ++i) volts[i] = row[i + 1];
    if (writeNodes) nodesOut.row(t, volts);
    if (plot != nullptr) plot->row(t, volts);
  }
  return status == ReadStatus::kEnd;
}

// Where the result holds several transient analyses (or steps of one),
// which one the report is of.
void sayWhichAnalysis(TextSink& console, const Options& o, const ResultReader& reader) {
  const std::uint64_t analyses = reader.analyses();
  if (analyses < 2) return;
  console.put("Checked transient analysis ");
  console.put(std::to_string(o.check.analysis));
  console.put(" of ");
  console.put(std::to_string(analyses));
  console.put(" in ");
  console.put(o.check.resultPath);
  console.put(" (--analysis=N checks another)\n");
}

// The picture's strips: each checked pin, named by its signal.
std::vector<PlotStrip> plotStrips(const std::vector<int>& pins,
                                  const std::vector<std::string>& signalNames) {
  std::vector<PlotStrip> strips;
  for (int p : pins) {
    const std::string& name = signalNames[static_cast<std::size_t>(p)];
    strips.push_back({p, "pin " + std::to_string(p) + (name.empty() ? "" : "\n" + name)});
  }
  return strips;
}

// Draws --plot's picture of `results`; false, with the error printed, when it cannot be drawn.
bool drawPlot(TextSink& console, const Options& o, CheckPlot& plot,
              std::span<const PinResult> results) {
  const char* program = std::getenv("GNUPLOT");
  std::string pageTwo;
  if (!plot.draw(o.check.plotPath, results,
                 program != nullptr && *program != '\0' ? program : "gnuplot", pageTwo)) {
    cannot(console, "draw", o.check.plotPath, plot.error());
    return false;
  }
  console.put("Picture: ");
  console.put(o.check.plotPath);
  if (!pageTwo.empty()) {
    console.put(", each failure zoomed in ");
    console.put(pageTwo);
  }
  console.put('\n');
  return true;
}

// Reads the command line into `o`: the status the run ends with there, for
// --help, --version or a fault, or nothing.
std::optional<int> readCommandLine(const std::vector<std::string_view>& args, TextSink& console,
                                   Options& o) {
  CommandLine line = parseCommandLine(args, Program::kChecker);
  switch (line.command) {
    case Command::kHelp:
      console.put(usageText(Program::kChecker));
      return kExitOk;
    case Command::kVersion:
      console.put("tracedrive-check " TRACEDRIVE_VERSION "\n");
      return kExitOk;
    case Command::kUsage:
      console.put(line.message);
      return kExitUsage;
    case Command::kConvert:
      break;
  }
  o = std::move(line.options);
  return std::nullopt;
}

// The pins to check, those the trace gives a sample; nothing, with the
// refusal printed, when the recording failed or there is no such pin.
std::optional<std::vector<int>> checkedPins(TextSink& console, const Options& o,
                                            const Recording& recording) {
  std::vector<int> pins;
  for (int p = 0; p < recording.pins(); ++p) {
    if (recording.sampleCount(p) > 0) pins.push_back(p);
  }
  if (recording.store().failed()) {
    cannot(console, "write", recording.store().folder());
    return std::nullopt;
  }
  // A check of no pin would pass whatever the board did.
  if (pins.empty()) {
    console.put("Error, ");
    console.put(o.inputPath);
    console.put(" gives no pin a value: there is nothing to check\n");
    return std::nullopt;
  }
  return pins;
}

// One check per pin, each following its changes in `changes`, which must
// outlive `checks` and is reserved whole so that no change moves.
void buildChecks(const Recording& recording, const std::vector<int>& pins, const Options& o,
                 const CheckSettings& settings, std::vector<TraceChanges>& changes,
                 std::vector<PinCheck>& checks, CheckPlot* plot) {
  // Each pin's changes are read from the recording as the rows reach them.
  changes.reserve(pins.size());
  checks.reserve(pins.size());
  const ReleaseRules rules = releaseRules(o);
  for (int p : pins) {
    const PinRelease release = rules.pin(p);
    // Where it lets go, an open-drain pin must be pulled up unless --pull says otherwise.
    Pull pull = release.openDrain ? Pull::kUp : Pull::kNone;
    if (o.check.pullGiven & (std::uint64_t{1} << p))
      pull = o.check.pulls[static_cast<std::size_t>(p)];
    changes.emplace_back(recording, p, release, enableCursor(recording, rules.enabled, p),
                         o.driver.outputHigh, settings, pull);
    if (plot == nullptr) {
      checks.emplace_back(p, changes.back(), settings);
      continue;
    }
    // The picture notes each change on its way to the check, and every failure.
    const std::size_t strip = checks.size();
    checks.emplace_back(p, plot->watch(strip, changes.back()), settings);
    checks.back().keepEveryFailure(plot->failures(strip), kFailuresMarked);
  }
}

// The result VCD's header: a voltage and a level for each pin's node.
void beginNodes(ResultVcd& nodesOut, const std::vector<int>& pins) {
  std::vector<std::string> names;
  for (int p : pins) names.push_back("pin" + std::to_string(p));
  nodesOut.begin(names);
}

// Ends each pin's check, then prints the report and replaces --vcd's file;
// the run's status.
int finishRun(TextSink& console, const Options& o, std::vector<PinCheck>& checks,
              const std::vector<TraceChanges>& changes, const Recording& recording,
              const CheckSettings& settings, OutputFile& vcd, CheckPlot* plot) {
  std::vector<PinResult> results;
  bool failed = false;
  for (std::size_t i = 0; i < checks.size(); ++i) {
    checks[i].finish();
    results.push_back(checks[i].result());
    results.back().unchecked = changes[i].unchecked();
    failed = failed || results.back().failed();
  }
  // A spilled sample that could not be read back cut a pin's changes short.
  if (recording.store().failed()) {
    cannot(console, "write", recording.store().folder());
    return kExitTrouble;
  }
  writeReport(console, results, settings.maxDelay);
  if (plot != nullptr && !drawPlot(console, o, *plot, results)) return kExitTrouble;
  if (o.check.vcdPath.empty()) return failed ? kExitFailed : kExitOk;
  // The VCD replaces its file only once the report is out: a run whose
  // report was lost leaves it as it was. From the commit to the exit a
  // signal would only make the status lie, so the status says whether the
  // VCD was written.
  if (!console.flush()) {
    vcd.discard();
    return kExitTrouble;
  }
  holdSignalsUntilExit();
  if (!vcd.commit()) {
    cannot(console, "write", o.check.vcdPath);
    return kExitTrouble;
  }
  return failed ? kExitFailed : kExitOk;
}

// The slices that the manifest at o.check.resultPath (open as `manifest`)
// lists; nullopt, said on the console, when it cannot be read.
std::optional<std::vector<ManifestSlice>> readManifest(TextSink& console, const Options& o,
                                                       InputFile& manifest) {
  std::string text;
  FdSource source(manifest.fd());
  char block[1 << 16];
  for (std::ptrdiff_t n; (n = source.read(block, sizeof block)) > 0;)
    text.append(block, static_cast<std::size_t>(n));
  std::string fault;
  std::optional<std::vector<ManifestSlice>> slices = parseManifest(text, fault);
  if (!slices) cannot(console, "read", o.check.resultPath, fault);
  return slices;
}

// The result vectors of the checked pins: v(<pin + 1>) unless --node names another.
std::vector<std::string> pinVectors(const Options& o, const std::vector<int>& pins) {
  std::vector<std::string> vectors;
  for (int p : pins) {
    const std::string& node = o.check.nodes[static_cast<std::size_t>(p)];
    vectors.push_back("v(" + (node.empty() ? std::to_string(p + 1) : node) + ")");
  }
  return vectors;
}

// False, said on the console, when --vcd or --plot would replace a raw file
// that the manifest names (each relative to the manifest's `folder`).
bool outputsSpareSlices(TextSink& console, const Options& o,
                        const std::vector<ManifestSlice>& slices, const std::string& folder) {
  for (const ManifestSlice& slice : slices) {
    const std::string raw = slice.raw.starts_with('/') ? slice.raw : folder + slice.raw;
    const FileIdentity read = pathIdentity(raw);
    if (!read) continue;
    for (const std::string& out : {o.check.vcdPath, o.check.plotPath}) {
      if (!out.empty() && pathIdentity(out) == read) {
        cannot(console, "open", out, "it is the input file");
        return false;
      }
    }
  }
  return true;
}

// The result of a split run: the raw files that the manifest at
// o.check.resultPath (open as `manifest`) names, read as one run of the whole
// trace; the run's status.
int checkSliceSet(TextSink& console, const Options& o, InputFile& manifest,
                  const Recording& recording, const std::vector<int>& pins,
                  const std::vector<std::string>& signalNames, const CheckSettings& settings,
                  OutputFile& vcd) {
  if (o.driver.slice.given) {
    console.put("Error, --from and --to do not go with " + o.check.resultPath +
                ": its slices are checked as the whole trace\n");
    return kExitUsage;
  }
  std::optional<std::vector<ManifestSlice>> slices = readManifest(console, o, manifest);
  if (!slices) return kExitTrouble;
  const std::size_t slash = o.check.resultPath.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "" : o.check.resultPath.substr(0, slash + 1);
  if (!outputsSpareSlices(console, o, *slices, folder)) return kExitTrouble;
  std::vector<std::string> vectors = pinVectors(o, pins);
  SliceRows rows(std::move(*slices), folder, std::move(vectors));
  std::optional<CheckPlot> plot;
  if (!o.check.plotPath.empty()) {
    plot.emplace();
    if (!plot->begin(plotStrips(pins, signalNames), settings, o.driver.outputHigh, 0.0)) {
      cannot(console, "draw", o.check.plotPath, plot->error());
      return kExitTrouble;
    }
  }
  CheckPlot* const picture = plot ? &*plot : nullptr;
  std::vector<TraceChanges> changes;
  std::vector<PinCheck> checks;
  buildChecks(recording, pins, o, settings, changes, checks, picture);
  ResultVcd nodesOut(o.check.vcdPath.empty() ? console : vcd.sink(), settings.vil, settings.vih);
  if (!o.check.vcdPath.empty()) beginNodes(nodesOut, pins);
  while (rows.next()) {
    for (std::size_t i = 0; i < checks.size(); ++i) checks[i].row(rows.time(), rows.values()[i]);
    if (!o.check.vcdPath.empty()) nodesOut.row(rows.time(), rows.values());
    if (picture != nullptr) picture->row(rows.time(), rows.values());
  }
  // A verdict on part of the trace would be no verdict on the run.
  if (!rows.errors().empty()) {
    console.put(rows.errors());
    return kExitTrouble;
  }
  return finishRun(console, o, checks, changes, recording, settings, vcd, picture);
}

}  // namespace

int runCheck(const std::vector<std::string_view>& args, TextSink& console) {
  Options o;
  if (std::optional<int> status = readCommandLine(args, console, o)) return *status;
  const CheckSettings settings = checkSettings(o);

  InputFile input, result;
  OutputFile vcd;
  if (!openFiles(console, o, input, result, vcd)) return kExitTrouble;

  Recording recording(channelLayout(o));
  std::vector<std::string> signalNames;
  if (!readTrace(console, o, input, recording, signalNames)) return kExitTrouble;
  input.close();
  const std::optional<std::vector<int>> pins = checkedPins(console, o, recording);
  if (!pins) return kExitTrouble;

  if (isSliceManifest(o.check.resultPath)) {
    return checkSliceSet(console, o, result, recording, *pins, signalNames, settings, vcd);
  }
  // The result, one row at a time.
  FdSource resultFile(result.fd());
  PeekedSource resultSource(resultFile, kResultHead);
  std::string why;
  std::unique_ptr<ResultReader> reader = openResult(resultSource, why);
  if (!reader) {
    cannot(console, "read", o.check.resultPath, why);
    return kExitTrouble;
  }
  if (!openAnalysis(console, o, *pins, *reader)) return kExitTrouble;
  std::vector<TraceChanges> changes;
  std::vector<PinCheck> checks;
  std::optional<CheckPlot> plot;
  if (!o.check.plotPath.empty()) {
    plot.emplace();
    const double from = o.driver.slice.given ? o.driver.slice.from : 0.0;
    if (!plot->begin(plotStrips(*pins, signalNames), settings, o.driver.outputHigh, from)) {
      cannot(console, "draw", o.check.plotPath, plot->error());
      return kExitTrouble;
    }
  }
  CheckPlot* const picture = plot ? &*plot : nullptr;
  buildChecks(recording, *pins, o, settings, changes, checks, picture);

  ResultVcd nodesOut(o.check.vcdPath.empty() ? console : vcd.sink(), settings.vil, settings.vih);
  if (!o.check.vcdPath.empty()) beginNodes(nodesOut, *pins);
  if (!followRows(*reader, checks, nodesOut, !o.check.vcdPath.empty(), picture)) {
    cannot(console, "read", o.check.resultPath, reader->error());
    return kExitTrouble;
  }
  result.close();
  sayWhichAnalysis(console, o, *reader);

  return finishRun(console, o, checks, changes, recording, settings, vcd, picture);
}

}  // namespace tracedrive
