// SPDX-License-Identifier: MIT
/*
 * The command line of both programs.
 *
 *   tracedrive [OPTION...] INPUT.vcd OUTPUT.cir [TESTBENCH]
 *   tracedrive-check [OPTION...] INPUT.vcd RESULT.raw
 *
 * A word that begins with "--" is an option wherever it stands, until a
 * lone "--"; every word after that is positional. An option's value is
 * written "--name=value" or "--name value" (the next word, unless it is
 * itself an option). A word "@FILE" stands for the words of FILE. For
 * tracedrive, two positional words give the subcircuit alone, three add
 * the test bench, four or more give no test bench; tracedrive-check takes
 * exactly two. --help, -h and --version win wherever they stand; any
 * other fault is reported before a file is touched, the first of them in
 * one order for both programs: the first bad word, then the slice, the
 * bench against the form, every pin against --pins, the thresholds, and
 * last the positional words.
 */
#include "app/options.h"

#include <charconv>
#include <string>
#include <utility>

#include "app/ibis_options.h"
#include "app/option_registry.h"
#include "app/response_file.h"

namespace tracedrive {

namespace {

// The longest line gnucap reads whole.
constexpr std::size_t kGnucapWrap = 200;

// A fault of the command line: its message line, and the option whose
// good values the message goes on to describe (null for none).
struct Fault {
  std::string line;
  const OptionEntry* option = nullptr;
};

// A command line split into options, applied as they come, and positional words.
struct Words {
  bool help = false;                    ///< --help or -h was given
  bool version = false;                 ///< --version was given
  Fault first;                          ///< the first fault of a word, empty when none
  std::vector<std::string> positional;  ///< every other word, in order
};

// Reads the option `word` (args[i], named `name`) by `entry`, taking the
// next word as its value where it needs one; the fault, if any.
Fault readOption(const std::vector<std::string>& args, std::size_t& i, std::string_view name,
                 const OptionEntry& entry, Words& out, Options& options, OptionsGiven& given) {
  const std::string_view word = args[i];
  const std::size_t eq = word.find('=');
  if (entry.value.empty()) {
    if (eq != std::string_view::npos) {
      return {"Error, bad value for " + std::string(name) + ": " +
                  std::string(word.substr(eq + 1)) + "\n",
              &entry};
    }
    if (entry.handler != nullptr) {
      entry.handler(entry.name, {}, options, given);
    } else {
      (entry.name == "--help" ? out.help : out.version) = true;
    }
    return {};
  }
  std::optional<std::string_view> value;
  if (eq != std::string_view::npos) {
    value = word.substr(eq + 1);
  } else if (i + 1 < args.size() && !args[i + 1].starts_with("--")) {
    value = args[++i];
  }
  if (!value) return {"Error, option " + std::string(name) + " needs a value\n", &entry};
  if (!entry.handler(entry.name, *value, options, given)) {
    return {"Error, bad value for " + std::string(name) + ": " + std::string(*value) + "\n",
            &entry};
  }
  return {};
}

Words splitWords(const std::vector<std::string>& args, Program program, Options& options,
                 OptionsGiven& given) {
  Words out;
  bool optionsEnd = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view word = args[i];
    if (optionsEnd || !(word.starts_with("--") || word == "-h")) {
      out.positional.emplace_back(word);
      continue;
    }
    if (word == "--") {
      optionsEnd = true;
      continue;
    }
    const std::string_view name = word.substr(0, word.find('='));
    const OptionEntry* entry = findOption(name, program);
    Fault fault = entry ? readOption(args, i, name, *entry, out, options, given)
                        : Fault{"Error, unknown option " + std::string(word) + "\n"};
    if (out.first.line.empty()) out.first = std::move(fault);
  }
  return out;
}

// True when a word before any lone "--" asks for --help or --version,
// which answer without reading a response file.
bool asksForHelpOrVersion(const std::vector<std::string_view>& args) {
  for (std::string_view word : args) {
    if (word == "--") return false;
    const std::string_view name = word.substr(0, word.find('='));
    if (name == "--help" || name == "-h" || name == "--version") return true;
  }
  return false;
}

// The entry of an option the registry holds.
const OptionEntry& entryOf(std::string_view name) { return *findOption(name, Program::kChecker); }

// The fault of a split's options taken together, "" when they have none:
// a split writes test benches for ngspice of the whole trace.
std::string splitFault(const Options& options, const OptionsGiven& given, bool testBench) {
  const SplitRequest& split = options.split;
  if (!split.given()) return given.warmup ? "Error, --warmup needs --split or --split-every\n" : "";
  const std::string name = split.count > 0 ? "--split" : "--split-every";
  if (split.count > 0 && split.every > 0) {
    return "Error, --split and --split-every cannot both be given\n";
  }
  if (options.driver.slice.given)
    return "Error, " + name + " cannot be given with --from or --to\n";
  if (options.strict || options.annotate) {
    return "Error, " + name + " cannot be given with --strict or --annotate\n";
  }
  if (options.driver.bench != Bench::kNgspice) {
    return "Error, " + name + " needs --bench=ngspice: each slice's job runs ngspice\n";
  }
  if (!testBench) {
    return "Error, " + name + " needs the test bench (TESTBENCH): each slice's job runs it\n";
  }
  return "";
}

// The checks across options, for both programs in one order; names the
// state's channel once the pin count is known. `testBench`: the command
// line asks for tracedrive's test bench.
Fault crossOptionFault(Options& options, OptionsGiven& given, Program program, bool testBench) {
  DriverSettings& d = options.driver;
  if (d.slice.to <= d.slice.from) {
    return {"Error, bad value for --to: " + given.to + "\n", &entryOf("--to")};
  }
  if (d.bench == Bench::kGnucap) {
    if (d.form == DriverForm::kXspice) {
      return {"Error, bad value for --bench: gnucap (it has no XSPICE devices; use --form=pwl)\n"};
    }
    // gnucap misreads longer lines.
    if (!given.wrap) d.wrap = kGnucapWrap;
  }
  for (const OptionsGiven::NamedPin& p : given.pins) {
    if (p.pin >= options.pinCount) {
      return {"Error, bad value for " + std::string(p.option) + ": " + p.value + "\n",
              &entryOf(p.option)};
    }
  }
  if (std::string fault = ibisOptionsFault(options); !fault.empty()) return {fault};
  // The check reads a split's results through their manifest, whatever
  // options made them.
  if (program == Program::kConverter) {
    if (std::string fault = splitFault(options, given, testBench); !fault.empty()) return {fault};
  }
  // The state's channel follows the pins.
  if (given.state) {
    options.names.push_back(
        ChannelName{ChannelLayout{options.pinCount}.state(), std::move(*given.state)});
    given.state.reset();
  }
  if (program == Program::kChecker) {
    const double vdd = d.outputHigh;
    if (options.check.vil.value_or(0.3 * vdd) >= options.check.vih.value_or(0.7 * vdd)) {
      return {"Error, --vil must be below --vih\n"};
    }
    // A pin's high level is vdd: a vih above it would check no rise.
    if (options.check.vih && *options.check.vih > vdd) {
      char level[32];
      auto [end, ec] = std::to_chars(level, level + sizeof level, vdd);
      return {"Error, --vih=" + options.check.vihText + " is above the pins' high level " +
              std::string(level, ec == std::errc() ? end : level) +
              " V: no rise could be checked\n"};
    }
  }
  return {};
}

// The faults of the positional words; the first line of the usage where
// too few are given.
Fault positionalFault(const std::vector<std::string>& positional, Program program) {
  if (program == Program::kConverter) {
    if (positional.size() < 2) {
      return {"usage: tracedrive [OPTION...] INPUT.vcd OUTPUT.cir [TESTBENCH]\n"};
    }
    return {};
  }
  if (positional.size() > 2) return {"Error, unexpected argument " + positional[2] + "\n"};
  if (positional.size() < 2) return {"usage: tracedrive-check [OPTION...] INPUT.vcd RESULT.raw\n"};
  if (positional[0] == "-" && positional[1] == "-") {
    return {"Error, INPUT.vcd and RESULT.raw cannot both be standard input\n"};
  }
  return {};
}

// The message of a fault: its line, what a good value looks like, and
// where to read more.
CommandLine usageError(const Fault& fault, const Options& options, const OptionsGiven& given,
                       Program program) {
  CommandLine line;
  line.command = Command::kUsage;
  line.message = fault.line;
  if (fault.option != nullptr && !fault.option->form.empty()) {
    line.message += formLine(*fault.option, options, given);
  }
  line.message += "Try '" + std::string(programName(program)) + " --help'.\n";
  return line;
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string_view>& args, Program program) {
  CommandLine line;
  OptionsGiven given;
  std::vector<std::string> expanded;
  if (asksForHelpOrVersion(args)) {
    expanded.assign(args.begin(), args.end());
  } else if (std::string error; !expandResponseFiles(args, expanded, error)) {
    return usageError({error}, line.options, given, program);
  }
  Words words = splitWords(expanded, program, line.options, given);
  if (words.help) {
    line.command = Command::kHelp;
    return line;
  }
  if (words.version) {
    line.command = Command::kVersion;
    return line;
  }
  if (!words.first.line.empty()) return usageError(words.first, line.options, given, program);
  const bool testBench = program == Program::kConverter && words.positional.size() == 3;
  if (Fault f = crossOptionFault(line.options, given, program, testBench); !f.line.empty()) {
    return usageError(f, line.options, given, program);
  }
  if (Fault f = positionalFault(words.positional, program); !f.line.empty()) {
    return usageError(f, line.options, given, program);
  }
  Options& o = line.options;
  o.inputPath = words.positional[0];
  if (program == Program::kConverter) {
    o.outputPath = words.positional[1];
    o.driver.testBench = words.positional.size() == 3;
  } else {
    o.check.resultPath = words.positional[1];
  }
  line.command = Command::kConvert;
  return line;
}

std::vector<std::string_view> optionWords(const std::vector<std::string_view>& args) {
  std::vector<std::string_view> out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view word = args[i];
    if (word == "--") {
      out.push_back(word);
      return out;
    }
    // An options file stands for options.
    if (word.size() > 1 && word[0] == '@') out.push_back(word);
    if (!word.starts_with("--")) continue;
    out.push_back(word);
    const OptionEntry* entry = findOption(word.substr(0, word.find('=')), Program::kConverter);
    const bool takesNext = entry != nullptr && !entry->value.empty() &&
                           word.find('=') == std::string_view::npos && i + 1 < args.size() &&
                           !args[i + 1].starts_with("--");
    if (takesNext) out.push_back(args[++i]);
  }
  return out;
}

std::string_view usageText(Program program) {
  static const std::string converter = helpText(Program::kConverter);
  static const std::string checker = helpText(Program::kChecker);
  return program == Program::kConverter ? converter : checker;
}

}  // namespace tracedrive
