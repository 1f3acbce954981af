// SPDX-License-Identifier: MIT
/*
 * The command line.
 *
 *   tracedrive [OPTION...] INPUT.vcd OUTPUT.cir [TESTBENCH]
 *
 * A word that begins with "--" is an option wherever it stands, until a
 * lone "--"; every word after that is positional. An option's value is
 * written "--name=value" or "--name value" (the next word, unless it is
 * itself an option). Two positional words give the subcircuit alone, three
 * add the test bench, four or more give no test bench. --help, -h and
 * --version win wherever they stand; any other fault is reported before a
 * file is touched.
 *
 * Numbers are decimal with an optional SPICE scale suffix and the option's
 * unit: 10n, 10ns, 1e-8 and 0.00000001 are one time.
 */
#include "app/options.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include "capture/channels.h"

namespace tracedrive {

namespace {

constexpr std::string_view kUsage =
    "usage: tracedrive [OPTION...] INPUT.vcd OUTPUT.cir [TESTBENCH]\n"
    "\n"
    "Reads the VCD trace INPUT.vcd (- for standard input) and writes OUTPUT.cir,\n"
    "a SPICE subcircuit 'atmegadriver' with one source per traced pin (wires\n"
    "named d0id_... d15id_..., or the signals named by --pin) and a power-sense\n"
    "source driven by app_stateid (or --state). A third argument, whatever its\n"
    "text, wraps the subcircuit in a transient test bench.\n"
    "\n"
    "Netlist form:\n"
    "  --form=pwl|xspice  PWL sources (default), or XSPICE events for ngspice,\n"
    "                     with data files OUTPUT.<hash>.pins.dsrc and .power.dsrc\n"
    "  --stop=auto|TIME   end the test bench's analysis with the trace, or at TIME\n"
    "                     (default 1s)\n"
    "  --tmax=T           the test bench's largest time step (default: ngspice's)\n"
    "  --wrap=N           write point lists as continuation lines of at most N\n"
    "                     characters (N from 40)\n"
    "  --subckt=NAME      name the subcircuit NAME (letters, digits, _) instead\n"
    "                     of atmegadriver\n"
    "  --bench=ngspice|gnucap  write the test bench for ngspice (default), or\n"
    "                     for gnucap -b (PWL form only; --wrap=200 unless given)\n"

    "Slices:\n"
    "  --from=TIME        start at TIME of the trace, shifted to 0 (default 0)\n"
    "  --to=TIME          leave out changes after TIME; reading stops there\n"
    "Electrical values:\n"
    "  --vdd=V            output high level (default 3.2)\n"
    "  --rise=T           ramp before each change (default 10n)\n"
    "  --rout=R           output resistance of each pin (default 100)\n"
    "  --power=L0,L1,...  power-sense level for state 0, 1, ...\n"
    "                     (default 0.01,0.05,0.22,1.0)\n"
    "Signals:\n"
    "  --pins=N           drive N pins, 1 to 64 (default 16)\n"
    "  --pin N=NAME       drive pin N (0 to pins - 1) from signal NAME: led,\n"
    "                     dut.led, portb[3]; repeatable\n"
    "  --state=NAME       take the processor state from signal NAME\n"
    "Pins that let go:\n"
    "  --z=hold|float     a z value keeps the last level (default), or lets the\n"
    "                     pin go until its next 0 or 1 (and until its first)\n"
    "  --enable N=NAME    pin N drives only while signal NAME is 1 (!NAME: 0);\n"
    "                     repeatable\n"
    "  --open-drain=LIST  pins (4,5 or 4-7) that pull to 0 on a 0 and let go on a 1\n"
    "  --roff=R           resistance of a pin that has let go (default 1G)\n"
    "\n"
    "  -h, --help         show this text\n"
    "  --version          show the version\n"
    "  --                 every later word is positional\n"
    "\n"
    "Numbers take SPICE suffixes (f p n u m k meg g t) and a unit: 10n = 10ns = 1e-8.\n"
    "\n"
    "Exit status: 0 done, 1 a file could not be opened, read or written,\n"
    "2 wrong command line.\n";

// tracedrive's options, with whether each takes a value.
constexpr OptionSpec kOptions[] = {
    {"--help", false}, {"--version", false}, {"--form", true},  {"--stop", true},
    {"--wrap", true},  {"--vdd", true},      {"--rise", true},  {"--rout", true},
    {"--power", true}, {"--pin", true},      {"--state", true}, {"--tmax", true},
    {"--subckt", true}, {"--bench", true}, {"--z", true},     {"--enable", true},
    {"--open-drain", true}, {"--roff", true}, {"--from", true}, {"--to", true},
    {"--pins", true},
};

constexpr int kMostPins = 64;
// The longest line gnucap reads whole.
constexpr std::size_t kGnucapWrap = 200;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// A whole decimal number without suffix or sign, as used for counts.
std::optional<std::uint64_t> parseCount(std::string_view text) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : text) {
    if (!isDigit(c)) return std::nullopt;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  return v;
}

std::optional<double> positive(std::optional<double> v) {
  if (v && *v > 0) return v;
  return std::nullopt;
}

// A pin number, 0 to kMostPins - 1 (checked against --pins once every option is read).
std::optional<int> parsePin(std::string_view text) {
  std::optional<std::uint64_t> n = parseCount(text);
  if (!n || *n >= kMostPins) return std::nullopt;
  return static_cast<int>(*n);
}

// "N=rest": the pin number and the rest.
std::optional<std::pair<int, std::string_view>> splitPin(std::string_view value) {
  std::size_t eq = value.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  std::optional<int> pin = parsePin(value.substr(0, eq));
  if (!pin) return std::nullopt;
  return std::pair{*pin, value.substr(eq + 1)};
}

// A list of pins and ranges of pins: "4,5", "4-7", "0,2-3"; a bit per pin.
std::optional<std::uint64_t> parsePinList(std::string_view text) {
  std::uint64_t pins = 0;
  for (;;) {
    std::size_t comma = text.find(',');
    std::string_view item = text.substr(0, comma);
    std::size_t dash = item.find('-');
    std::optional<int> first = parsePin(item.substr(0, dash));
    std::optional<int> last =
        dash == std::string_view::npos ? first : parsePin(item.substr(dash + 1));
    if (!first || !last || *last < *first) return std::nullopt;
    for (int p = *first; p <= *last; ++p) pins |= std::uint64_t{1} << p;
    if (comma == std::string_view::npos) return pins;
    text.remove_prefix(comma + 1);
  }
}

std::optional<std::vector<double>> parseLevels(std::string_view text) {
  std::vector<double> levels;
  for (;;) {
    std::size_t comma = text.find(',');
    std::optional<double> level = parseQuantity(text.substr(0, comma), "v");
    // A power-sense level is a magnitude; -0 is written as 0.
    if (!level || *level < 0 || levels.size() == 16) return std::nullopt;
    levels.push_back(*level == 0 ? 0.0 : *level);
    if (comma == std::string_view::npos) return levels;
    text.remove_prefix(comma + 1);
  }
}

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A SPICE name: a letter, then letters, digits and '_'.
bool isSpiceName(std::string_view text) {
  if (text.empty() || !isLetter(text[0])) return false;
  return std::ranges::all_of(text, [](char c) { return isLetter(c) || isDigit(c) || c == '_'; });
}

// What the checks across options need of the words they came from.
struct Given {
  std::string to;                ///< the value of the last --to
  bool wrap = false;             ///< --wrap was given
  std::vector<std::string> pins; ///< the value of each --pin, in order
  /// The value of each --enable and --open-drain, with the highest pin it names.
  std::vector<std::pair<std::string, std::string>> pinLists;
  std::vector<int> pinListTops;
  /// Whether --state waits in `state` for the pin count to be known (a
  /// whole command line), or takes the state channel at once.
  bool holdState = false;
  std::optional<SignalName> state;  ///< the last --state, while held
};

// Names `channel` after `signal` in `names`, which stay in channel order;
// a channel named twice takes the later name.
void nameChannel(std::vector<ChannelName>& names, int channel, SignalName signal) {
  std::erase_if(names, [&](const ChannelName& c) { return c.channel == channel; });
  auto at = names.begin();
  while (at != names.end() && at->channel < channel) ++at;
  names.insert(at, ChannelName{channel, std::move(signal)});
}

// Applies one option and its value; false when the value is bad.
bool apply(std::string_view name, std::string_view value, Options& options, Given& given) {
  DriverSettings& d = options.driver;
  if (name == "--from" || name == "--to") {
    std::optional<double> t = parseQuantity(value, "s");
    if (!t || *t < 0) return false;
    (name == "--from" ? d.slice.from : d.slice.to) = *t;
    d.slice.given = true;
    if (name == "--to") given.to.assign(value);
  } else if (name == "--pins") {
    std::optional<std::uint64_t> n = parseCount(value);
    if (!n || *n < 1 || *n > kMostPins) return false;
    options.pinCount = static_cast<int>(*n);
  } else if (name == "--subckt") {
    if (!isSpiceName(value)) return false;
    d.subcircuit.assign(value);
  } else if (name == "--bench") {
    if (value == "ngspice") {
      d.bench = Bench::kNgspice;
    } else if (value == "gnucap") {
      d.bench = Bench::kGnucap;
    } else {
      return false;
    }
  } else if (name == "--form") {
    if (value == "pwl") {
      d.form = DriverForm::kPwl;
    } else if (value == "xspice") {
      d.form = DriverForm::kXspice;
    } else {
      return false;
    }
  } else if (name == "--stop") {
    if (value == "auto") {
      d.stop = StopRule::kAuto;
    } else if (std::optional<double> t = positive(parseQuantity(value, "s"))) {
      d.stop = StopRule::kAt;
      d.stopTime = *t;
    } else {
      return false;
    }
  } else if (name == "--tmax") {
    std::optional<double> t = positive(parseQuantity(value, "s"));
    if (!t) return false;
    d.maxStep = *t;
  } else if (name == "--wrap") {
    std::optional<std::uint64_t> n = parseCount(value);
    if (!n || *n < 40) return false;
    d.wrap = static_cast<std::size_t>(*n);
    given.wrap = true;
  } else if (name == "--vdd" || name == "--rout") {
    std::optional<double> v = positive(parseQuantity(value, name == "--vdd" ? "v" : "ohm"));
    if (!v) return false;
    (name == "--vdd" ? d.outputHigh : d.outputImpedance) = *v;
  } else if (name == "--rise") {
    // Times are written to 1e-10 s: a shorter ramp would vanish in the rounding.
    std::optional<double> v = positive(parseQuantity(value, "s"));
    if (!v || *v < kShortestRiseTime) return false;
    d.riseTime = *v;
    d.riseTimeGiven = true;
  } else if (name == "--power") {
    std::optional<std::vector<double>> levels = parseLevels(value);
    if (!levels) return false;
    d.powerLevels = std::move(*levels);
  } else if (name == "--z") {
    if (value == "hold") {
      d.z = ZRule::kHold;
    } else if (value == "float") {
      d.z = ZRule::kFloat;
    } else {
      return false;
    }
  } else if (name == "--open-drain") {
    std::optional<std::uint64_t> pins = parsePinList(value);
    if (!pins) return false;
    d.openDrain = *pins;
    given.pinLists.emplace_back(name, value);
    given.pinListTops.push_back(63 - std::countl_zero(*pins));
  } else if (name == "--roff") {
    std::optional<double> r = positive(parseQuantity(value, "ohm"));
    if (!r) return false;
    d.offResistance = *r;
  } else if (name == "--enable") {
    std::optional<std::pair<int, std::string_view>> split = splitPin(value);
    if (!split) return false;
    const int pin = split->first;
    const std::string_view written = split->second;
    const bool activeLow = written.starts_with('!');
    std::optional<SignalName> parsed = parseSignalName(written.substr(activeLow ? 1 : 0));
    if (!parsed) return false;
    // The console names the enable as written, "!" and all.
    parsed->given.assign(written);
    given.pinLists.emplace_back(name, value);
    given.pinListTops.push_back(pin);
    // A pin enabled twice takes the later enable.
    std::erase_if(options.enables, [&](const PinEnable& e) { return e.pin == pin; });
    const std::uint64_t bit = std::uint64_t{1} << pin;
    d.enabled |= bit;
    d.enabledLow = activeLow ? (d.enabledLow | bit) : (d.enabledLow & ~bit);
    auto at = options.enables.begin();
    while (at != options.enables.end() && at->pin < pin) ++at;
    options.enables.insert(at, PinEnable{pin, std::move(*parsed), activeLow});
  } else if (name == "--pin" || name == "--state") {
    // The pin count may come later: a pin is checked against it at the end.
    int channel = ChannelLayout{options.pinCount}.state();
    std::string_view signal = value;
    if (name == "--pin") {
      std::size_t eq = value.find('=');
      std::optional<std::uint64_t> n =
          eq == std::string_view::npos ? std::nullopt : parseCount(value.substr(0, eq));
      if (!n || *n >= static_cast<std::uint64_t>(kMaxPins)) return false;
      channel = static_cast<int>(*n);
      signal = value.substr(eq + 1);
      given.pins.emplace_back(value);
    }
    std::optional<SignalName> parsed = parseSignalName(signal);
    if (!parsed) return false;
    if (name == "--state" && given.holdState) {
      given.state = std::move(*parsed);
    } else {
      nameChannel(options.names, channel, std::move(*parsed));
    }
  }
  return true;
}

CommandLine usageError(std::string message) {
  CommandLine line;
  line.command = Command::kUsage;
  line.message = std::move(message);
  return line;
}

}  // namespace

bool applyOption(std::string_view name, std::string_view value, Options& options) {
  Given given;
  return apply(name, value, options, given);
}

std::string_view usageText() { return kUsage; }

std::optional<double> parseQuantity(std::string_view text, std::string_view unit) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < text.size() && isDigit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && isDigit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  std::string_view mantissa = text.substr(0, i);
  if (mantissa[0] == '+') mantissa.remove_prefix(1);
  long exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    const bool negative = j < text.size() && text[j] == '-';
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    if (j < text.size() && isDigit(text[j])) {
      // Beyond five digits any exponent gives infinity or 0.
      for (; j < text.size() && isDigit(text[j]); ++j) {
        exponent = std::min(exponent * 10 + (text[j] - '0'), 99999L);
      }
      if (negative) exponent = -exponent;
      i = j;
    }
  }

  // The scale suffix moves the decimal exponent, so that the number is read
  // in one correctly rounded step: 2.5u is the double nearest 2.5e-6.
  std::string_view rest = text.substr(i);
  if (rest.size() >= 3 && equalsIgnoringCase(rest.substr(0, 3), "meg")) {
    exponent += 6;
    rest.remove_prefix(3);
  } else if (!rest.empty()) {
    int scale = 0;
    switch (lower(rest[0])) {
      case 'f':
        scale = -15;
        break;
      case 'p':
        scale = -12;
        break;
      case 'n':
        scale = -9;
        break;
      case 'u':
        scale = -6;
        break;
      case 'm':
        scale = -3;
        break;
      case 'k':
        scale = 3;
        break;
      case 'g':
        scale = 9;
        break;
      case 't':
        scale = 12;
        break;
      default:
        break;
    }
    if (scale != 0) {
      exponent += scale;
      rest.remove_prefix(1);
    }
  }
  if (!rest.empty() && !equalsIgnoringCase(rest, unit)) return std::nullopt;
  const std::string number = std::string(mantissa) + "e" + std::to_string(exponent);
  double value = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

ParsedWords parseWords(const std::vector<std::string_view>& args, std::span<const OptionSpec> specs,
                       const std::function<bool(std::string_view, std::string_view)>& apply) {
  ParsedWords out;
  bool optionsEnd = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view word = args[i];
    if (optionsEnd || !(word.starts_with("--") || word == "-h")) {
      out.positional.push_back(word);
      continue;
    }
    if (word == "--") {
      optionsEnd = true;
      continue;
    }
    std::size_t eq = word.find('=');
    std::string_view name = word == "-h" ? std::string_view("--help") : word.substr(0, eq);
    const OptionSpec* spec = nullptr;
    for (const OptionSpec& s : specs) {
      if (s.name == name) spec = &s;
    }
    std::string error;
    if (!spec) {
      error = "Error, unknown option " + std::string(word) + "\n";
    } else if (!spec->takesValue) {
      if (eq != std::string_view::npos) {
        error = "Error, bad value for " + std::string(name) + ": " +
                std::string(word.substr(eq + 1)) + "\n";
      } else {
        (spec->name == "--help" ? out.help : out.version) = true;
      }
    } else {
      std::optional<std::string_view> value;
      if (eq != std::string_view::npos) {
        value = word.substr(eq + 1);
      } else if (i + 1 < args.size() && !args[i + 1].starts_with("--")) {
        value = args[++i];
      }
      if (!value) {
        error = "Error, option " + std::string(name) + " needs a value\n";
      } else if (!apply(name, *value)) {
        error = "Error, bad value for " + std::string(name) + ": " + std::string(*value) + "\n";
      }
    }
    if (out.firstError.empty()) out.firstError = std::move(error);
  }
  return out;
}

CommandLine parseCommandLine(const std::vector<std::string_view>& args) {
  CommandLine line;
  Given given;
  given.holdState = true;
  ParsedWords words = parseWords(args, kOptions, [&](std::string_view name, std::string_view value) {
    return apply(name, value, line.options, given);
  });
  if (words.help) {
    line.command = Command::kHelp;
    return line;
  }
  if (words.version) {
    line.command = Command::kVersion;
    return line;
  }
  if (!words.firstError.empty()) return usageError(std::move(words.firstError));
  const std::vector<std::string_view>& positional = words.positional;
  DriverSettings& d = line.options.driver;
  if (d.slice.to <= d.slice.from) {
    return usageError("Error, bad value for --to: " + given.to + "\n");
  }
  if (d.bench == Bench::kGnucap) {
    if (d.form == DriverForm::kXspice) {
      return usageError(
          "Error, bad value for --bench: gnucap (it has no XSPICE devices; use --form=pwl)\n");
    }
    // gnucap misreads longer lines.
    if (!given.wrap) d.wrap = kGnucapWrap;
  }
  for (const std::string& pin : given.pins) {
    if (std::stoi(pin.substr(0, pin.find('='))) >= line.options.pinCount) {
      return usageError("Error, bad value for --pin: " + pin + "\n");
    }
  }
  for (std::size_t i = 0; i < given.pinLists.size(); ++i) {
    if (given.pinListTops[i] >= line.options.pinCount) {
      return usageError("Error, bad value for " + given.pinLists[i].first + ": " +
                        given.pinLists[i].second + "\n");
    }
  }
  // The state's channel follows the pins.
  if (given.state) {
    nameChannel(line.options.names, ChannelLayout{line.options.pinCount}.state(),
                std::move(*given.state));
  }
  if (positional.size() < 2) return usageError("");
  line.command = Command::kConvert;
  line.options.inputPath.assign(positional[0]);
  line.options.outputPath.assign(positional[1]);
  line.options.driver.testBench = positional.size() == 3;
  return line;
}

}  // namespace tracedrive
