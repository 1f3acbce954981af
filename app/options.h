// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/ibis_request.h"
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
  bool annotate = false;           ///< the netlist says what it is and what drives each port
  IbisRequest ibis;                ///< the pins the part's IBIS models drive
  bool strict = false;             ///< --strict: a warning fails the run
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
/// value; --help and --version are only noted; any other option without a
/// value goes to `apply` with an empty value.
ParsedWords parseWords(const std::vector<std::string_view>& args, std::span<const OptionSpec> grammar,
                       const std::function<bool(std::string_view, std::string_view)>& apply);

/// What the checks across options need of the words they came from.
struct OptionsGiven {
  std::string to;                 ///< the value of the last --to
  bool wrap = false;              ///< --wrap was given
  std::vector<std::string> pins;  ///< the value of each --pin, in order
  /// Each option and value that names pins (--enable, --open-drain, ...),
  /// with the highest pin it names, in order.
  std::vector<std::pair<std::string, std::string>> pinLists;
  std::vector<int> pinListTops;       ///< the highest pin of each of `pinLists`
  std::optional<SignalName> state;    ///< the last --state, until the pin count is known
};

/// tracedrive's options (--vdd, --pins, --pin, ...) read one at a time into
/// an Options, with the checks across them made once the whole command line
/// is read: every pin named against --pins wherever it stands, and the
/// state's channel after the pins. Every program that reads a trace as
/// tracedrive does reads its options through one.
class OptionReader {
 public:
  /// Reads into `options`, which must outlive the reader.
  explicit OptionReader(Options& options) : options_(options) {}

  /// Applies one option with a value to the options; false when the value
  /// is bad. A name that is none of tracedrive's is left alone (true).
  bool apply(std::string_view name, std::string_view value);

  /// Notes that option `name`, given `value`, names pin `pin` (0 to 63), so
  /// that finish() refuses it when it is not below the pin count.
  void notePin(std::string_view name, std::string_view value, int pin);

  /// "Error, bad value for --to: TIME\n" when the slice ends where it
  /// starts or before; "" otherwise.
  std::string sliceFault() const;

  /// Ends the reading: checks every pin named against the pin count and
  /// names the state's channel; returns the first fault's message line, ""
  /// when none.
  std::string finish();

  /// The values given, for the checks a program makes of its own.
  const OptionsGiven& given() const { return given_; }

 private:
  Options& options_;
  OptionsGiven given_;
};

/// "N=REST" of an option that names a pin: N (0 to 63; the pin count is
/// checked by OptionReader::finish) and REST; nothing without a pin number.
std::optional<std::pair<int, std::string_view>> splitPinValue(std::string_view value);

/// A list of pins and ranges of pins, "4,5", "4-7", "0,2-3", as a bit per
/// pin; nothing when it is no such list.
std::optional<std::uint64_t> parsePinListValue(std::string_view text);

/// The words of `args` (the arguments after tracedrive's name) that are
/// options or their values, in order: every word but the positional ones.
std::vector<std::string_view> optionWords(const std::vector<std::string_view>& args);

/// Parses the arguments after the program name; opens no file.
CommandLine parseCommandLine(const std::vector<std::string_view>& args);

/// Reads a decimal number with an optional SPICE scale suffix (f p n u m k
/// meg g t, any case) and an optional `unit` after it; nothing when the text
/// is anything else or the value is not finite.
std::optional<double> parseQuantity(std::string_view text, std::string_view unit);

/// The usage text that --help prints.
std::string_view usageText();

}  // namespace tracedrive
