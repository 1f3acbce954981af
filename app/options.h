// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "capture/signal_name.h"
#include "netlist/driver_settings.h"

namespace tracedrive {

// A pin that drives only while a signal enables it.
struct PinEnable {
  int pin;             ///< the pin it enables
  SignalName signal;   ///< the enabling signal
  bool activeLow;      ///< `!NAME`: the pin drives while the signal is 0
};

// What one conversion is asked to do.
struct Options {
  std::string inputPath;           ///< the trace; "-" is standard input
  std::string outputPath;          ///< the netlist
  DriverSettings driver;           ///< the netlist's form and electrical values
  std::vector<ChannelName> names;  ///< channels bound by name, in channel order
  std::vector<PinEnable> enables;  ///< the pins' enables, in pin order
  int pinCount = 16;               ///< pins the netlist drives, 1 to 64
};

/// What the command line asks for.
enum class Command {
  kConvert,  ///< run the conversion in `options`
  kHelp,     ///< print the usage, status 0
  kVersion,  ///< print the version, status 0
  kUsage,    ///< print `message` (if any) and the usage, status 2
};

/// A parsed command line.
struct CommandLine {
  Command command = Command::kUsage;
  Options options;      ///< with Command::kConvert
  std::string message;  ///< with Command::kUsage: the error line, empty for a short command line
};

/// One option of a command-line grammar, and whether it takes a value.
struct OptionSpec {
  std::string_view name;  ///< "--vdd", ...; "--help" also answers to -h
  bool takesValue;        ///< written --name=value or --name value
};

/// A command line split by a grammar, before its positional words are judged.
struct ParsedWords {
  bool help = false;                         ///< --help or -h was given
  bool version = false;                      ///< --version was given
  std::string firstError;                    ///< the first fault's message line, empty when none
  std::vector<std::string_view> positional;  ///< every other word, in order
};

/// Splits `args` by `grammar` (the options tracedrive's programs share):
/// each option with a value goes to `apply`, which returns false for a bad
/// value; --help and --version are only noted.
ParsedWords parseWords(const std::vector<std::string_view>& args, std::span<const OptionSpec> grammar,
                       const std::function<bool(std::string_view, std::string_view)>& apply);

/// Applies one of tracedrive's options with a value (--vdd, --pin, ...) to
/// `options`; false when the value is bad.
bool applyOption(std::string_view name, std::string_view value, Options& options);

/// Parses the arguments after the program name; opens no file.
CommandLine parseCommandLine(const std::vector<std::string_view>& args);

/// Reads a decimal number with an optional SPICE scale suffix (f p n u m k
/// meg g t, any case) and an optional `unit` after it; nothing when the text
/// is anything else or the value is not finite.
std::optional<double> parseQuantity(std::string_view text, std::string_view unit);

/// The usage text that --help prints.
std::string_view usageText();

}  // namespace tracedrive
