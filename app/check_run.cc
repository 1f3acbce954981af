// SPDX-License-Identifier: MIT
/*
 * The run of tracedrive-check:
 *
 *   tracedrive-check [OPTION...] INPUT.vcd RESULT.raw
 *
 * The command line follows tracedrive's grammar and shares its reading,
 * mapping and electrical options; a fault in it is status 2. Every file is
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
#include <bit>
#include <charconv>
#include <memory>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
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
#include "check/trace_changes.h"
#include "io/byte_source.h"
#include "io/output_file.h"

#ifndef TRACEDRIVE_VERSION
#define TRACEDRIVE_VERSION "unknown"
#endif

namespace tracedrive {

namespace {

constexpr std::string_view kCheckUsage =
    "usage: tracedrive-check [OPTION...] INPUT.vcd RESULT.raw\n"
    "\n"
    "Reads the VCD trace INPUT.vcd (- for standard input) as tracedrive does and\n"
    "the result RESULT.raw of a transient analysis of its test bench or board\n"
    "(a raw file of ngspice or Xyce, binary or ASCII, LTspice's binary raw file,\n"
    "or the table gnucap printed), and reports whether every pin's node followed the trace:\n"
    "each change's delay until the node crosses the new level's threshold, the\n"
    "changes it missed and its glitches.\n"
    "\n"
    "The trace (as for tracedrive):\n"
    "  --vdd=V            output high level (default 3.2)\n"
    "  --rise=T           ramp before each change (default 10n)\n"
    "  --pins=N           the netlist drives N pins, 1 to 64 (default 16)\n"
    "  --pin N=NAME       pin N (0 to pins - 1) is signal NAME; repeatable\n"
    "  --state=NAME       the processor state is signal NAME\n"
    "  --from=TIME        the result is of the slice from TIME on, shifted to 0\n"
    "  --to=TIME          ... and up to TIME\n"
    "  --z=hold|float     a z keeps the last level, or lets the pin go\n"
    "  --enable N=NAME    pin N drives only while NAME is 1 (!NAME: 0); repeatable\n"
    "  --open-drain=LIST  pins that pull to 0 on a 0 and let go on a 1\n"
    "                     (a pin that has let go must rise, pulled up)\n"
    "  --pull LIST=up|down  where pins LIST (4,5 or 4-7) let go, the board pulls\n"
    "                     them up or down; repeatable (default: open-drain pins\n"
    "                     up, others not checked there)\n"
    "The result:\n"
    "  --analysis=N       check the Nth transient analysis of the file (default 1)\n"
    "  --node N=NAME      pin N's node is v(NAME) (default v(N+1)); repeatable\n"
    "  --vil=V            highest low level (default 0.3 x vdd)\n"
    "  --vih=V            lowest high level (default 0.7 x vdd)\n"
    "  --max-delay=T      a change that takes longer fails (default: no limit)\n"
    "  --vcd=OUT.vcd      also write the nodes as a VCD: each its voltage and\n"
    "                     its logic level (0, 1, x between the thresholds)\n"
    "  --plot=OUT.png     also draw each checked pin's node, its expected level,\n"
    "                     vih and vil, and every failure, with gnuplot (GNUPLOT\n"
    "                     names it); a few failures also zoomed in OUT-failures.png\n"
    "\n"
    "  -h, --help         show this text\n"
    "  --version          show the version\n"
    "  --                 every later word is positional\n"
    "\n"
    "Numbers take SPICE suffixes (f p n u m k meg g t) and a unit: 10n = 10ns = 1e-8.\n"
    "\n"
    "Exit status: 0 every pin followed the trace, 1 a pin did not, 2 trouble:\n"
    "a wrong command line, or a file that is bad or could not be read or written.\n";

// tracedrive-check's options: tracedrive's trace options and its own.
constexpr OptionSpec kCheckOptions[] = {
    {"--help", false}, {"--version", false}, {"--vdd", true},       {"--rise", true},
    {"--pin", true},   {"--state", true},    {"--node", true},      {"--vil", true},
    {"--vih", true},   {"--max-delay", true}, {"--vcd", true},      {"--z", true},
    {"--enable", true}, {"--open-drain", true}, {"--from", true}, {"--to", true},
    {"--pins", true},  {"--pull", true},     {"--analysis", true}, {"--plot", true},
};

struct CheckOptions {
  Options trace;  ///< the options shared with tracedrive
  std::string inputPath;
  std::string resultPath;
  std::string vcdPath;                       ///< empty without --vcd
  std::string plotPath;                      ///< empty without --plot
  std::array<std::string, kMaxPins> nodes;  ///< empty: the test bench's node
  std::optional<double> vil;
  std::optional<double> vih;
  double maxDelay = std::numeric_limits<double>::infinity();
  std::string vihText;                       ///< --vih as given, for a message
  std::array<Pull, kMaxPins> pulls{};        ///< what --pull says of each pin
  std::uint64_t pullGiven = 0;               ///< bit p: --pull named pin p
  std::uint64_t analysis = 1;                ///< --analysis: the transient analysis checked
};

// Any trouble: a wrong command line, or a file that is bad or could not be
// read or written, as cmp and diff have it.
constexpr int kExitTrouble = 2;

// The first bytes of each file looked at before it is read.
constexpr std::size_t kResultHead = 64;

// A node name as ngspice keeps it: lower case, without white space.
std::optional<std::string> nodeName(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::string out;
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    if (u <= ' ' || u == 0x7f || c == '(' || c == ')') return std::nullopt;
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

// --node N=NODE: the result's node of test-bench pin N, checked against
// --pins by `reader` once the command line is read.
bool applyNode(std::string_view value, CheckOptions& o, OptionReader& reader) {
  std::optional<std::pair<int, std::string_view>> split = splitPinValue(value);
  if (!split) return false;
  std::optional<std::string> node = nodeName(split->second);
  if (!node) return false;
  reader.notePin("--node", value, split->first);
  o.nodes[static_cast<std::size_t>(split->first)] = *node;
  return true;
}

// --vil, --vih and --max-delay: a level of 0 V or more, a time above 0.
bool applyThreshold(std::string_view name, std::string_view value, CheckOptions& o) {
  if (name == "--max-delay") {
    std::optional<double> t = parseQuantity(value, "s");
    if (!t || *t <= 0) return false;
    o.maxDelay = *t;
    return true;
  }
  std::optional<double> v = parseQuantity(value, "v");
  if (!v || *v < 0) return false;
  (name == "--vil" ? o.vil : o.vih) = *v;
  if (name == "--vih") o.vihText.assign(value);
  return true;
}

// --pull LIST=up|down: what the board makes of pins LIST where they let go,
// checked against --pins by `reader` once the command line is read.
bool applyPull(std::string_view value, CheckOptions& o, OptionReader& reader) {
  const std::size_t eq = value.find('=');
  if (eq == std::string_view::npos) return false;
  const std::string_view way = value.substr(eq + 1);
  if (way != "up" && way != "down") return false;
  std::optional<std::uint64_t> pins = parsePinListValue(value.substr(0, eq));
  if (!pins) return false;
  reader.notePin("--pull", value, 63 - std::countl_zero(*pins));
  for (int p = 0; p < kMaxPins; ++p) {
    if (!(*pins & (std::uint64_t{1} << p))) continue;
    o.pulls[static_cast<std::size_t>(p)] = way == "up" ? Pull::kUp : Pull::kDown;
  }
  o.pullGiven |= *pins;
  return true;
}

// --analysis=N: the Nth transient analysis of the result, from 1.
bool applyAnalysis(std::string_view value, CheckOptions& o) {
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (ec != std::errc() || end != value.data() + value.size() || n == 0) return false;
  o.analysis = n;
  return true;
}

// --plot=OUT.png: a path gnuplot can be told in one line of its script.
bool applyPlot(std::string_view value, CheckOptions& o) {
  if (value.empty() || value == "-") return false;
  for (char c : value) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  }
  o.plotPath.assign(value);
  return true;
}

// Applies one option with a value: tracedrive's through `reader`, which
// checks every pin named against --pins once the command line is read.
bool applyCheckOption(std::string_view name, std::string_view value, CheckOptions& o, OptionReader& reader) {
  if (name == "--node") return applyNode(value, o, reader);
  if (name == "--vil" || name == "--vih" || name == "--max-delay") return applyThreshold(name, value, o);
  if (name == "--pull") return applyPull(value, o, reader);
  if (name == "--analysis") return applyAnalysis(value, o);
  if (name == "--vcd") {
    if (value.empty()) return false;
    o.vcdPath.assign(value);
    return true;
  }
  if (name == "--plot") return applyPlot(value, o);
  return reader.apply(name, value);
}

// Takes what it is given and keeps none of it: the trace reader's console.
class DiscardSink final : public TextSink {
 protected:
  bool deliver(const char*, std::size_t) override { return true; }
};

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

// Why --vcd's path cannot be written: it is one of the files the run reads
// or the console's file; "" when it can.
std::string vcdRefusal(const std::string& vcdPath, const InputFile& input,
                       const InputFile& result) {
  const FileIdentity target = pathIdentity(vcdPath);
  if (!target) return "";
  if (target == openIdentity(input) || target == openIdentity(result)) return "it is the input file";
  struct stat st;
  if (::fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode) && target == identityOf(st)) {
    return "it is the console output";
  }
  return "";
}

void cannot(TextSink& console, std::string_view what, std::string_view path, std::string_view why = {}) {
  console.put("Error, cannot ");
  console.put(what);
  console.put(' ');
  console.put(path);
  if (!why.empty()) {
    console.put(": ");
    console.put(why);
  }
  console.put('\n');
}

// The thresholds and timing of the check: vil and vih default to 30% and
// 70% of the trace's vdd.
CheckSettings checkSettings(const CheckOptions& o) {
  const double vdd = o.trace.driver.outputHigh;
  CheckSettings settings;
  settings.vil = o.vil.value_or(0.3 * vdd);
  settings.vih = o.vih.value_or(0.7 * vdd);
  settings.rise = o.trace.driver.riseTime;
  settings.maxDelay = o.maxDelay;
  return settings;
}

// The first fault of the command line, as the console prints it; "" when it has none.
std::string commandLineFault(const ParsedWords& words, OptionReader& traceOptions, const CheckOptions& o,
                             const CheckSettings& settings) {
  if (!words.firstError.empty()) return words.firstError;
  // Every pin named is below --pins, and the state's channel follows them.
  if (std::string fault = traceOptions.finish(); !fault.empty()) return fault;
  if (words.positional.size() > 2)
    return "Error, unexpected argument " + std::string(words.positional[2]) + "\n";
  if (settings.vil >= settings.vih) return "Error, --vil must be below --vih\n";
  // A pin's high level is vdd: a node held below vih would fail or pass no rise.
  if (settings.vih > o.trace.driver.outputHigh) {
    char vdd[32];
    auto [end, ec] = std::to_chars(vdd, vdd + sizeof vdd, o.trace.driver.outputHigh);
    return "Error, --vih=" + o.vihText + " is above the pins' high level " +
           std::string(vdd, ec == std::errc() ? end : vdd) + " V: no rise could be checked\n";
  }
  if (std::string fault = traceOptions.sliceFault(); !fault.empty()) return fault;
  if (words.positional.size() == 2 && words.positional[0] == "-" && words.positional[1] == "-")
    return "Error, INPUT.vcd and RESULT.raw cannot both be standard input\n";
  return "";
}

// Opens every file before anything is read; false, each refusal printed, when one cannot be.
bool openFiles(TextSink& console, const CheckOptions& o, InputFile& input, InputFile& result,
               OutputFile& vcd) {
  bool inOpen = input.open(o.inputPath);
  if (!inOpen) cannot(console, "open", o.inputPath);
  bool resultOpen = result.open(o.resultPath);
  if (!resultOpen) cannot(console, "read", o.resultPath, std::strerror(errno));
  bool vcdOpen = true;
  if (!o.vcdPath.empty()) {
    if (const std::string why = vcdRefusal(o.vcdPath, input, result); !why.empty()) {
      cannot(console, "open", o.vcdPath, why);
      vcdOpen = false;
    } else if (o.vcdPath == "-" || !vcd.open(o.vcdPath)) {
      cannot(console, "open", o.vcdPath);
      vcdOpen = false;
    }
  }
  return inOpen && resultOpen && vcdOpen;
}

// Reads the trace into `recording` as tracedrive reads it; false, with the
// error printed, when it cannot be read.
bool readTrace(TextSink& console, const CheckOptions& o, InputFile& input, Recording& recording,
               std::vector<std::string>& signalNames) {
  const TimeSlice& slice = o.trace.driver.slice;
  // A slice's levels, as tracedrive wrote them into the slice's netlist.
  if (slice.given) recording.keepSlice(slice);
  ChannelBinder binder(recording);
  prepareBinder(o.trace, binder);
  {
    DiscardSink quiet;
    FdSource file(input.fd());
    PeekedSource peeked(file, kResultHead);
    // A raw file given first: the arguments were swapped.
    if (looksLikeRawFile(peeked.head())) {
      cannot(console, "read", o.inputPath,
             "it is a simulation's raw file, not a VCD trace (the trace comes first: "
             "tracedrive-check INPUT.vcd RESULT.raw)");
      return false;
    }
    VcdTextSource source(peeked);
    VcdReader reader(binder, quiet);
    if (slice.given) reader.stopPast(slice.to);
    if (!reader.read(source).ok) {
      cannotReadTrace(console, o.inputPath, source, "tracedrive-check - " + o.resultPath);
      return false;
    }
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
std::vector<std::string> nodeVectors(const CheckOptions& o, const std::vector<int>& pins) {
  std::vector<std::string> vectors;
  for (int p : pins) {
    std::string node = o.nodes[static_cast<std::size_t>(p)];
    if (node.empty()) node = std::to_string(p + 1);
    vectors.push_back("v(" + node + ")");
  }
  return vectors;
}

// Opens the transient analysis to check and the vectors of `pins`; false,
// with the error printed, when the result has none or lacks one.
bool openAnalysis(TextSink& console, const CheckOptions& o, const std::vector<int>& pins,
                  ResultReader& reader) {
  ResultRequest request{nodeVectors(o, pins), o.analysis};
  if (reader.open(request)) return true;
  if (std::optional<std::size_t> missing = reader.missingVector()) {
    const int pin = pins[*missing];
    console.put("Error, ");
    console.put(o.resultPath);
    console.put(" has no vector ");
    console.put(request.vectors[*missing]);
    console.put(": it holds ");
    console.put(reader.vectorsShown());
    console.put("; --node ");
    console.putInt(pin);
    console.put("=NAME follows another node\n");
    return false;
  }
  cannot(console, "read", o.resultPath, reader.error());
  return false;
}

// Hands each row of the result to the pins' checks, and to `nodesOut` when
// the nodes are written (`writeNodes`), and to `plot` when there is one;
// false when the result turned out bad.
bool followRows(ResultReader& reader, std::vector<PinCheck>& checks, ResultVcd& nodesOut, bool writeNodes,
                CheckPlot* plot) {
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
void sayWhichAnalysis(TextSink& console, const CheckOptions& o, const ResultReader& reader) {
  const std::uint64_t analyses = reader.analyses();
  if (analyses < 2) return;
  console.put("Checked transient analysis ");
  console.put(std::to_string(o.analysis));
  console.put(" of ");
  console.put(std::to_string(analyses));
  console.put(" in ");
  console.put(o.resultPath);
  console.put(" (--analysis=N checks another)\n");
}

// The picture's strips: each checked pin, named by its signal.
std::vector<PlotStrip> plotStrips(const std::vector<int>& pins, const std::vector<std::string>& signalNames) {
  std::vector<PlotStrip> strips;
  for (int p : pins) {
    const std::string& name = signalNames[static_cast<std::size_t>(p)];
    strips.push_back({p, "pin " + std::to_string(p) + (name.empty() ? "" : "\n" + name)});
  }
  return strips;
}

// Draws --plot's picture of `results`; false, with the error printed, when it cannot be drawn.
bool drawPlot(TextSink& console, const CheckOptions& o, CheckPlot& plot, std::span<const PinResult> results) {
  const char* program = std::getenv("GNUPLOT");
  std::string pageTwo;
  if (!plot.draw(o.plotPath, results, program != nullptr && *program != '\0' ? program : "gnuplot", pageTwo)) {
    cannot(console, "draw", o.plotPath, plot.error());
    return false;
  }
  console.put("Picture: ");
  console.put(o.plotPath);
  if (!pageTwo.empty()) {
    console.put(", each failure zoomed in ");
    console.put(pageTwo);
  }
  console.put('\n');
  return true;
}

// Reads the command line into `o`: the status the run ends with there, for
// --help, --version or a fault (printed with the usage), or nothing.
std::optional<int> readCommandLine(const std::vector<std::string_view>& args, TextSink& console,
                                   CheckOptions& o) {
  OptionReader traceOptions(o.trace);
  ParsedWords words = parseWords(args, kCheckOptions, [&](std::string_view name, std::string_view value) {
    return applyCheckOption(name, value, o, traceOptions);
  });
  if (words.help) {
    console.put(kCheckUsage);
    return kExitOk;
  }
  if (words.version) {
    console.put("tracedrive-check " TRACEDRIVE_VERSION "\n");
    return kExitOk;
  }
  const CheckSettings settings = checkSettings(o);
  const std::string message = commandLineFault(words, traceOptions, o, settings);
  if (!message.empty() || words.positional.size() < 2) {
    console.put(message);
    console.put(kCheckUsage);
    return kExitUsage;
  }
  o.inputPath.assign(words.positional[0]);
  o.resultPath.assign(words.positional[1]);
  return std::nullopt;
}

// The pins to check, those the trace gives a sample; nothing, with the
// refusal printed, when the recording failed or there is no such pin.
std::optional<std::vector<int>> checkedPins(TextSink& console, const CheckOptions& o,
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
void buildChecks(const Recording& recording, const std::vector<int>& pins, const CheckOptions& o,
                 const CheckSettings& settings, std::vector<TraceChanges>& changes,
                 std::vector<PinCheck>& checks, CheckPlot* plot) {
  // Each pin's changes are read from the recording as the rows reach them.
  changes.reserve(pins.size());
  checks.reserve(pins.size());
  const ReleaseRules rules = releaseRules(o.trace);
  for (int p : pins) {
    const PinRelease release = rules.pin(p);
    // Where it lets go, an open-drain pin must be pulled up unless --pull says otherwise.
    const std::uint64_t bit = std::uint64_t{1} << p;
    Pull pull = release.openDrain ? Pull::kUp : Pull::kNone;
    if (o.pullGiven & bit) pull = o.pulls[static_cast<std::size_t>(p)];
    changes.emplace_back(recording, p, release, enableCursor(recording, rules.enabled, p),
                         o.trace.driver.outputHigh, settings, pull);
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
int finishRun(TextSink& console, const CheckOptions& o, std::vector<PinCheck>& checks,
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
  if (o.vcdPath.empty()) return failed ? kExitFailed : kExitOk;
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
    cannot(console, "write", o.vcdPath);
    return kExitTrouble;
  }
  return failed ? kExitFailed : kExitOk;
}

}  // namespace

std::string_view checkUsageText() { return kCheckUsage; }

int runCheck(const std::vector<std::string_view>& args, TextSink& console) {
  CheckOptions o;
  if (std::optional<int> status = readCommandLine(args, console, o)) return *status;
  const CheckSettings settings = checkSettings(o);

  InputFile input, result;
  OutputFile vcd;
  if (!openFiles(console, o, input, result, vcd)) return kExitTrouble;

  Recording recording(channelLayout(o.trace));
  std::vector<std::string> signalNames;
  if (!readTrace(console, o, input, recording, signalNames)) return kExitTrouble;
  input.close();
  const std::optional<std::vector<int>> pins = checkedPins(console, o, recording);
  if (!pins) return kExitTrouble;

  // The result, one row at a time.
  FdSource resultFile(result.fd());
  PeekedSource resultSource(resultFile, kResultHead);
  std::string why;
  std::unique_ptr<ResultReader> reader = openResult(resultSource, why);
  if (!reader) {
    cannot(console, "read", o.resultPath, why);
    return kExitTrouble;
  }
  if (!openAnalysis(console, o, *pins, *reader)) return kExitTrouble;
  std::vector<TraceChanges> changes;
  std::vector<PinCheck> checks;
  std::optional<CheckPlot> plot;
  if (!o.plotPath.empty()) {
    plot.emplace();
    const double from = o.trace.driver.slice.given ? o.trace.driver.slice.from : 0.0;
    if (!plot->begin(plotStrips(*pins, signalNames), settings, o.trace.driver.outputHigh, from)) {
      cannot(console, "draw", o.plotPath, plot->error());
      return kExitTrouble;
    }
  }
  CheckPlot* const picture = plot ? &*plot : nullptr;
  buildChecks(recording, *pins, o, settings, changes, checks, picture);

  ResultVcd nodesOut(o.vcdPath.empty() ? console : vcd.sink(), settings.vil, settings.vih);
  if (!o.vcdPath.empty()) beginNodes(nodesOut, *pins);
  if (!followRows(*reader, checks, nodesOut, !o.vcdPath.empty(), picture)) {
    cannot(console, "read", o.resultPath, reader->error());
    return kExitTrouble;
  }
  result.close();
  sayWhichAnalysis(console, o, *reader);

  return finishRun(console, o, checks, changes, recording, settings, vcd, picture);
}

}  // namespace tracedrive
