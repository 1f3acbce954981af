// SPDX-License-Identifier: MIT
/*
 * The options of both programs, each once, and the handlers that read
 * their values.
 *
 * Adding an option is one entry in kEntries (name, placeholder, group,
 * which program it is for, help text, the form of a good value, handler)
 * and, where it takes a value, its handler here. Its --help lines, its
 * place in each program's grammar and its error text follow from the
 * entry; the man page and the manual document it by hand, and the docs
 * tests hold them to the entry.
 */
#include "app/option_registry.h"

#include "app/ibis_options.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>
#include <utility>

namespace tracedrive {

namespace {

// Compares against '0' and '9' directly, so the answer doesn't depend on the locale and a negative
// char is simply not a digit.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A whole decimal number without suffix or sign, as used for counts.
std::optional<std::uint64_t> parseCount(std::string_view text) {
  // Nine digits is the cap, so the largest result is 999999999. That can't overflow the sum below,
  // and it fits the int that several callers narrow to. Leading zeros count towards the nine.
  // Empty text is refused, since the loop would otherwise return 0 for it.
  if (text.empty() || text.size() > 9) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : text) {
    if (!isDigit(c)) return std::nullopt;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  return v;
}

// Passes an empty result through, so a handler can wrap parseQuantity in it and make one test for
// both a bad number and one that is not above 0. A NaN fails the comparison and is refused too.
std::optional<double> positive(std::optional<double> v) {
  if (v && *v > 0) return v;
  return std::nullopt;
}

// A pin number, 0 to kMaxPins - 1 (checked against --pins once every option is read).
std::optional<int> parsePin(std::string_view text) {
  std::optional<std::uint64_t> n = parseCount(text);
  // This bound lets callers shift a 64-bit mask by the pin and index per-pin arrays without a
  // range check of their own.
  if (!n || *n >= static_cast<std::uint64_t>(kMaxPins)) return std::nullopt;
  return static_cast<int>(*n);
}

// "N=rest": the pin number and the rest.
std::optional<std::pair<int, std::string_view>> splitPin(std::string_view value) {
  // Splits at the first '=' only, so "3=a=b" gives pin 3 and "a=b". The rest may be empty, and
  // judging it is left to the caller. It is a view into `value`, valid only as long as the text
  // behind it.
  std::size_t eq = value.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  std::optional<int> pin = parsePin(value.substr(0, eq));
  if (!pin) return std::nullopt;
  return std::pair{*pin, value.substr(eq + 1)};
}

// A list of pins and ranges of pins: "4,5", "4-7", "0,2-3"; a bit per pin.
std::optional<std::uint64_t> parsePinList(std::string_view text) {
  // For "0,2-3" the first pass sets bit 0 and the second sets bits 2 and 3, which gives 13. Each
  // accepted item sets at least one bit, so a returned mask is never 0; the callers that look for
  // its highest bit rely on that.
  std::uint64_t pins = 0;
  for (;;) {
    std::size_t comma = text.find(',');
    std::string_view item = text.substr(0, comma);
    std::size_t dash = item.find('-');
    // Without a dash, `dash` is npos and substr takes the whole item. An empty item, as in "4,,5",
    // fails in parsePin. In "1-2-3" the split is at the first dash, and the "2-3" left over is no
    // number.
    std::optional<int> first = parsePin(item.substr(0, dash));
    std::optional<int> last =
        dash == std::string_view::npos ? first : parsePin(item.substr(dash + 1));
    // A single pin has last equal to first and passes; a range written backwards, such as "7-4",
    // is refused rather than swapped.
    if (!first || !last || *last < *first) return std::nullopt;
    // The 1 must be 64 bits wide before the shift, because pins above 31 would not fit in an int.
    // Pins named twice, as in "4,4-5", just set the same bit again.
    for (int p = *first; p <= *last; ++p) pins |= std::uint64_t{1} << p;
    if (comma == std::string_view::npos) return pins;
    // After a trailing comma this leaves empty text, which the next pass refuses, so "4," is not
    // taken as "4".
    text.remove_prefix(comma + 1);
  }
}

// The list is returned only after a push, so it holds at least one level. The size is tested
// before the push: a 16th level is still taken and a 17th refuses the whole value.
std::optional<std::vector<double>> parseLevels(std::string_view text) {
  std::vector<double> levels;
  for (;;) {
    std::size_t comma = text.find(',');
    std::optional<double> level = parseQuantity(text.substr(0, comma), "v");
    // A power-sense level is a magnitude; -0 is written as 0.
    if (!level || *level < 0 || levels.size() == 16) return std::nullopt;
    // A negative zero is not below 0, so it passes the test above, but it does equal 0 and is
    // stored here as plain 0.0.
    levels.push_back(*level == 0 ? 0.0 : *level);
    if (comma == std::string_view::npos) return levels;
    text.remove_prefix(comma + 1);
  }
}

// A SPICE name: a letter, then letters, digits and '_'.
bool isSpiceName(std::string_view text) {
  // The empty test has to come first, as text[0] may only be read when there is a character.
  if (text.empty() || !isLetter(text[0])) return false;
  return std::ranges::all_of(text, [](char c) { return isLetter(c) || isDigit(c) || c == '_'; });
}

// A node name as ngspice keeps it: lower case, without white space.
std::optional<std::string> nodeName(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::string out;
  for (char c : text) {
    // Where char is signed, a byte from 0x80 up is negative and would count as a blank in the next
    // test. The cast keeps UTF-8 names acceptable.
    auto u = static_cast<unsigned char>(c);
    if (u <= ' ' || u == 0x7f || c == '(' || c == ')') return std::nullopt;
    // Folds A to Z only: "Out" becomes "out", while the bytes of other alphabets are kept as they
    // are.
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

// Names `channel` after `signal` in `names`, which stay in channel order;
// a channel named twice takes the later name.
void nameChannel(std::vector<ChannelName>& names, int channel, SignalName signal) {
  // The old entry goes before the place for the new one is looked up, because erasing invalidates
  // iterators. It also leaves at most one entry per channel, which is what makes the later name
  // win.
  std::erase_if(names, [&](const ChannelName& c) { return c.channel == channel; });
  // Stops at the first entry with a higher channel, or at the end. With channels 0 and 5 present,
  // channel 3 goes in just before 5.
  auto at = names.begin();
  while (at != names.end() && at->channel < channel) ++at;
  names.insert(at, ChannelName{channel, std::move(signal)});
}

// A word out of `choices` sets `field` to the value beside it.
template <typename T, std::size_t N>
bool chooseWord(std::string_view value, const std::pair<std::string_view, T> (&choices)[N],
                T& field) {
  // The match is exact, so "Hold" is not "hold". When no word matches, `field` keeps what it had,
  // be it the default or an earlier option's choice.
  for (const auto& [word, choice] : choices) {
    if (value == word) {
      field = choice;
      return true;
    }
  }
  return false;
}

// Serves both --from and --to, told apart by `name`. The two times are not compared here, since
// either option may be read first.
bool applySliceEnd(std::string_view name, std::string_view value, Options& options,
                   OptionsGiven& given) {
  DriverSettings& d = options.driver;
  std::optional<double> t = parseQuantity(value, "s");
  if (!t || *t < 0) return false;
  (name == "--from" ? d.slice.from : d.slice.to) = *t;
  d.slice.given = true;
  // The text as written is kept for --to alone; --from leaves given.to as it is.
  if (name == "--to") given.to.assign(value);
  return true;
}

// --split=K, --split-every=T and --warmup=T.
bool applySplit(std::string_view name, std::string_view value, Options& options,
                OptionsGiven& given) {
  SplitRequest& split = options.split;
  if (name == "--split") {
    std::optional<std::uint64_t> n = parseCount(value);
    // The range test runs on the 64-bit count, before it is narrowed to int.
    if (!n || *n < kFewestSlices || *n > kMostSlices) return false;
    split.count = static_cast<int>(*n);
    return true;
  }
  std::optional<double> t = parseQuantity(value, "s");
  if (name == "--split-every") {
    // A share of 0 s would never get through the trace, so 0 is refused here. A warm-up of 0 is
    // fine and is accepted below.
    if (!t || *t <= 0) return false;
    split.every = *t;
    return true;
  }
  if (!t || *t < 0) return false;
  split.warmup = *t;
  // Records that the option was used, which the number can't show when it equals the default.
  given.warmup = true;
  return true;
}

bool applyPinCount(std::string_view, std::string_view value, Options& options,
                   OptionsGiven& given) {
  std::optional<std::uint64_t> n = parseCount(value);
  // A count of 0 would leave no valid pin at all, and pinRange would print "0 to -1".
  if (!n || *n < 1 || *n > static_cast<std::uint64_t>(kMaxPins)) return false;
  options.pinCount = static_cast<int>(*n);
  // From here on pinRange quotes this count in error lines instead of the default one.
  given.pinCountGiven = true;
  return true;
}

bool applySubcircuit(std::string_view, std::string_view value, Options& options, OptionsGiven&) {
  if (!isSpiceName(value)) return false;
  options.driver.subcircuit.assign(value);
  return true;
}

bool applyBench(std::string_view, std::string_view value, Options& options, OptionsGiven&) {
  static constexpr std::pair<std::string_view, Bench> kBenches[] = {{"ngspice", Bench::kNgspice},
                                                                    {"gnucap", Bench::kGnucap}};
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
  // With "auto", stopTime is left alone and may still hold the time of an earlier --stop. It means
  // something only while `stop` is kAt.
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
  if (value == "auto") {
    // Both branches set both fields, so the last --tmax wins whole: "--tmax=10n --tmax=auto" ends
    // with the flag set and maxStep back at 0.
    options.driver.maxStepAuto = true;
    options.driver.maxStep = 0.0;
    return true;
  }
  std::optional<double> t = positive(parseQuantity(value, "s"));
  if (!t) return false;
  options.driver.maxStep = *t;
  options.driver.maxStepAuto = false;
  return true;
}

// --load=R[,C]: a resistance above 0 and a capacitance of 0 or more.
bool applyLoad(std::string_view, std::string_view value, Options& options, OptionsGiven&) {
  const std::size_t comma = value.find(',');
  std::optional<double> r = positive(parseQuantity(value.substr(0, comma), "ohm"));
  if (!r) return false;
  // Starts from the current capacitance, so "--load=10k" changes the resistance and leaves the
  // capacitance as it was.
  double c = options.driver.loadCapacitance;
  if (comma != std::string_view::npos) {
    std::optional<double> given = parseQuantity(value.substr(comma + 1), "f");
    if (!given || *given < 0) return false;
    c = *given;
  }
  // Both fields are written only once both parts are known to be good; "10k,-1p" is refused
  // without having changed the resistance.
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

bool applyStrict(std::string_view, std::string_view, Options& options, OptionsGiven&) {
  options.strict = true;
  return true;
}

bool applyWrap(std::string_view, std::string_view value, Options& options, OptionsGiven& given) {
  std::optional<std::uint64_t> n = parseCount(value);
  if (!n || *n < 40) return false;
  options.driver.wrap = static_cast<std::size_t>(*n);
  // Kept apart from the width itself, so that a width asked for can be told from a default of the
  // same size.
  given.wrap = true;
  return true;
}

bool applyOutputHigh(std::string_view, std::string_view value, Options& options, OptionsGiven&) {
  std::optional<double> v = positive(parseQuantity(value, "v"));
  if (!v) return false;
  options.driver.outputHigh = *v;
  return true;
}

bool applyOutputResistance(std::string_view, std::string_view value, Options& options,
                           OptionsGiven&) {
  std::optional<double> r = positive(parseQuantity(value, "ohm"));
  if (!r) return false;
  options.driver.outputImpedance = *r;
  return true;
}

bool applyRise(std::string_view, std::string_view value, Options& options, OptionsGiven&) {
  // Times are written to 1e-10 s: a shorter ramp would vanish in the rounding.
  std::optional<double> v = positive(parseQuantity(value, "s"));
  if (!v || *v < kShortestRiseTime) return false;
  options.driver.riseTime = *v;
  // Marks the ramp as asked for, even when its value is the default one.
  options.driver.riseTimeGiven = true;
  return true;
}

bool applyPower(std::string_view, std::string_view value, Options& options, OptionsGiven&) {
  std::optional<std::vector<double>> levels = parseLevels(value);
  if (!levels) return false;
  // The new levels replace the whole list; those beyond a shorter list's end do not survive from
  // before.
  options.driver.powerLevels = std::move(*levels);
  return true;
}

bool applyOpenDrain(std::string_view name, std::string_view value, Options& options,
                    OptionsGiven& given) {
  std::optional<std::uint64_t> pins = parsePinList(value);
  if (!pins) return false;
  // A second --open-drain replaces the first list, whereas --pull adds to what came before.
  options.driver.openDrain = *pins;
  // Notes the highest pin only: when that one lies within the pin count, so do the others. For
  // "4,5" the mask is 0x30 with 58 leading zeros, and 63 - 58 is 5. A mask of 0 would give -1, but
  // parsePinList never returns one.
  notePin(given, name, value, 63 - std::countl_zero(*pins));
  return true;
}

bool applyOffResistance(std::string_view, std::string_view value, Options& options, OptionsGiven&) {
  std::optional<double> r = positive(parseQuantity(value, "ohm"));
  if (!r) return false;
  options.driver.offResistance = *r;
  return true;
}

bool applyEnable(std::string_view name, std::string_view value, Options& options,
                 OptionsGiven& given) {
  DriverSettings& d = options.driver;
  std::optional<std::pair<int, std::string_view>> split = splitPin(value);
  if (!split) return false;
  const int pin = split->first;
  const std::string_view written = split->second;
  // Only a '!' right after the '=' inverts the enable. It is cut off before the name is parsed and
  // then put back in `given` for messages.
  const bool activeLow = written.starts_with('!');
  std::optional<SignalName> parsed = parseSignalName(written.substr(activeLow ? 1 : 0));
  if (!parsed) return false;
  // The console names the enable as written, "!" and all.
  parsed->given.assign(written);
  // Nothing is stored until the pin and the signal name have both parsed, so a refused value
  // leaves the earlier enables as they were.
  notePin(given, name, value, pin);
  // A pin enabled twice takes the later enable.
  std::erase_if(options.enables, [&](const PinEnable& e) { return e.pin == pin; });
  const std::uint64_t bit = std::uint64_t{1} << pin;
  d.enabled |= bit;
  // The bit has to be cleared as well as set, because a pin may be enabled twice. For pin 3 the
  // bit is 8: "3=!oe" sets it in enabledLow, and a later "3=oe" takes it out again, while
  // `enabled` keeps it both times.
  d.enabledLow = activeLow ? (d.enabledLow | bit) : (d.enabledLow & ~bit);
  auto at = options.enables.begin();
  while (at != options.enables.end() && at->pin < pin) ++at;
  // Goes in before the first entry with a higher pin, which keeps the list in pin order. The
  // earlier entry for this pin is already erased, so each pin appears once.
  options.enables.insert(at, PinEnable{pin, std::move(*parsed), activeLow});
  return true;
}

bool applyPinName(std::string_view name, std::string_view value, Options& options,
                  OptionsGiven& given) {
  std::optional<std::pair<int, std::string_view>> split = splitPin(value);
  if (!split) return false;
  // The pin count may come later: the pin is checked against it at the end.
  notePin(given, name, value, split->first);
  std::optional<SignalName> parsed = parseSignalName(split->second);
  if (!parsed) return false;
  // The pin number serves as the channel number, and a second --pin for the same pin replaces the
  // first name.
  nameChannel(options.names, split->first, std::move(*parsed));
  return true;
}

// Leaves Options alone: the name waits in `given` until the number of pins, and with it the
// state's channel, is known. A second --state replaces the first.
bool applyStateName(std::string_view, std::string_view value, Options&, OptionsGiven& given) {
  std::optional<SignalName> parsed = parseSignalName(value);
  if (!parsed) return false;
  // Its channel follows the pins, whose count may come later.
  given.state = std::move(*parsed);
  return true;
}

// --node N=NODE: the result's node of test-bench pin N.
bool applyNode(std::string_view name, std::string_view value, Options& options,
               OptionsGiven& given) {
  std::optional<std::pair<int, std::string_view>> split = splitPin(value);
  if (!split) return false;
  std::optional<std::string> node = nodeName(split->second);
  if (!node) return false;
  notePin(given, name, value, split->first);
  // splitPin has already held the pin below kMaxPins, so the index is bounded even though --pins
  // may still lower the count. A pin given twice keeps the later node.
  options.check.nodes[static_cast<std::size_t>(split->first)] = *node;
  return true;
}

// --vil and --vih: a level of 0 V or more.
bool applyThreshold(std::string_view name, std::string_view value, Options& options,
                    OptionsGiven&) {
  std::optional<double> v = parseQuantity(value, "v");
  // Unlike --vdd, a threshold may be 0. Whether vil lies below vih is not tested here, as the
  // other one may not have been read yet.
  if (!v || *v < 0) return false;
  (name == "--vil" ? options.check.vil : options.check.vih) = *v;
  if (name == "--vih") options.check.vihText.assign(value);
  return true;
}

// --pull LIST=up|down: what the board makes of pins LIST where they let go.
bool applyPull(std::string_view name, std::string_view value, Options& options,
               OptionsGiven& given) {
  // The list can't hold an '=', so the first one ends it: "4-7=down" gives the list "4-7" and the
  // way "down". Any further '=' lands in the way and is refused.
  const std::size_t eq = value.find('=');
  if (eq == std::string_view::npos) return false;
  const std::string_view way = value.substr(eq + 1);
  if (way != "up" && way != "down") return false;
  std::optional<std::uint64_t> pins = parsePinList(value.substr(0, eq));
  if (!pins) return false;
  notePin(given, name, value, 63 - std::countl_zero(*pins));
  CheckOptions& check = options.check;
  // Only the listed pins are touched, so repeated options merge, and the later one wins where they
  // overlap: "4,5=up" then "5=down" leaves pin 4 up and pin 5 down.
  for (int p = 0; p < kMaxPins; ++p) {
    if (*pins & (std::uint64_t{1} << p))
      check.pulls[static_cast<std::size_t>(p)] = way == "up" ? Pull::kUp : Pull::kDown;
  }
  // Gathers the pins of every --pull, so that a pull that was asked for can be told from an entry
  // nobody set.
  check.pullGiven |= *pins;
  return true;
}

// --analysis=N: the Nth transient analysis of the result, from 1.
bool applyAnalysis(std::string_view, std::string_view value, Options& options, OptionsGiven&) {
  std::optional<std::uint64_t> n = parseCount(value);
  // Analyses are counted from 1, so 0 names none.
  if (!n || *n == 0) return false;
  options.check.analysis = *n;
  return true;
}

bool applyMaxDelay(std::string_view, std::string_view value, Options& options, OptionsGiven&) {
  std::optional<double> t = positive(parseQuantity(value, "s"));
  if (!t) return false;
  options.check.maxDelay = *t;
  return true;
}

bool applyResultVcd(std::string_view, std::string_view value, Options& options, OptionsGiven&) {
  if (value.empty()) return false;
  options.check.vcdPath.assign(value);
  return true;
}

// --plot=OUT.png: a path gnuplot can be told in one line of its script.
bool applyPlot(std::string_view, std::string_view value, Options& options, OptionsGiven&) {
  if (value.empty() || value == "-") return false;
  for (char c : value) {
    // A line break in the path would end the script's line early. The cast matters here too: with
    // a signed char, UTF-8 bytes would be negative and fall below 0x20.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  }
  options.check.plotPath.assign(value);
  return true;
}

using G = OptionGroup;
using U = OptionUse;

// The fields go by position: name, alias, placeholder, whether a blank rather than '=' precedes
// the value, group, program, help, the checker's own help, form of a good value, handler. Options
// of the checker alone have empty help and put their text in the next field. Within a group,
// --help follows the order here. A null handler means there is nothing to call, so whoever applies
// options must test for it. "{pins}" in a form is filled in by formLine.
constexpr OptionEntry kEntries[] = {
    {"--form", "", "pwl|xspice", false, G::kForm, U::kConverter,
     "PWL sources (default), or XSPICE events for ngspice,\n"
     "with data files OUTPUT.<hash>.pins.dsrc and .power.dsrc",
     "", "pwl or xspice", applyForm},
    {"--stop", "", "auto|TIME", false, G::kForm, U::kConverter,
     "end the test bench's analysis with the trace, or at TIME\n"
     "(default 1s)",
     "", "auto, or a time above 0: --stop=5ms", applyStop},
    {"--tmax", "", "T|auto", false, G::kForm, U::kConverter,
     "the test bench's largest time step (default: ngspice's;\n"
     "gnucap's bounded by its load); auto: half the rise time",
     "", "auto, or a time above 0: --tmax=10n", applyMaxStep},
    {"--load", "", "R[,C]", false, G::kForm, U::kConverter,
     "the test bench's load on every pin, R ohms and C farads\n"
     "to ground (default 300,10n)",
     "", "a resistance above 0, then a capacitance of 0 or more: --load=10k,15p", applyLoad},
    {"--print-step", "", "T", false, G::kForm, U::kConverter,
     "the test bench's print step (default 1us; for gnucap a\n"
     "tenth of the fastest edge)",
     "", "a time above 0: --print-step=10n", applyPrintStep},
    {"--annotate", "", "", false, G::kForm, U::kConverter,
     "write comments naming the trace, the options and each\n"
     "port's signal and levels",
     "", "no value", applyAnnotate},
    {"--wrap", "", "N", false, G::kForm, U::kConverter,
     "write point lists as continuation lines of at most N\n"
     "characters (N from 40)",
     "", "a line length of 40 or more", applyWrap},
    {"--subckt", "", "NAME", false, G::kForm, U::kConverter,
     "name the subcircuit NAME (letters, digits, _) instead\n"
     "of atmegadriver",
     "", "a name of letters, digits and _ that begins with a letter", applySubcircuit},
    {"--bench", "", "ngspice|gnucap", false, G::kForm, U::kConverter,
     "write the test bench for ngspice (default), or\n"
     "for gnucap -b (PWL form only; --wrap=200 unless given)",
     "", "ngspice or gnucap", applyBench},
    {"--from", "", "TIME", false, G::kSlices, U::kBoth,
     "start at TIME of the trace, shifted to 0 (default 0)",
     "the result is of the slice from TIME on, shifted to 0", "a time of 0 or more: --from=1.2ms",
     applySliceEnd},
    {"--to", "", "TIME", false, G::kSlices, U::kBoth,
     "leave out changes after TIME; reading stops there", "... and up to TIME",
     "a time of 0 or more, after --from: --to=1.3ms", applySliceEnd},
    {"--split", "", "K", false, G::kSplit, U::kConverter,
     "write K slices OUTPUT.1.cir ... OUTPUT.K.cir (2 to 4096),\n"
     "each a test bench of an equal share of the trace, with\n"
     "OUTPUT.slices (the list), OUTPUT.jobs (one ngspice\n"
     "command per line) and OUTPUT.sbatch (a Slurm array job)",
     "", "a count of slices from 2 to 4096", applySplit},
    {"--split-every", "", "T", false, G::kSplit, U::kConverter,
     "... slices of T seconds each instead", "", "a time above 0: --split-every=100u", applySplit},
    {"--warmup", "", "T", false, G::kSplit, U::kConverter,
     "each slice starts T before its share (default 20u)", "", "a time of 0 or more: --warmup=20u",
     applySplit},
    {"--vdd", "", "V", false, G::kElectrical, U::kBoth, "output high level (default 3.2)", "",
     "a voltage above 0: --vdd=3.3, --vdd=1.8V", applyOutputHigh},
    {"--rise", "", "T", false, G::kElectrical, U::kBoth, "ramp before each change (default 10n)",
     "", "a time of at least 100p (the netlist writes times to 1e-10 s)", applyRise},
    {"--rout", "", "R", false, G::kElectrical, U::kConverter,
     "output resistance of each pin (default 100)", "",
     "a resistance above 0: --rout=100, --rout=1k", applyOutputResistance},
    {"--power", "", "L0,L1,...", false, G::kElectrical, U::kConverter,
     "power-sense level for state 0, 1, ...\n"
     "(default 0.01,0.05,0.22,1.0)",
     "", "1 to 16 levels of 0 or more, split by commas: 0.01,0.05,0.22,1.0", applyPower},
    {"--pins", "", "N", false, G::kSignals, U::kBoth, "drive N pins, 1 to 64 (default 16)",
     "the netlist drives N pins, 1 to 64 (default 16)", "a count from 1 to 64", applyPinCount},
    {"--pin", "", "N=NAME", true, G::kSignals, U::kBoth,
     "drive pin N (0 to pins - 1) from signal NAME: led,\n"
     "dut.led, portb[3]; repeatable",
     "pin N (0 to pins - 1) is signal NAME; repeatable", "N=NAME, N from {pins}: 3=led, 3=portb[3]",
     applyPinName},
    {"--state", "", "NAME", false, G::kSignals, U::kBoth,
     "take the processor state from signal NAME", "the processor state is signal NAME",
     "a signal: mode, cpu.mode, cpu.mode[0]", applyStateName},
    {"--z", "", "hold|float", false, G::kLetGo, U::kBoth,
     "a z value keeps the last level (default), or lets the\n"
     "pin go until its next 0 or 1 (and until its first)",
     "a z keeps the last level, or lets the pin go", "hold or float", applyZRule},
    {"--enable", "", "N=NAME", true, G::kLetGo, U::kBoth,
     "pin N drives only while signal NAME is 1 (!NAME: 0);\n"
     "repeatable",
     "pin N drives only while NAME is 1 (!NAME: 0); repeatable",
     "N=NAME or N=!NAME, N from {pins}: 3=oe", applyEnable},
    {"--open-drain", "", "LIST", false, G::kLetGo, U::kBoth,
     "pins (4,5 or 4-7) that pull to 0 on a 0 and let go on a 1",
     "pins that pull to 0 on a 0 and let go on a 1\n"
     "(a pin that has let go must rise, pulled up)",
     "pins from {pins}, listed and in ranges: 4,5 or 4-7", applyOpenDrain},
    {"--pull", "", "LIST=up|down", true, G::kLetGo, U::kChecker, "",
     "where pins LIST (4,5 or 4-7) let go, the board\n"
     "pulls them up or down; repeatable (default: open-drain\n"
     "pins up, the others not checked there)",
     "LIST=up or LIST=down, pins from {pins}: 4,5=up, 4-7=down", applyPull},
    {"--roff", "", "R", false, G::kLetGo, U::kConverter,
     "resistance of a pin that has let go (default 1G)", "", "a resistance above 0: --roff=1G",
     applyOffResistance},
    {"--ibis", "", "FILE", false, G::kIbis, U::kConverter, "the part's IBIS file (ngspice only)",
     "", "a file name", applyIbisOption},
    {"--ibis-model", "", "NAME", false, G::kIbis, U::kConverter,
     "every driven pin is model NAME (a [Model], or a\n"
     "[Model Selector]'s first entry), at the die",
     "", "a [Model] or [Model Selector] of the IBIS file", applyIbisOption},
    {"--ibis-pin", "", "N=PIN[:MODEL]", true, G::kIbis, U::kConverter,
     "pin N is the component's pin PIN (number or\n"
     "signal name) with its package; MODEL picks another\n"
     "entry of its selector; repeatable",
     "", "N=PIN or N=PIN:MODEL, N from {pins}, PIN a [Pin] of the IBIS file", applyIbisOption},
    {"--ibis-corner", "", "typ|min|max", false, G::kIbis, U::kConverter,
     "the tables' corner (default typ)", "", "typ, min or max", applyIbisOption},
    {"--strict", "", "", false, G::kWarnings, U::kConverter,
     "a run that gives a WARNING fails (status 1) and\n"
     "leaves every file as it was",
     "", "no value", applyStrict},
    {"--analysis", "", "N", false, G::kResult, U::kChecker, "",
     "check the Nth transient analysis of the file (default 1)", "a count from 1: --analysis=2",
     applyAnalysis},
    {"--node", "", "N=NAME", true, G::kResult, U::kChecker, "",
     "pin N's node is v(NAME) (default v(N+1)); repeatable",
     "N=NAME, N from {pins}, NAME without blanks or ( ): 3=out", applyNode},
    {"--vil", "", "V", false, G::kResult, U::kChecker, "", "highest low level (default 0.3 x vdd)",
     "a voltage of 0 or more, below --vih", applyThreshold},
    {"--vih", "", "V", false, G::kResult, U::kChecker, "", "lowest high level (default 0.7 x vdd)",
     "a voltage of 0 or more, above --vil", applyThreshold},
    {"--max-delay", "", "T", false, G::kResult, U::kChecker, "",
     "a change that takes longer fails (default: no limit)", "a time above 0: --max-delay=2u",
     applyMaxDelay},
    {"--vcd", "", "OUT.vcd", false, G::kResult, U::kChecker, "",
     "also write the nodes as a VCD: each its voltage and\n"
     "its logic level (0, 1, x between the thresholds)",
     "a file name", applyResultVcd},
    {"--plot", "", "OUT.png", false, G::kResult, U::kChecker, "",
     "also draw each checked pin's node, its expected level,\n"
     "vih and vil, and every failure, with gnuplot (GNUPLOT\n"
     "names it); a few failures also zoomed in OUT-failures.png",
     "a file name without control characters, not -", applyPlot},
    {"--help", "-h", "", false, G::kGeneral, U::kBoth, "show this text", "", "no value", nullptr},
    {"--version", "", "", false, G::kGeneral, U::kBoth, "show the version", "", "no value",
     nullptr},
    {"--", "", "", false, G::kGeneral, U::kBoth, "every later word is positional", "", "", nullptr},
    {"@FILE", "", "", false, G::kGeneral, U::kBoth,
     "read more options from FILE: words split by blanks and\n"
     "line ends, quotes group them, # begins a comment",
     "", "", nullptr},
};

// Ends with a single line break, because buildHelp adds the blank line that parts it from the
// first group.
constexpr std::string_view kConverterIntro =
    "usage: tracedrive [OPTION...] INPUT.vcd OUTPUT.cir [TESTBENCH]\n"
    "\n"
    "Reads the VCD trace INPUT.vcd (- for standard input) and writes OUTPUT.cir,\n"
    "a SPICE subcircuit 'atmegadriver' with one source per traced pin (wires\n"
    "named d0id_... d15id_..., or the signals named by --pin) and a power-sense\n"
    "source driven by app_stateid (or --state). A third argument, whatever its\n"
    "text, wraps the subcircuit in a transient test bench.\n";

// Opens with a line break of its own, since the last option's text ends its line but leaves no
// blank one.
constexpr std::string_view kConverterEnd =
    "\n"
    "Numbers take SPICE suffixes (f p n u m k meg g t) and a unit: 10n = 10ns = 1e-8.\n"
    "\n"
    "Exit status: 0 done, 1 a file could not be opened, read or written,\n"
    "2 wrong command line.\n";

constexpr std::string_view kCheckerIntro =
    "usage: tracedrive-check [OPTION...] INPUT.vcd RESULT.raw\n"
    "\n"
    "Reads the VCD trace INPUT.vcd (- for standard input) as tracedrive does and\n"
    "the result RESULT.raw of a transient analysis of its test bench or board\n"
    "(a raw file of ngspice or Xyce, binary or ASCII, LTspice's binary raw file,\n"
    "or the table gnucap -b printed), and reports whether every pin's node\n"
    "followed the trace:\n"
    "each change's delay until the node crosses the new level's threshold, the\n"
    "changes it missed and its glitches.\n"
    "RESULT may also be OUT.slices, the manifest of tracedrive --split: each\n"
    "slice's raw file is read for its share of the trace, as one run.\n";

constexpr std::string_view kCheckerEnd =
    "\n"
    "Numbers take SPICE suffixes (f p n u m k meg g t) and a unit: 10n = 10ns = 1e-8.\n"
    "\n"
    "Exit status: 0 every pin followed the trace, 1 a pin did not, 2 trouble:\n"
    "a wrong command line, or a file that is bad or could not be read or written.\n";

// The column where an option's help text begins, and the widest synopsis
// that leaves two blanks before it.
constexpr std::size_t kHelpColumn = 21;
// The ignored options are filled to stay below this width, so a joined line has at most 79
// characters.
constexpr std::size_t kHelpLine = 80;

// One option's lines of --help: its synopsis, then its text, each line of
// the text after the first indented to the help column.
void appendHelpLines(std::string& out, std::string_view synopsis, std::string_view text) {
  std::string line = "  " + std::string(synopsis);
  // "--form=pwl|xspice" makes a line of 19 characters, and 19 + 2 just fits 21, so two blanks are
  // added. "--bench=ngspice|gnucap" makes 24, which is past the column: its text follows after two
  // blanks and starts further right than the others.
  line += line.size() + 2 <= kHelpColumn ? std::string(kHelpColumn - line.size(), ' ') : "  ";
  out += line;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('\n', start);
    // On the last line `end` is npos, and the difference is then a huge count that substr cuts
    // down to what is left of the text.
    out += text.substr(start, end - start);
    out += '\n';
    if (end == std::string_view::npos) return;
    out += std::string(kHelpColumn, ' ');
    start = end + 1;
  }
}

// tracedrive's netlist options in tracedrive-check's --help: their
// synopses only, filled into lines.
void appendIgnoredOptions(std::string& out) {
  out += ignoredGroupTitle();
  out += " (they shape the netlist only):\n";
  std::string line;
  for (const OptionEntry& e : kEntries) {
    if (e.use != OptionUse::kConverter) continue;
    const std::string synopsis = optionSynopsis(e);
    // The 2 stands for the blanks put before each synopsis. The test for an empty line keeps a
    // very long synopsis from pushing out a blank line first.
    if (!line.empty() && line.size() + 2 + synopsis.size() >= kHelpLine) {
      out += line + "\n";
      line.clear();
    }
    line += "  " + synopsis;
  }
  // Writes the line still being filled when the table ends; the loop itself only writes a line
  // once the next synopsis doesn't fit.
  out += line + "\n";
}

std::string buildHelp(Program program) {
  const bool checker = program == Program::kChecker;
  std::string out(checker ? kCheckerIntro : kConverterIntro);
  out += '\n';
  // This list sets the order of the groups in --help. A new OptionGroup has to be added here as
  // well as in groupTitle, or its options would work without being shown.
  for (OptionGroup group : {G::kForm, G::kSlices, G::kSplit, G::kElectrical, G::kSignals, G::kLetGo,
                            G::kIbis, G::kWarnings, G::kResult, G::kGeneral}) {
    // The general group comes last and without a title, so the checker's ignored options and the
    // blank line have to go in just before it.
    if (group == G::kGeneral) {
      if (checker) appendIgnoredOptions(out);
      out += '\n';
    }
    // The title is written at the first option listed, so a group with none for this program
    // leaves no bare heading: the checker's help shows no "Split runs", and tracedrive's shows no
    // "The result".
    bool titled = group == G::kGeneral;
    for (const OptionEntry& e : kEntries) {
      if (e.group != group || !listedBy(e, program)) continue;
      if (!titled) {
        out += groupTitle(group);
        out += ":\n";
        titled = true;
      }
      appendHelpLines(out, optionSynopsis(e),
                      checker && !e.checkHelp.empty() ? e.checkHelp : e.help);
    }
  }
  out += checker ? kCheckerEnd : kConverterEnd;
  return out;
}

// The pin numbers the command line allows, as an error says them.
std::string pinRange(const Options& options, const OptionsGiven& given) {
  // With --pins=8 this reads "0 to 7 (--pins=8)". Without --pins, the text below gives the default
  // range and says how it would change.
  if (given.pinCountGiven) {
    return "0 to " + std::to_string(options.pinCount - 1) +
           " (--pins=" + std::to_string(options.pinCount) + ")";
  }
  return "0 to " + std::to_string(kDefaultPins - 1) + " (to P - 1 with --pins=P)";
}

}  // namespace

// Makes splitPin, which is private to this file, available to the --ibis-pin handler, so that both
// read "N=" by the same rules.
std::optional<std::pair<int, std::string_view>> splitPinValue(std::string_view value) {
  return splitPin(value);
}

void notePin(OptionsGiven& given, std::string_view name, std::string_view value, int pin) {
  // Entries are only ever added. A pin is therefore still checked against the final count when a
  // later option has replaced what it set.
  given.pins.push_back(OptionsGiven::NamedPin{name, std::string(value), pin});
}

// The span looks at a constant table that lasts for the whole run, so callers may keep it and
// pointers into it.
std::span<const OptionEntry> optionEntries() { return kEntries; }

const OptionEntry* findOption(std::string_view name, Program program) {
  for (const OptionEntry& e : kEntries) {
    // Most entries have no alias. The empty test stops an empty `name` from matching the first of
    // them. For "-h" the entry returned is the one named "--help".
    if (e.name != name && (e.alias.empty() || e.alias != name)) continue;
    // "--" and "@FILE" stand in --help only: the grammar reads them itself.
    if (e.name == "--" || e.name.starts_with('@')) return nullptr;
    // Every option of tracedrive is the checker's too, so that one option
    // list drives both programs; the checker's own are its alone.
    if (program == Program::kConverter && e.use == OptionUse::kChecker) return nullptr;
    return &e;
  }
  return nullptr;
}

// Narrower than findOption: the checker accepts --rout, but it is not listed among its options,
// only in the ignored ones that appendIgnoredOptions writes.
bool listedBy(const OptionEntry& entry, Program program) {
  return program == Program::kConverter ? entry.use != OptionUse::kChecker
                                        : entry.use != OptionUse::kConverter;
}

std::string optionSynopsis(const OptionEntry& entry) {
  std::string out;
  if (!entry.alias.empty()) out = std::string(entry.alias) + ", ";
  out += entry.name;
  if (!entry.value.empty()) {
    // The separator shows how the option is documented: "--pin N=NAME" with a blank, "--vdd=V"
    // with '='. An option without a placeholder, such as --strict, ends at its name.
    out += entry.valueAfterBlank ? ' ' : '=';
    out += entry.value;
  }
  return out;
}

std::string_view groupTitle(OptionGroup group) {
  // There is no default case, so a new group stands out as unhandled; the return after the switch
  // covers values outside the enumeration.
  switch (group) {
    case G::kForm:
      return "Netlist form";
    case G::kSlices:
      return "Slices";
    case G::kSplit:
      return "Split runs";
    case G::kElectrical:
      return "Electrical values";
    case G::kSignals:
      return "Signals";
    case G::kLetGo:
      return "Pins that let go";
    case G::kIbis:
      return "Pins driven by the part's IBIS model";
    case G::kWarnings:
      return "Warnings";
    case G::kResult:
      return "The result";
    case G::kGeneral:
      return "";
  }
  return "";
}

std::string_view ignoredGroupTitle() { return "Accepted and ignored"; }

std::string helpText(Program program) { return buildHelp(program); }

std::string formLine(const OptionEntry& entry, const Options& options, const OptionsGiven& given) {
  std::string form(entry.form);
  if (const std::size_t at = form.find("{pins}"); at != std::string::npos) {
    // The 6 is the length of "{pins}" and must change with it. Only the first one is replaced, so
    // a form may hold just one. With --pins=8, the line for --pin reads "--pin takes N=NAME, N
    // from 0 to 7 (--pins=8): 3=led, 3=portb[3]".
    form.replace(at, 6, pinRange(options, given));
  }
  return std::string(entry.name) + " takes " + form + "\n";
}

std::string_view programName(Program program) {
  return program == Program::kConverter ? "tracedrive" : "tracedrive-check";
}

}  // namespace tracedrive
