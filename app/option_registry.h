// SPDX-License-Identifier: MIT
#pragma once

// Every option of tracedrive and tracedrive-check, each written once: its
// name, its value's placeholder, the group and text of its --help lines,
// what a good value looks like, and the handler that applies it. Both
// programs build their grammar and their --help from it, and the tests
// hold the man pages' option lists to it.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/options.h"

namespace tracedrive {

/// The groups --help lists options under, in order.
enum class OptionGroup {
  kForm,        ///< the netlist's form and its test bench
  kSlices,      ///< the part of the trace
  kSplit,       ///< a run split into slices
  kElectrical,  ///< levels, ramps and resistances
  kSignals,     ///< which signals are the pins and the state
  kLetGo,       ///< where a pin stops driving
  kIbis,        ///< pins driven by the part's IBIS models
  kWarnings,    ///< what a warning does to the run
  kResult,      ///< the check's result and thresholds
  kGeneral,     ///< --help, --version, --, @FILE
};

/// Which program an option is for.
enum class OptionUse {
  kBoth,       ///< both: it changes what a pin should do
  kConverter,  ///< the netlist only: tracedrive-check accepts it and ignores it
  kChecker,    ///< tracedrive-check alone
};

/// What the checks across options need of the words they came from.
struct OptionsGiven {
  bool pinCountGiven = false;  ///< --pins was given
  std::string to;              ///< the value of the last --to
  bool wrap = false;           ///< --wrap was given
  /// Each option that names a pin (--pin, --enable, --node, --open-drain),
  /// its value and the highest pin it names, in order.
  struct NamedPin {
    std::string_view option;
    std::string value;
    int pin;
  };
  std::vector<NamedPin> pins;
  std::optional<SignalName> state;  ///< the last --state, until the pin count is known
  bool warmup = false;              ///< --warmup was given
};

/// Applies `value`, given as option `name`, to `options`; false when the
/// value is bad.
using OptionHandler = bool (*)(std::string_view name, std::string_view value, Options& options,
                               OptionsGiven& given);

/// One option.
struct OptionEntry {
  std::string_view name;   ///< "--vdd"; "--" and "@FILE" only for --help
  std::string_view alias;  ///< "-h" for --help; empty for every other
  /// The value's placeholder in --help ("V", "N=NAME", "pwl|xspice");
  /// empty for an option without a value.
  std::string_view value;
  bool valueAfterBlank;  ///< --help writes "--pin N=NAME", not "--pin=N=NAME"
  OptionGroup group;
  OptionUse use;
  /// Its text in tracedrive's --help; each line after the first continues it.
  std::string_view help;
  /// Its text in tracedrive-check's --help, where that differs; empty: `help`.
  std::string_view checkHelp;
  /// What a good value looks like, for an error: "{pins}" stands for the
  /// pin numbers the command line allows.
  std::string_view form;
  OptionHandler handler;  ///< null for an option without a value
};

/// "N=REST" of an option that names a pin: N (0 to kMaxPins - 1; the pin
/// count is checked with the other options) and REST; nothing without a
/// pin number.
std::optional<std::pair<int, std::string_view>> splitPinValue(std::string_view value);

/// Notes that option `name`, given `value`, names pin `pin`, so that the
/// checks across options refuse it when it is not below the pin count.
void notePin(OptionsGiven& given, std::string_view name, std::string_view value, int pin);

/// Every option, in the order --help lists them.
std::span<const OptionEntry> optionEntries();

/// The option named `name` (or its alias) that `program` accepts; null when none.
const OptionEntry* findOption(std::string_view name, Program program);

/// True when `program` lists `entry` in its --help among its own options.
bool listedBy(const OptionEntry& entry, Program program);

/// How --help writes the option: "--vdd=V", "--pin N=NAME", "-h, --help".
std::string optionSynopsis(const OptionEntry& entry);

/// The title of a group, as --help and the man pages write it; empty for
/// the general options, which --help lists last without one.
std::string_view groupTitle(OptionGroup group);

/// The title under which tracedrive-check lists tracedrive's netlist
/// options, which it accepts and ignores.
std::string_view ignoredGroupTitle();

/// The whole text of `program`'s --help.
std::string helpText(Program program);

/// "--pin takes N=NAME with N from ...": the line that tells what a good
/// value of `entry` is, for the pin count the command line set.
std::string formLine(const OptionEntry& entry, const Options& options, const OptionsGiven& given);

/// "tracedrive" or "tracedrive-check".
std::string_view programName(Program program);

}  // namespace tracedrive
