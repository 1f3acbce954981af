// SPDX-License-Identifier: MIT
/*
 * The --ibis options: the IBIS file, the model every driven pin uses
 * (--ibis-model), the component's pins with their packages (--ibis-pin
 * N=PIN[:MODEL]) and the corner. The file is read before any other file is
 * touched, so that a model or pin it lacks stops the run as a command-line
 * fault would.
 */
#include "app/ibis_options.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "app/run.h"
#include "ibis/ibis_reader.h"
#include "ibis/switching.h"
#include "io/refusal.h"
#include "netlist/ibis_pins.h"

namespace tracedrive {

namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool startsIgnoringCase(std::string_view text, std::string_view start) {
  if (text.size() < start.size()) return false;
  for (std::size_t i = 0; i < start.size(); ++i) {
    if (lower(text[i]) != lower(start[i])) return false;
  }
  return true;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && startsIgnoringCase(a, b);
}

// "a, b, c, …": the names that begin with `asked` where some do, else all,
// at most eight.
std::string nameList(const std::vector<std::string>& names, std::string_view asked) {
  std::vector<std::string> shown;
  for (const std::string& n : names) {
    if (startsIgnoringCase(n, asked)) shown.push_back(n);
  }
  if (shown.empty()) shown = names;
  constexpr std::size_t kMost = 8;
  std::string out;
  for (std::size_t i = 0; i < shown.size() && i < kMost; ++i) {
    if (i > 0) out += ", ";
    out += shown[i];
  }
  if (shown.size() > kMost) out += ", …";
  return out;
}

// The models and selectors of `file`, in file order: selectors first.
std::vector<std::string> modelNames(const ibis::File& file) {
  std::vector<std::string> names;
  for (const ibis::Selector& s : file.selectors) names.push_back(s.name);
  for (const ibis::Model& m : file.models) names.push_back(m.name);
  return names;
}

std::string badValue(std::string_view option, std::string_view value, const std::string& why) {
  std::string out = "Error, bad value for ";
  out.append(option);
  out += ": ";
  out.append(value);
  out += " (";
  out += why;
  out += ")\n";
  return out;
}

// The model that `name` (a [Model], or a [Model Selector] for its first
// entry) stands for in `file`; null, with `why` set, when there is none.
const ibis::Model* resolveModel(const ibis::File& file, std::string_view name, std::string& why) {
  std::string modelName(name);
  if (const ibis::Selector* s = file.selector(name); s != nullptr && !s->models.empty()) {
    modelName = s->models.front();
  }
  const ibis::Model* m = file.model(modelName);
  if (m == nullptr) {
    why = file.models.empty() ? "the file has no [Model]"
                              : "the file has " + nameList(modelNames(file), name);
    return nullptr;
  }
  why = ibis::drivingFault(*m);
  return why.empty() ? m : nullptr;
}

// The model a --ibis-pin names: the pin's own, or MODEL of its selector.
const ibis::Model* pinModel(const ibis::File& file, const ibis::Pin& pin, const std::string& asked,
                            std::string& why) {
  if (equalsIgnoringCase(pin.model, "POWER") || equalsIgnoringCase(pin.model, "GND") ||
      equalsIgnoringCase(pin.model, "NC")) {
    why = "pin " + pin.name + " is " + pin.model + ", which does not drive";
    return nullptr;
  }
  if (asked.empty()) return resolveModel(file, pin.model, why);
  const ibis::Selector* s = file.selector(pin.model);
  const std::vector<std::string> choices = s != nullptr ? s->models : std::vector{pin.model};
  if (std::ranges::none_of(choices,
                           [&](const std::string& c) { return equalsIgnoringCase(c, asked); })) {
    why = "pin " + pin.name + " can use " + nameList(choices, "");
    return nullptr;
  }
  return resolveModel(file, asked, why);
}

// The index of model `m` in `drive`, adding it (at the corner) when new;
// nothing, with `why` set, when its switching cannot be made.
std::optional<std::size_t> useModel(IbisDrive& drive, const ibis::Model& m, std::string& why) {
  for (std::size_t k = 0; k < drive.models.size(); ++k) {
    if (drive.models[k].name == m.name) return k;
  }
  IbisModelUse use;
  use.name = m.name;
  use.typeText = m.typeText;
  use.buffer = ibis::bufferOf(m, drive.corner);
  std::optional<ibis::Switching> s = ibis::switchingOf(m, use.buffer, drive.corner, why);
  if (!s) return std::nullopt;
  use.switching = std::move(*s);
  drive.models.push_back(std::move(use));
  return drive.models.size() - 1;
}

double packageValue(const std::optional<double>& pin, const std::optional<ibis::Triple>& package,
                    ibis::Corner corner) {
  if (pin) return *pin;
  return package ? package->at(corner) : 0.0;
}

// The pins of the drive from the request; "" or the error line.
std::string resolvePins(const Options& options, const ibis::File& file, IbisDrive& drive) {
  const IbisRequest& r = options.ibis;
  for (const IbisPinRequest& p : r.pins) {
    const ibis::Pin* pin = file.pin(p.ibisPin);
    std::string why;
    if (pin == nullptr) {
      std::vector<std::string> names;
      for (const ibis::Pin& q : file.pins) names.push_back(q.name);
      why =
          file.pins.empty() ? "the file has no [Pin]" : "the file has pins " + nameList(names, "");
      return badValue("--ibis-pin", p.given, why);
    }
    const ibis::Model* m = pinModel(file, *pin, p.model, why);
    std::optional<std::size_t> k = m != nullptr ? useModel(drive, *m, why) : std::nullopt;
    if (!k) return badValue("--ibis-pin", p.given, why);
    IbisPinUse use;
    use.pin = p.pin;
    use.model = *k;
    use.ibisPin = pin->name;
    use.signal = pin->signal;
    use.r = packageValue(pin->r, file.rPkg, drive.corner);
    use.l = packageValue(pin->l, file.lPkg, drive.corner);
    use.c = packageValue(pin->c, file.cPkg, drive.corner);
    drive.pins.push_back(std::move(use));
  }
  if (r.model.empty()) return "";
  std::string why;
  const ibis::Model* m = resolveModel(file, r.model, why);
  std::optional<std::size_t> k = m != nullptr ? useModel(drive, *m, why) : std::nullopt;
  if (!k) return badValue("--ibis-model", r.model, why);
  for (int p = 0; p < options.pinCount; ++p) {
    if (drive.find(p) != nullptr) continue;
    IbisPinUse use;
    use.pin = p;
    use.model = *k;
    drive.pins.push_back(std::move(use));
  }
  std::ranges::sort(drive.pins, {}, &IbisPinUse::pin);
  return "";
}

// Reads the file at `path` whole into `text`; false when it cannot be
// opened or read (a folder opens but cannot be read).
bool readWhole(const std::string& path, std::string& text) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  char buffer[1 << 16];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  const bool ok = std::ferror(file) == 0;
  std::fclose(file);
  return ok;
}

}  // namespace

bool applyIbisOption(std::string_view name, std::string_view value, Options& options,
                     OptionsGiven& given) {
  IbisRequest& r = options.ibis;
  if (name == "--ibis") {
    if (value.empty()) return false;
    r.path.assign(value);
    return true;
  }
  if (name == "--ibis-model") {
    if (value.empty()) return false;
    r.model.assign(value);
    return true;
  }
  if (name == "--ibis-corner") {
    static constexpr std::pair<std::string_view, ibis::Corner> kCorners[] = {
        {"typ", ibis::Corner::kTyp}, {"min", ibis::Corner::kMin}, {"max", ibis::Corner::kMax}};
    for (const auto& [word, corner] : kCorners) {
      if (value == word) {
        r.corner = corner;
        r.cornerGiven = true;
        return true;
      }
    }
    return false;
  }
  // --ibis-pin N=PIN[:MODEL]
  std::optional<std::pair<int, std::string_view>> split = splitPinValue(value);
  if (!split || split->second.empty()) return false;
  const std::string_view rest = split->second;
  const std::size_t colon = rest.find(':');
  IbisPinRequest p;
  p.pin = split->first;
  p.ibisPin.assign(rest.substr(0, colon));
  if (colon != std::string_view::npos) p.model.assign(rest.substr(colon + 1));
  p.given.assign(value);
  if (p.ibisPin.empty() || (colon != std::string_view::npos && p.model.empty())) return false;
  notePin(given, name, value, p.pin);
  // A pin named twice takes the later value.
  std::erase_if(r.pins, [&](const IbisPinRequest& q) { return q.pin == p.pin; });
  auto at = std::ranges::find_if(r.pins, [&](const IbisPinRequest& q) { return q.pin > p.pin; });
  r.pins.insert(at, std::move(p));
  return true;
}

std::string ibisOptionsFault(const Options& options) {
  const IbisRequest& r = options.ibis;
  if (r.path.empty()) {
    if (!r.model.empty()) return "Error, option --ibis-model needs --ibis\n";
    if (!r.pins.empty()) return "Error, option --ibis-pin needs --ibis\n";
    if (r.cornerGiven) return "Error, option --ibis-corner needs --ibis\n";
    return "";
  }
  if (r.model.empty() && r.pins.empty())
    return "Error, option --ibis needs --ibis-model or --ibis-pin\n";
  if (options.driver.bench == Bench::kGnucap) {
    return "Error, bad value for --bench: gnucap (it cannot drive IBIS pins; use ngspice)\n";
  }
  return "";
}

int loadIbis(Options& options, TextSink& console) {
  const IbisRequest& r = options.ibis;
  if (r.path.empty()) return kExitOk;
  std::string content;
  if (!readWhole(r.path, content)) {
    putCannot(console, "read IBIS file", r.path);
    return kExitFailed;
  }
  ibis::ReadOutcome read = ibis::readIbis(content);
  if (!read.error.empty()) {
    console.put("Error, bad IBIS file ");
    console.put(r.path);
    console.put(": ");
    console.put(read.error);
    console.put('\n');
    return kExitUsage;
  }
  auto drive = std::make_shared<IbisDrive>();
  drive->path = r.path;
  drive->component = read.file.component;
  drive->corner = r.corner;
  if (std::string fault = resolvePins(options, read.file, *drive); !fault.empty()) {
    console.put(fault);
    return kExitUsage;
  }
  if (!read.file.leftOut.empty()) {
    console.put("WARNING, IBIS file ");
    console.put(r.path);
    console.put(" has keywords that tracedrive leaves out: ");
    for (std::size_t i = 0; i < read.file.leftOut.size(); ++i) {
      if (i > 0) console.put(", ");
      console.put(read.file.leftOut[i]);
    }
    console.put('\n');
  }
  options.driver.ibis = std::move(drive);
  return kExitOk;
}

}  // namespace tracedrive
