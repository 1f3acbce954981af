// SPDX-License-Identifier: MIT
/*
 * The IBIS reader.
 *
 * An IBIS file is plain text in sections, each opened by a keyword in
 * brackets at the start of a line and running to the next keyword:
 *
 *   [Component] part_name
 *   [Package]                 R_pkg  typ min max   (likewise L_pkg, C_pkg)
 *   [Pin] signal_name model_name R_pin L_pin C_pin
 *   1     PA0         io_ft      0.1   2nH   1pF    R, L, C optional
 *   [Model Selector] io_ft
 *   io6_ft   a description                          the first is the default
 *   [Model] io6_ft
 *   Model_type I/O  Polarity Non-Inverting  Enable Active-High
 *   C_comp 1.2pF 1pF 1.4pF
 *   [Voltage Range] 3.3 3.0 3.6                     also [Pullup Reference],
 *                                                   [Pulldown Reference], ...
 *   [Pulldown]                                      V-I rows: V  I_typ I_min I_max
 *   -3.3  -30m  -25m  -35m                          (likewise [Pullup],
 *                                                   [GND Clamp], [POWER Clamp])
 *   [Ramp]  dV/dt_r 1.2/0.4n ...  R_load = 50
 *   [Rising Waveform]  R_fixture = 50  V_fixture = 0 ...
 *   0.0n  0.0  0.0  0.0                             V-t rows: t  V_typ V_min V_max
 *   [End]
 *
 * A line's text from the comment character on ('|' unless [Comment Char]
 * names another) is a comment. Keywords and subparameters are matched in
 * any case, with '_' and space alike. A number takes a scale letter (M is
 * mega, m milli) and unit letters; NA in a min or max column means the typ
 * value. Keywords outside this list (the file's header lines aside) are
 * named once and their sections skipped.
 */
#include "ibis/ibis_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

namespace tracedrive::ibis {

namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

// A keyword or subparameter name folded for matching: lower case, '_' as
// space, runs of spaces as one.
std::string fold(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (char c : trim(name)) {
    const char f = (c == '_' || isSpace(c)) ? ' ' : lower(c);
    if (f == ' ' && (out.empty() || out.back() == ' ')) continue;
    out.push_back(f);
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Splits `line` into words at spaces, tabs and (with `equals`) '='.
void splitWords(std::string_view line, std::vector<std::string_view>& words, bool equals) {
  words.clear();
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (isSpace(line[i]) || (equals && line[i] == '='))) ++i;
    const std::size_t start = i;
    while (i < line.size() && !isSpace(line[i]) && !(equals && line[i] == '=')) ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
}

int scaleExponent(char c) {
  switch (c) {
    case 'T':
      return 12;
    case 'G':
      return 9;
    case 'M':
      return 6;
    case 'k':
    case 'K':
      return 3;
    case 'm':
      return -3;
    case 'u':
      return -6;
    case 'n':
      return -9;
    case 'p':
      return -12;
    case 'f':
      return -15;
    default:
      return 0;
  }
}

// "[keyword]" as written, for messages; built by appending, as GCC 12
// warns falsely of an overlapping copy for "[" + std::string(...).
std::string bracketed(std::string_view written) {
  std::string out(1, '[');
  out.append(trim(written));
  out.push_back(']');
  return out;
}

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// True for nothing or a unit IBIS numbers carry: V, A, Ohm, F, H, S, s, W.
bool isUnit(std::string_view rest) {
  static constexpr std::string_view kUnits[] = {"",  "v", "a", "ohm", "ohms",
                                                "f", "h", "s", "sec", "w"};
  std::string folded;
  for (char c : rest) folded.push_back(lower(c));
  return std::ranges::find(kUnits, folded) != std::end(kUnits);
}

// The sections a keyword opens.
enum class Section {
  kNone,     // header text, or a keyword whose lines carry nothing read here
  kSkipped,  // an unknown keyword's lines
  kPackage,
  kPin,
  kSelector,
  kModel,
  kTable,  // a V-I table of the current model
  kRamp,
  kWaveform,
  kEnd,
};

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  ReadOutcome run() {
    std::size_t at = 0;
    while (at <= text_.size() && section_ != Section::kEnd) {
      std::size_t end = text_.find('\n', at);
      if (end == std::string_view::npos) end = text_.size();
      ++line_;
      readLine(text_.substr(at, end - at));
      if (!outcome_.error.empty()) break;
      at = end + 1;
    }
    finishTable();
    if (!outcome_.error.empty()) outcome_.file = File{};
    return std::move(outcome_);
  }

 private:
  File& file() { return outcome_.file; }

  void fail(const std::string& message) {
    std::string text = "line " + std::to_string(line_) + ": " + message;
    if (model_ != nullptr) {
      if (model_->fault.empty()) model_->fault = std::move(text);
    } else if (outcome_.error.empty()) {
      outcome_.error = std::move(text);
    }
  }

  void readLine(std::string_view raw) {
    std::string_view line = raw;
    const std::size_t comment = line.find(commentChar_);
    if (comment != std::string_view::npos) line = line.substr(0, comment);
    line = trim(line);
    if (line.empty()) return;
    if (line.front() == '[') {
      const std::size_t close = line.find(']');
      if (close != std::string_view::npos) {
        // [Comment Char] names the new character before it is read as one.
        const std::string_view full = trim(raw);
        keyword(fold(line.substr(1, close - 1)), line.substr(1, close - 1),
                trim(line.substr(close + 1)), full);
        return;
      }
    }
    sectionLine(line);
  }

  void keyword(const std::string& name, std::string_view written, std::string_view rest,
               std::string_view full) {
    finishTable();
    if (name == "comment char") {
      const std::string_view after = trim(full.substr(full.find(']') + 1));
      if (after.size() < 6 || !equalsIgnoringCase(after.substr(1, 5), "_char")) {
        fail("bad [Comment Char]: " + std::string(after));
        return;
      }
      commentChar_ = after[0];
      section_ = Section::kNone;
      return;
    }
    static constexpr std::string_view kHeader[] = {"ibis ver",   "file name", "file rev",
                                                   "date",       "source",    "notes",
                                                   "disclaimer", "copyright", "manufacturer"};
    if (std::ranges::find(kHeader, name) != std::end(kHeader)) {
      section_ = Section::kNone;
      return;
    }
    if (name == "end") {
      section_ = Section::kEnd;
      return;
    }
    if (name == "component") {
      model_ = nullptr;
      if (file().component.empty()) file().component.assign(rest);
      section_ = Section::kNone;
      return;
    }
    if (name == "package") {
      model_ = nullptr;
      section_ = Section::kPackage;
      return;
    }
    if (name == "pin") {
      model_ = nullptr;
      section_ = Section::kPin;
      return;
    }
    if (name == "model selector") {
      model_ = nullptr;
      file().selectors.push_back(Selector{std::string(rest), {}});
      section_ = Section::kSelector;
      return;
    }
    if (name == "model") {
      file().models.emplace_back();
      model_ = &file().models.back();
      model_->name.assign(rest);
      model_->line = line_;
      section_ = Section::kModel;
      return;
    }
    if (model_ != nullptr && modelKeyword(name, written, rest)) return;
    // Anything else is left out, named once.
    const std::string shown = bracketed(written);
    if (std::ranges::none_of(file().leftOut,
                             [&](const std::string& s) { return fold(s) == fold(shown); })) {
      file().leftOut.push_back(shown);
    }
    section_ = Section::kSkipped;
  }

  // The keywords that belong to a [Model]; false for any other.
  bool modelKeyword(const std::string& name, std::string_view written, std::string_view rest) {
    static constexpr std::pair<std::string_view, std::optional<Triple> Model::*> kReferences[] = {
        {"voltage range", &Model::voltageRange},
        {"pullup reference", &Model::pullupRef},
        {"pulldown reference", &Model::pulldownRef},
        {"power clamp reference", &Model::powerClampRef},
        {"gnd clamp reference", &Model::gndClampRef},
    };
    for (const auto& [word, field] : kReferences) {
      if (name != word) continue;
      std::vector<std::string_view> words;
      splitWords(rest, words, false);
      std::optional<Triple> t = triple(words, 0);
      if (!t) fail("bad value for [" + std::string(trim(written)) + "]");
      (model_->*field) = t;
      section_ = Section::kModel;
      return true;
    }
    static constexpr std::pair<std::string_view, Table Model::*> kTables[] = {
        {"pullup", &Model::pullup},
        {"pulldown", &Model::pulldown},
        {"power clamp", &Model::powerClamp},
        {"gnd clamp", &Model::gndClamp},
    };
    for (const auto& [word, field] : kTables) {
      if (name != word) continue;
      table_ = &(model_->*field);
      tableName_ = bracketed(written);
      if (!table_->empty()) fail(tableName_ + " given twice");
      *table_ = Table{};
      table_->line = line_;
      section_ = Section::kTable;
      return true;
    }
    if (name == "ramp") {
      model_->ramp.emplace();
      section_ = Section::kRamp;
      return true;
    }
    if (name == "rising waveform" || name == "falling waveform") {
      model_->waveforms.emplace_back();
      model_->waveforms.back().rising = name == "rising waveform";
      model_->waveforms.back().table.line = line_;
      table_ = &model_->waveforms.back().table;
      tableName_ = bracketed(written);
      fixtureMin_.reset();
      fixtureMax_.reset();
      section_ = Section::kWaveform;
      return true;
    }
    return false;
  }

  // A Triple from words[at...]: typ, and min and max where given (NA or
  // missing: typ).
  static std::optional<Triple> triple(const std::vector<std::string_view>& words, std::size_t at) {
    if (words.size() <= at) return std::nullopt;
    std::optional<double> typ = parseNumber(words[at]);
    if (!typ) return std::nullopt;
    Triple t{*typ, *typ, *typ};
    for (std::size_t k = 1; k <= 2 && at + k < words.size(); ++k) {
      if (equalsIgnoringCase(words[at + k], "NA")) continue;
      std::optional<double> v = parseNumber(words[at + k]);
      if (!v) return std::nullopt;
      (k == 1 ? t.min : t.max) = *v;
    }
    return t;
  }

  void sectionLine(std::string_view line) {
    switch (section_) {
      case Section::kNone:
      case Section::kSkipped:
      case Section::kEnd:
        return;
      case Section::kPackage:
        return packageLine(line);
      case Section::kPin:
        return pinLine(line);
      case Section::kSelector:
        return selectorLine(line);
      case Section::kModel:
        return modelLine(line);
      case Section::kTable:
        return tableRow(line);
      case Section::kRamp:
        return rampLine(line);
      case Section::kWaveform:
        return waveformLine(line);
    }
  }

  void packageLine(std::string_view line) {
    splitWords(line, words_, false);
    const std::string name = fold(words_[0]);
    std::optional<Triple>* field = name == "r pkg"   ? &file().rPkg
                                   : name == "l pkg" ? &file().lPkg
                                   : name == "c pkg" ? &file().cPkg
                                                     : nullptr;
    if (field == nullptr) return;
    *field = triple(words_, 1);
    if (!*field) fail("bad value for " + std::string(words_[0]));
  }

  void pinLine(std::string_view line) {
    splitWords(line, words_, false);
    if (words_.size() < 3) {
      fail("a [Pin] row needs a pin, a signal and a model: " + std::string(line));
      return;
    }
    Pin pin{std::string(words_[0]), std::string(words_[1]), std::string(words_[2]), {}, {}, {}};
    std::optional<double>* rlc[] = {&pin.r, &pin.l, &pin.c};
    for (std::size_t k = 0; k < 3 && 3 + k < words_.size(); ++k) {
      if (equalsIgnoringCase(words_[3 + k], "NA")) continue;
      *rlc[k] = parseNumber(words_[3 + k]);
      if (!*rlc[k]) {
        fail("bad value in the [Pin] row of pin " + pin.name + ": " + std::string(words_[3 + k]));
        return;
      }
    }
    file().pins.push_back(std::move(pin));
  }

  void selectorLine(std::string_view line) {
    splitWords(line, words_, false);
    file().selectors.back().models.emplace_back(words_[0]);
  }

  void modelLine(std::string_view line) {
    splitWords(line, words_, true);
    const std::string name = fold(words_[0]);
    const std::string value = words_.size() > 1 ? fold(words_[1]) : std::string();
    if (name == "model type") {
      model_->typeText = words_.size() > 1 ? std::string(words_[1]) : std::string();
      model_->type = modelType(value);
    } else if (name == "polarity") {
      model_->inverting = value == "inverting";
    } else if (name == "enable") {
      model_->enableActiveLow = value == "active-low";
    } else if (name == "c comp" || name.starts_with("c comp ")) {
      std::optional<Triple> t = triple(words_, 1);
      if (!t) {
        fail("bad value for " + std::string(words_[0]));
        return;
      }
      // The parts of C_comp add up to the whole.
      if (name == "c comp" || !model_->cComp) {
        model_->cComp = t;
      } else {
        model_->cComp->typ += t->typ;
        model_->cComp->min += t->min;
        model_->cComp->max += t->max;
      }
    }
  }

  static ModelType modelType(const std::string& v) {
    static constexpr std::pair<std::string_view, ModelType> kTypes[] = {
        {"input", ModelType::kInput},
        {"output", ModelType::kOutput},
        {"i/o", ModelType::kIo},
        {"3-state", ModelType::kThreeState},
        {"open drain", ModelType::kOpenDrain},
        {"open sink", ModelType::kOpenDrain},
        {"i/o open drain", ModelType::kOpenDrain},
        {"i/o open sink", ModelType::kOpenDrain},
        {"open source", ModelType::kOpenSource},
        {"i/o open source", ModelType::kOpenSource},
        {"terminator", ModelType::kTerminator},
    };
    for (const auto& [word, type] : kTypes) {
      if (v == word) return type;
    }
    return ModelType::kOther;
  }

  void tableRow(std::string_view line) {
    splitWords(line, words_, false);
    std::optional<double> x = parseNumber(words_[0]);
    std::optional<Triple> y = triple(words_, 1);
    if (!x || !y) {
      fail("bad row in " + tableName_ + ": " + std::string(line));
      return;
    }
    table_->x.push_back(*x);
    table_->y.push_back(*y);
  }

  // Ends the table being read: refuses it empty or not monotonic; a
  // decreasing one is turned round.
  void finishTable() {
    if (table_ == nullptr) return;
    Table& t = *table_;
    table_ = nullptr;
    const int here = line_;
    line_ = t.line;
    if (t.empty()) {
      fail(tableName_ + " of model " + model_->name + " has no rows");
    } else if (t.x.size() > 1 && t.x.back() < t.x.front()) {
      std::ranges::reverse(t.x);
      std::ranges::reverse(t.y);
    }
    for (std::size_t i = 1; i < t.x.size(); ++i) {
      if (t.x[i] <= t.x[i - 1]) {
        fail(tableName_ + " of model " + model_->name + " is not monotonic in its first column");
        break;
      }
    }
    line_ = here;
    if (section_ == Section::kWaveform) finishWaveform();
  }

  void finishWaveform() {
    Waveform& w = model_->waveforms.back();
    if (fixtureMin_) w.vFixture.min = *fixtureMin_;
    if (fixtureMax_) w.vFixture.max = *fixtureMax_;
  }

  void rampLine(std::string_view line) {
    splitWords(line, words_, true);
    const std::string name = fold(words_[0]);
    Ramp& r = *model_->ramp;
    if (name == "r load") {
      std::optional<double> v = words_.size() > 1 ? parseNumber(words_[1]) : std::nullopt;
      if (!v || *v <= 0) {
        fail("bad value for R_load");
        return;
      }
      r.rLoad = *v;
      return;
    }
    const bool rise = name == "dv/dt r";
    if (!rise && name != "dv/dt f") return;
    Triple volts, time;
    for (std::size_t k = 0; k < 3; ++k) {
      std::string_view word = k + 1 < words_.size() ? words_[k + 1] : std::string_view("NA");
      if (!rampEntry(word, k, volts, time)) {
        fail("bad value for " + std::string(words_[0]) + ": " + std::string(word));
        return;
      }
    }
    (rise ? r.riseVolts : r.fallVolts) = volts;
    (rise ? r.riseTime : r.fallTime) = time;
  }

  // Corner k (typ, min, max) of a dV/dt entry "dV/dt" (NA: typ's) into
  // `volts` and `time`; false for a bad entry.
  static bool rampEntry(std::string_view word, std::size_t k, Triple& volts, Triple& time) {
    double* v = k == 0 ? &volts.typ : k == 1 ? &volts.min : &volts.max;
    double* t = k == 0 ? &time.typ : k == 1 ? &time.min : &time.max;
    if (k > 0 && equalsIgnoringCase(word, "NA")) {
      *v = volts.typ;
      *t = time.typ;
      return true;
    }
    const std::size_t slash = word.find('/');
    if (slash == std::string_view::npos) return false;
    std::optional<double> dv = parseNumber(word.substr(0, slash));
    std::optional<double> dt = parseNumber(word.substr(slash + 1));
    if (!dv || !dt || *dt <= 0) return false;
    *v = std::fabs(*dv);
    *t = *dt;
    return true;
  }

  void waveformLine(std::string_view line) {
    const char c = line.front();
    if (isLetter(c)) return fixtureLine(line);
    tableRow(line);
  }

  void fixtureLine(std::string_view line) {
    splitWords(line, words_, true);
    const std::string name = fold(words_[0]);
    std::optional<double> v = words_.size() > 1 ? parseNumber(words_[1]) : std::nullopt;
    Waveform& w = model_->waveforms.back();
    if (!v && !(words_.size() > 1 && equalsIgnoringCase(words_[1], "NA"))) {
      fail("bad value for " + std::string(words_[0]));
      return;
    }
    if (!v) return;
    if (name == "r fixture") {
      w.rFixture = *v;
    } else if (name == "v fixture") {
      w.vFixture = Triple{*v, *v, *v};
    } else if (name == "v fixture min") {
      fixtureMin_ = *v;
    } else if (name == "v fixture max") {
      fixtureMax_ = *v;
    } else if (name == "c fixture") {
      w.cFixture = *v;
    } else if (name == "l fixture") {
      w.lFixture = *v;
    }
  }

  std::string_view text_;
  ReadOutcome outcome_;
  Section section_ = Section::kNone;
  int line_ = 0;
  char commentChar_ = '|';
  Model* model_ = nullptr;
  Table* table_ = nullptr;
  std::string tableName_;
  std::optional<double> fixtureMin_, fixtureMax_;
  std::vector<std::string_view> words_;
};

}  // namespace

std::optional<double> parseNumber(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::size_t i = 0;
  if (text[0] == '+' || text[0] == '-') ++i;
  if (i >= text.size() || !((text[i] >= '0' && text[i] <= '9') || text[i] == '.')) {
    return std::nullopt;
  }
  const char* begin = text.data() + (text[0] == '+' ? 1 : 0);
  double value = 0.0;
  auto [end, ec] = std::from_chars(begin, text.data() + text.size(), value);
  if (ec != std::errc()) return std::nullopt;
  std::string_view rest(end, static_cast<std::size_t>(text.data() + text.size() - end));
  if (!rest.empty()) {
    const int scale = scaleExponent(rest[0]);
    if (scale != 0) {
      // The scale moves the decimal exponent, so that the number is read in
      // one correctly rounded step: 3n is the double nearest 3e-9.
      std::string_view digits(begin, static_cast<std::size_t>(end - begin));
      if (digits.find_first_of("eE") == std::string_view::npos) {
        const std::string scaled = std::string(digits) + "e" + std::to_string(scale);
        std::from_chars(scaled.data(), scaled.data() + scaled.size(), value);
      } else {
        value *= std::pow(10.0, scale);
      }
      rest.remove_prefix(1);
    }
    if (!isUnit(rest)) return std::nullopt;
  }
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

ReadOutcome readIbis(std::string_view text) { return Reader(text).run(); }

namespace {

template <typename T>
const T* findNamed(const std::vector<T>& list, std::string_view name) {
  for (const T& item : list) {
    if (equalsIgnoringCase(item.name, name)) return &item;
  }
  return nullptr;
}

}  // namespace

const Model* File::model(std::string_view name) const { return findNamed(models, name); }

const Selector* File::selector(std::string_view name) const { return findNamed(selectors, name); }

const Pin* File::pin(std::string_view name) const {
  for (const Pin& p : pins) {
    if (equalsIgnoringCase(p.name, name)) return &p;
  }
  for (const Pin& p : pins) {
    if (equalsIgnoringCase(p.signal, name)) return &p;
  }
  return nullptr;
}

}  // namespace tracedrive::ibis
