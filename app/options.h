// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ibis_request.h"
#include "app/spice_number.h"
#include "capture/channels.h"
#include "capture/drive_rules.h"
#include "capture/signal_name.h"
#include "capture/slice_plan.h"
#include "netlist/driver_settings.h"

namespace tracedrive {

// A pin that drives only while a signal enables it.
struct PinEnable {
  int pin;            ///< the pin it enables
  SignalName signal;  ///< the enabling signal
  bool activeLow;     ///< `!NAME`: the pin drives while the signal is 0
};

// What tracedrive-check is asked beyond the trace: the result, its nodes
// and the thresholds a node is judged by.
struct CheckOptions {
  std::string resultPath;                   ///< the simulator's result; "-" is standard input
  std::string vcdPath;                      ///< empty without --vcd
  std::string plotPath;                     ///< empty without --plot
  std::array<std::string, kMaxPins> nodes;  ///< empty: the test bench's node v(pin + 1)
  std::optional<double> vil;                ///< highest low level; 0.3 x vdd when not given
  std::optional<double> vih;                ///< lowest high level; 0.7 x vdd when not given
  double maxDelay = std::numeric_limits<double>::infinity();  ///< longest delay that passes
  std::string vihText;                                        ///< --vih as given, for a message
  std::array<Pull, kMaxPins> pulls{};                         ///< what --pull says of each pin
  std::uint64_t pullGiven = 0;                                ///< bit p: --pull named pin p
  std::uint64_t analysis = 1;  ///< --analysis: the transient analysis checked, from 1
};

// What one run is asked to do: a conversion, or the check of its result.
struct Options {
  std::string inputPath;           ///< the trace; "-" is standard input
  std::string outputPath;          ///< the netlist
  DriverSettings driver;           ///< the netlist's form and electrical values
  std::vector<ChannelName> names;  ///< channels bound by name, in channel order
  std::vector<PinEnable> enables;  ///< the pins' enables, in pin order
  int pinCount = kDefaultPins;     ///< pins the netlist drives, 1 to kMaxPins
  SplitRequest split;              ///< --split, --split-every, --warmup: slices and their jobs
  bool annotate = false;           ///< the netlist says what it is and what drives each port
  IbisRequest ibis;                ///< the pins the part's IBIS models drive
  bool strict = false;             ///< --strict: a warning fails the run
  CheckOptions check;              ///< tracedrive-check's own; tracedrive leaves them be
};

/// The two programs that read a trace with one set of options.
enum class Program {
  kConverter,  ///< tracedrive
  kChecker,    ///< tracedrive-check
};

/// What the command line asks for.
enum class Command {
  kConvert,  ///< run the program with `options`
  kHelp,     ///< print the usage, status 0
  kVersion,  ///< print the version, status 0
  kUsage,    ///< print `message`, status 2
};

/// A parsed command line.
struct CommandLine {
  Command command = Command::kUsage;
  Options options;  ///< with Command::kConvert
  /// With Command::kUsage: the fault, what a good value looks like where one
  /// was bad, and the line that points at --help.
  std::string message;
};

/// Parses the arguments after the program name by the options `program`
/// accepts. A word `@FILE` stands for the options in FILE (the only file
/// it opens, and not when --help or --version is given).
CommandLine parseCommandLine(const std::vector<std::string_view>& args,
                             Program program = Program::kConverter);

/// The usage text that `program`'s --help prints.
std::string_view usageText(Program program = Program::kConverter);

/// The words of `args` (the arguments after tracedrive's name) that are
/// options or their values, in order: every word but the positional ones.
std::vector<std::string_view> optionWords(const std::vector<std::string_view>& args);

}  // namespace tracedrive
