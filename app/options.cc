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

#include "app/ibis_options.h"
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
    "Pins driven by the part's IBIS model (ngspice):\n"
    "  --ibis=FILE        the part's IBIS file\n"
    "  --ibis-model=NAME  every driven pin is model NAME (a [Model], or a\n"
    "                     [Model Selector]'s first entry), at the die\n"
    "  --ibis-pin N=PIN[:MODEL]  pin N is the component's pin PIN (number or\n"
    "                     signal name) with its package; MODEL picks another\n"
    "                     entry of its selector; repeatable\n"
    "  --ibis-corner=typ|min|max  the tables' corner (default typ)\n"
    "Warnings:\n"
    "  --strict           a run that gives a WARNING fails (status 1) and\n"
    "                     leaves every file as it was\n"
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
    {"--pins", true}, {"--load", true}, {"--print-step", true}, {"--annotate", false},
    {"--ibis", true}, {"--ibis-model", true}, {"--ibis-pin", true},
    {"--ibis-corner", true},
    {"--strict", false},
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

// Moves `i` past the digits at text[i...]; returns how many there were.
std::size_t skipDigits(std::string_view text, std::size_t& i) {
  const std::size_t start = i;
  while (i < text.size() && isDigit(text[i])) ++i;
  return i - start;
}

// An exponent "e5", "E-3", "e+2" at text[i], moving `i` past it; 0, with
// `i` left alone, where none stands.
long readExponent(std::string_view text, std::size_t& i) {
  if (i >= text.size() || (text[i] != 'e' && text[i] != 'E')) return 0;
  std::size_t j = i + 1;
  const bool negative = j < text.size() && text[j] == '-';
  if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
  if (j >= text.size() || !isDigit(text[j])) return 0;
  long exponent = 0;
  // Beyond five digits any exponent gives infinity or 0.
  for (; j < text.size() && isDigit(text[j]); ++j) {
    exponent = std::min(exponent * 10 + (text[j] - '0'), 99999L);
  }
  i = j;
  return negative ? -exponent : exponent;
}

// The decimal exponent of the one-letter scale suffix `c`; 0 for a letter
// that is none.
int letterScale(char c) {
  switch (lower(c)) {
    case 'f':
      return -15;
    case 'p':
      return -12;
    case 'n':
      return -9;
    case 'u':
      return -6;
    case 'm':
      return -3;
    case 'k':
      return 3;
    case 'g':
      return 9;
    case 't':
      return 12;
    default:
      return 0;
  }
}

// Takes a scale suffix (meg, or one letter) off the front of `rest` and
// returns its decimal exponent; 0 where none stands.
int takeScale(std::string_view& rest) {
  if (rest.size() >= 3 && equalsIgnoringCase(rest.substr(0, 3), "meg")) {
    rest.remove_prefix(3);
    return 6;
  }
  const int scale = rest.empty() ? 0 : letterScale(rest[0]);
  if (scale != 0) rest.remove_prefix(1);
  return scale;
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

// Names `channel` after `signal` in `names`, which stay in channel order;
// a channel named twice takes the later name.
void nameChannel(std::vector<ChannelName>& names, int channel, SignalName signal) {
  std::erase_if(names, [&](const ChannelName& c) { return c.channel == channel; });
  auto at = names.begin();
  while (at != names.end() && at->channel < channel) ++at;
  names.insert(at, ChannelName{channel, std::move(signal)});
}

// One option's handler: applies `value` (given as option `name`); false
// when the value is bad.
using OptionHandler = bool (*)(std::string_view name, std::string_view value, Options& options,
                               OptionsGiven& given);

// A word out of `choices` sets `field` to the value beside it.
template <typename T, std::size_t N>
bool chooseWord(std::string_view value, const std::pair<std::string_view, T> (&choices)[N],
                T& field) {
  for (const auto& [word, choice] : choices) {
    if (value == word) {
      field = choice;
      return true;
    }
  }
  return false;
}

bool applySliceEnd(std::string_view name, std::string_view value, Options& options, OptionsGiven& given) {
  DriverSettings& d = options.driver;
  std::optional<double> t = parseQuantity(value, "s");
  if (!t || *t < 0) return false;
  (name == "--from" ? d.slice.from : d.slice.to) = *t;
  d.slice.given = true;
  if (name == "--to") given.to.assign(value);
  return true;
}

bool applyPinCount(std::string_view, std::string_view value, Options& options, OptionsGiven&) {
  std::optional<std::uint64_t> n = parseCount(value);
  if (!n || *n < 1 || *n > kMostPins) return false;
  options.pinCount = static_cast<int>(*n);
  return true;
}

bool applySubcircuit(std::string_view, std::string_view value, Options& options, OptionsGiven&) {
  if (!isSpiceName(value)) return false;
  options.driver.subcircuit.assign(value);
  return true;
}

bool applyBench(std::string_view, std::string_view value, Options& options, OptionsGiven&) {
  static constexpr std::pair<std::string_view, Bench> kBenches[] = {
      {"ngspice", Bench::kNgspice}, {"gnucap", Bench::kGnucap}};
  return chooseWord(value, kBenches, options.driver.bench);
}

bool applyForm(std::string_view, std::string_view value, Options& options, OptionsGiven&) {
  static constexpr std::pair<std::string_view, DriverForm> kForms[] = {
      {"pwl", DriverForm::kPwl}, {"xspice", DriverForm::kXspice}};
  return chooseWord(value, kForms, options.driver.form);
}

bool applyZRule(std::string_view, std::string_view value, Options& options, OptionsGiven&) {
  static constexpr std::pair<std::string_view, ZRule> kRules[] = {{"hold", ZRule::kHold},
                                                                  {"float", ZRule::kFloat}};
  return chooseWord(value, kRules, options.driver.z);
}

bool applyStop(std::string_view, std::string_view value, Options& options, OptionsGiven&) {
  DriverSettings& d = options.driver;
  if (value == "auto") {
    d.stop = StopRule::kAuto;
    return true;
  }
  std::optional<double> t = positive(parseQuantity(value, "s"));
  if (!t) return false;
  d.stop = StopRule::kAt;
  d.stopTime = *t;
  return true;
}

bool applyMaxStep(std::string_view, std::string_view value, Options& options, OptionsGiven&) {
  std::optional<double> t = positive(parseQuantity(value, "s"));
  if (!t) return false;
  options.driver.maxStep = *t;
  return true;
}

// --load=R[,C]: a resistance above 0 and a capacitance of 0 or more.
bool applyLoad(std::string_view, std::string_view value, Options& options, OptionsGiven&) {
  const std::size_t comma = value.find(',');
  std::optional<double> r = positive(parseQuantity(value.substr(0, comma), "ohm"));
  if (!r) return false;
  double c = options.driver.loadCapacitance;
  if (comma != std::string_view::npos) {
    std::optional<double> given = parseQuantity(value.substr(comma + 1), "f");
    if (!given || *given < 0) return false;
    c = *given;
  }
  options.driver.loadResistance = *r;
  options.driver.loadCapacitance = c;
  return true;
}

bool applyPrintStep(std::string_view, std::string_view value, Options& options, OptionsGiven&) {
  std::optional<double> t = positive(parseQuantity(value, "s"));
  if (!t) return false;
  options.driver.printStep = *t;
  return true;
}

bool applyAnnotate(std::string_view, std::string_view, Options& options, OptionsGiven&) {
  options.annotate = true;
  return true;
}

bool applyWrap(std::string_view, std::string_view value, Options& options, OptionsGiven& given) {
  std::optional<std::uint64_t> n = parseCount(value);
  if (!n || *n < 40) return false;
  options.driver.wrap = static_cast<std::size_t>(*n);
  given.wrap = true;
  return true;
}

bool applyOutputLevel(std::string_view name, std::string_view value, Options& options, OptionsGiven&) {
  DriverSettings& d = options.driver;
  std::optional<double> v = positive(parseQuantity(value, name == "--vdd" ? "v" : "ohm"));
  if (!v) return false;
  (name == "--vdd" ? d.outputHigh : d.outputImpedance) = *v;
  return true;
}

bool applyRise(std::string_view, std::string_view value, Options& options, OptionsGiven&) {
  // Times are written to 1e-10 s: a shorter ramp would vanish in the rounding.
  std::optional<double> v = positive(parseQuantity(value, "s"));
  if (!v || *v < kShortestRiseTime) return false;
  options.driver.riseTime = *v;
  options.driver.riseTimeGiven = true;
  return true;
}

bool applyPower(std::string_view, std::string_view value, Options& options, OptionsGiven&) {
  std::optional<std::vector<double>> levels = parseLevels(value);
  if (!levels) return false;
  options.driver.powerLevels = std::move(*levels);
  return true;
}

bool applyOpenDrain(std::string_view name, std::string_view value, Options& options,
                    OptionsGiven& given) {
  std::optional<std::uint64_t> pins = parsePinList(value);
  if (!pins) return false;
  options.driver.openDrain = *pins;
  given.pinLists.emplace_back(name, value);
  given.pinListTops.push_back(63 - std::countl_zero(*pins));
  return true;
}

bool applyOffResistance(std::string_view, std::string_view value, Options& options, OptionsGiven&) {
  std::optional<double> r = positive(parseQuantity(value, "ohm"));
  if (!r) return false;
  options.driver.offResistance = *r;
  return true;
}

bool applyEnable(std::string_view name, std::string_view value, Options& options, OptionsGiven& given) {
  DriverSettings& d = options.driver;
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
  return true;
}

bool applyPinName(std::string_view, std::string_view value, Options& options, OptionsGiven& given) {
  // The pin count may come later: a pin is checked against it at the end.
  std::size_t eq = value.find('=');
  std::optional<std::uint64_t> n =
      eq == std::string_view::npos ? std::nullopt : parseCount(value.substr(0, eq));
  if (!n || *n >= static_cast<std::uint64_t>(kMaxPins)) return false;
  given.pins.emplace_back(value);
  std::optional<SignalName> parsed = parseSignalName(value.substr(eq + 1));
  if (!parsed) return false;
  nameChannel(options.names, static_cast<int>(*n), std::move(*parsed));
  return true;
}

bool applyStrict(std::string_view, std::string_view, Options& options, OptionsGiven&) {
  options.strict = true;
  return true;
}

bool applyStateName(std::string_view, std::string_view value, Options&, OptionsGiven& given) {
  std::optional<SignalName> parsed = parseSignalName(value);
  if (!parsed) return false;
  // Its channel follows the pins, whose count may come later.
  given.state = std::move(*parsed);
  return true;
}

// Each option with a value, and the handler that applies it.
constexpr std::pair<std::string_view, OptionHandler> kHandlers[] = {
    {"--from", applySliceEnd},     {"--to", applySliceEnd},
    {"--pins", applyPinCount},     {"--subckt", applySubcircuit},
    {"--bench", applyBench},       {"--form", applyForm},
    {"--stop", applyStop},         {"--tmax", applyMaxStep},
    {"--wrap", applyWrap},         {"--vdd", applyOutputLevel},
    {"--rout", applyOutputLevel},  {"--rise", applyRise},
    {"--power", applyPower},       {"--z", applyZRule},
    {"--open-drain", applyOpenDrain}, {"--roff", applyOffResistance},
    {"--enable", applyEnable},     {"--pin", applyPinName},
    {"--state", applyStateName},   {"--load", applyLoad},
    {"--print-step", applyPrintStep}, {"--annotate", applyAnnotate},
    {"--ibis", applyIbisOption},   {"--ibis-model", applyIbisOption},
    {"--ibis-pin", applyIbisOption}, {"--ibis-corner", applyIbisOption},
    {"--strict", applyStrict},
};

// Applies one option and its value; false when the value is bad. A name
// without a handler is left alone.
bool apply(std::string_view name, std::string_view value, Options& options, OptionsGiven& given) {
  for (const auto& [option, handler] : kHandlers) {
    if (option == name) return handler(name, value, options, given);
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

bool OptionReader::apply(std::string_view name, std::string_view value) {
  return tracedrive::apply(name, value, options_, given_);
}

void OptionReader::notePin(std::string_view name, std::string_view value, int pin) {
  given_.pinLists.emplace_back(name, value);
  given_.pinListTops.push_back(pin);
}

std::string OptionReader::sliceFault() const {
  const TimeSlice& slice = options_.driver.slice;
  return slice.to <= slice.from ? "Error, bad value for --to: " + given_.to + "\n" : "";
}

std::string OptionReader::finish() {
  for (const std::string& pin : given_.pins) {
    if (std::stoi(pin.substr(0, pin.find('='))) >= options_.pinCount) {
      return "Error, bad value for --pin: " + pin + "\n";
    }
  }
  for (std::size_t i = 0; i < given_.pinLists.size(); ++i) {
    if (given_.pinListTops[i] >= options_.pinCount) {
      return "Error, bad value for " + given_.pinLists[i].first + ": " + given_.pinLists[i].second +
             "\n";
    }
  }
  // The state's channel follows the pins.
  if (given_.state) {
    nameChannel(options_.names, ChannelLayout{options_.pinCount}.state(), std::move(*given_.state));
    given_.state.reset();
  }
  return "";
}

std::optional<std::pair<int, std::string_view>> splitPinValue(std::string_view value) {
  return splitPin(value);
}

std::optional<std::uint64_t> parsePinListValue(std::string_view text) { return parsePinList(text); }

std::string_view usageText() { return kUsage; }

std::optional<double> parseQuantity(std::string_view text, std::string_view unit) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = skipDigits(text, i);
  if (i < text.size() && text[i] == '.') digits += skipDigits(text, ++i);
  if (digits == 0) return std::nullopt;
  std::string_view mantissa = text.substr(0, i);
  if (mantissa[0] == '+') mantissa.remove_prefix(1);
  long exponent = readExponent(text, i);

  // The scale suffix moves the decimal exponent, so that the number is read
  // in one correctly rounded step: 2.5u is the double nearest 2.5e-6.
  std::string_view rest = text.substr(i);
  exponent += takeScale(rest);
  if (!rest.empty() && !equalsIgnoringCase(rest, unit)) return std::nullopt;
  const std::string number = std::string(mantissa) + "e" + std::to_string(exponent);
  double value = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

namespace {

// The entry of option `name` in `grammar` (the last of that name), or null.
const OptionSpec* findOption(std::span<const OptionSpec> grammar, std::string_view name) {
  const OptionSpec* option = nullptr;
  for (const OptionSpec& s : grammar) {
    if (s.name == name) option = &s;
  }
  return option;
}

// Reads the option `word` (args[i], "--name" or "--name=value", named
// `name`) by `option`, taking the next word as its value where it needs
// one; returns the error message, or "" when the option was good.
std::string readOption(const std::vector<std::string_view>& args, std::size_t& i,
                       std::string_view name, const OptionSpec& option, ParsedWords& out,
                       const std::function<bool(std::string_view, std::string_view)>& apply) {
  const std::string_view word = args[i];
  const std::size_t eq = word.find('=');
  if (!option.takesValue) {
    if (eq != std::string_view::npos) {
      return "Error, bad value for " + std::string(name) + ": " +
             std::string(word.substr(eq + 1)) + "\n";
    }
    if (option.name == "--help" || option.name == "--version") {
      (option.name == "--help" ? out.help : out.version) = true;
    } else {
      apply(name, {});
    }
    return "";
  }
  std::optional<std::string_view> value;
  if (eq != std::string_view::npos) {
    value = word.substr(eq + 1);
  } else if (i + 1 < args.size() && !args[i + 1].starts_with("--")) {
    value = args[++i];
  }
  if (!value) return "Error, option " + std::string(name) + " needs a value\n";
  if (!apply(name, *value)) {
    return "Error, bad value for " + std::string(name) + ": " + std::string(*value) + "\n";
  }
  return "";
}

}  // namespace

ParsedWords parseWords(const std::vector<std::string_view>& args, std::span<const OptionSpec> grammar,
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
    std::string_view name = word == "-h" ? std::string_view("--help") : word.substr(0, word.find('='));
    const OptionSpec* option = findOption(grammar, name);
    std::string error = option ? readOption(args, i, name, *option, out, apply)
                             : "Error, unknown option " + std::string(word) + "\n";
    if (out.firstError.empty()) out.firstError = std::move(error);
  }
  return out;
}

std::vector<std::string_view> optionWords(const std::vector<std::string_view>& args) {
  const ParsedWords words = parseWords(args, kOptions, [](std::string_view, std::string_view) { return true; });
  std::vector<std::string_view> out;
  std::size_t next = 0;  // the next positional word, in order
  for (std::string_view word : args) {
    // The positional words are views of `args` itself.
    if (next < words.positional.size() && words.positional[next].data() == word.data()) {
      ++next;
      continue;
    }
    out.push_back(word);
  }
  return out;
}

CommandLine parseCommandLine(const std::vector<std::string_view>& args) {
  CommandLine line;
  OptionReader reader(line.options);
  ParsedWords words = parseWords(args, kOptions, [&](std::string_view name, std::string_view value) {
    return reader.apply(name, value);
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
  if (std::string fault = reader.sliceFault(); !fault.empty()) return usageError(std::move(fault));
  if (d.bench == Bench::kGnucap) {
    if (d.form == DriverForm::kXspice) {
      return usageError(
          "Error, bad value for --bench: gnucap (it has no XSPICE devices; use --form=pwl)\n");
    }
    // gnucap misreads longer lines.
    if (!reader.given().wrap) d.wrap = kGnucapWrap;
  }
  if (std::string fault = reader.finish(); !fault.empty()) return usageError(std::move(fault));
  if (std::string fault = ibisOptionsFault(line.options); !fault.empty()) {
    return usageError(std::move(fault));
  }
  if (positional.size() < 2) return usageError("");
  line.command = Command::kConvert;
  line.options.inputPath.assign(positional[0]);
  line.options.outputPath.assign(positional[1]);
  line.options.driver.testBench = positional.size() == 3;
  return line;
}

}  // namespace tracedrive
