// SPDX-License-Identifier: MIT
// Differential check of the reader against a second, deliberately plain
// reading of the same rules.
//
// The reference below splits the whole file into words first and then walks
// them, and keeps the channels in plain vectors. It binds by pattern and,
// for every other input, some channels by names taken from the input's own
// declarations (tests/declared_names.h), with scopes and bit selects, as
// --pin and --state name them. It shares no code with the streaming reader. Both are run over a few hundred seeded random mutations
// of small traces (deleted runs, inserted keywords, duplicated and swapped
// lines, cut files), and what they read must be the same: the console text
// byte for byte, the time, each channel's code and every sample.
//
// The writer is not restated here (its expectations are the golden files
// and its own tests); on every mutant its netlists must keep the promises
// of tests/netlist_check.h.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/run.h"
#include "capture/channel_binder.h"
#include "capture/vcd_reader.h"
#include "io/byte_source.h"
#include "io/text_sink.h"
#include "netlist/driver_writer.h"
#include "tests/declared_names.h"
#include "tests/netlist_check.h"
#include "tests/test_support.h"

namespace tracedrive::testing {
namespace {

// The channels of a run with the default pin count.
constexpr ChannelLayout kLayout{};

// --- The reference ----------------------------------------------------------

std::string strf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string strf(const char* fmt, ...) {
  std::va_list args;
  va_start(args, fmt);
  std::va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(nullptr, 0, fmt, args);
  va_end(args);
  std::string text(static_cast<std::size_t>(n) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), fmt, again);
  va_end(again);
  text.resize(static_cast<std::size_t>(n));
  return text;
}

struct RefSample {
  double time;
  std::int32_t value;
};

struct RefChannels {
  std::array<std::string, 17> code;  // empty: unbound
  std::array<std::vector<RefSample>, 17> samples;
  // Channels named on the command line's behalf, and where a binding by
  // name selects one bit: its place from the right, and the bit last taken.
  std::array<const SignalName*, 17> named{};
  std::array<std::optional<std::uint64_t>, 17> place;
  std::array<int, 17> lastBit{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  // The declared size of what a channel bound by name takes whole (1 for one bit).
  std::array<long long, 17> width{};
};

// The declared size as a whole decimal number, maybe negative; 1 otherwise.
long long refWidth(const std::string& size) {
  if (size.empty() || !((size[0] >= '0' && size[0] <= '9') || size[0] == '-')) return 1;
  try {
    std::size_t used = 0;
    const long long v = std::stoll(size, &used);
    return used == size.size() ? v : 1;
  } catch (const std::exception&) {
    return 1;
  }
}

std::string patternOf(int c) { return c == 16 ? "app_stateid" : strf("d%did_", c); }

// A wire declaration: 17 compare lines, and a binding for each pattern that
// begins the name (never to an empty code) of a channel not named.
void refBind(RefChannels& ch, const std::string& name, const std::string& code,
             std::string& console) {
  for (int c = 0; c < 17; ++c) {
    std::string pinName = patternOf(c);
    // Built by pieces rather than "%s", since names may hold NUL bytes.
    console += "VAR compare [" + name + "] to [" + pinName + "], key=[" + code + "]\n";
    if (!code.empty() && ch.named[static_cast<std::size_t>(c)] == nullptr &&
        name.compare(0, pinName.size(), pinName) == 0) {
      console += "MATCH!!!, key = " + code + "\n";
      ch.code[static_cast<std::size_t>(c)] = code;
    }
  }
}

// A decimal integer, maybe negative, that is the whole of `text`.
std::optional<long long> refInteger(const std::string& text) {
  const bool negative = !text.empty() && text[0] == '-';
  std::size_t i = negative ? 1 : 0;
  if (i == text.size()) return std::nullopt;
  long long v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    const int d = text[i] - '0';
    if (v > (std::numeric_limits<long long>::max() - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return negative ? -v : v;
}

// The place from the right of bit k in a vector declared with `size` bits
// and `range` ("[7:0]", "[0:7]", "[3]", or none): the range when it reads
// as one, else size-1 down to 0; nothing outside them or past 2^24 digits.
std::optional<std::uint64_t> refPlace(const std::string& size, const std::string& range,
                                      unsigned k) {
  std::optional<long long> left, right;
  if (range.size() >= 3 && range.front() == '[' && range.back() == ']') {
    const std::string inner = range.substr(1, range.size() - 2);
    const std::size_t colon = inner.find(':');
    left = refInteger(inner.substr(0, colon));
    right = colon == std::string::npos ? left : refInteger(inner.substr(colon + 1));
  }
  if (!left || !right) {
    const std::optional<long long> bits = refInteger(size);
    if (!bits || *bits < 1) return std::nullopt;
    left = *bits - 1;
    right = 0;
  }
  const long long hi = std::max(*left, *right), lo = std::min(*left, *right);
  const auto bit = static_cast<long long>(k);
  if (bit < lo || bit > hi) return std::nullopt;
  const auto place = static_cast<std::uint64_t>(*left >= *right ? bit - lo : hi - bit);
  if (place >= (1u << 24)) return std::nullopt;
  return place;
}

// The dot-separated parts of `text`.
void refParts(const std::string& text, std::vector<std::string>& parts) {
  std::size_t from = 0;
  for (std::size_t dot; (dot = text.find('.', from)) != std::string::npos; from = dot + 1) {
    parts.push_back(text.substr(from, dot - from));
  }
  parts.push_back(text.substr(from));
}

// A declaration of any type and the named channels: every one whose name
// is the declaration's last part, inside the scopes it names just above,
// with any bit select within the vector, is bound to its code (never an
// empty one), with a MAP line.
void refDeclareNamed(RefChannels& ch, const std::vector<std::string>& scopes,
                     const std::vector<std::string>& fields, std::string& console) {
  const std::string& code = fields[2];
  if (code.empty()) return;
  std::string reference = fields[3];
  // A range joined to the name counts before one written as its own word.
  std::string range = fields.size() > 4 && fields[4].starts_with('[') && fields[4].size() <= 64
                          ? fields[4]
                          : std::string();
  if (const std::size_t open = reference.find('['); open != std::string::npos) {
    range = reference.substr(open);
    reference.resize(open);
  }
  const std::string size = fields[1].size() <= 64 ? fields[1] : std::string();
  std::vector<std::string> parts;
  for (const std::string& scope : scopes) refParts(scope, parts);
  refParts(reference, parts);
  for (std::size_t c = 0; c < 17; ++c) {
    const SignalName* want = ch.named[c];
    if (want == nullptr || parts.size() < want->scopes.size() + 1 || parts.back() != want->name) {
      continue;
    }
    if (!std::equal(want->scopes.begin(), want->scopes.end(),
                    parts.end() - 1 - static_cast<std::ptrdiff_t>(want->scopes.size()))) {
      continue;
    }
    std::optional<std::uint64_t> place;
    if (want->bit) {
      place = refPlace(size, range, *want->bit);
      if (!place) continue;
    }
    console += (c == 16 ? std::string("MAP state") : strf("MAP pin %zu", c)) + " = " + want->given +
               ", key = " + code + "\n";
    ch.code[c] = code;
    ch.place[c] = place;
    ch.width[c] = place ? 1 : refWidth(size);
  }
}

// A change: recorded on every channel whose code is exactly the identifier;
// `digits` are a vector's digits (empty for a scalar). A channel bound to
// one bit takes that digit (0 for x, z or a digit left out) only when it
// differs from the bit it took last.
void refRecord(RefChannels& ch, const std::string& id, std::int32_t value, double time,
               std::string& console, const std::string& digits = {}) {
  for (std::size_t c = 0; c < 17; ++c) {
    const std::string& code = ch.code[c];
    if (code.empty() || code != id) continue;
    std::int32_t taken = value;
    if (const std::optional<std::uint64_t>& place = ch.place[c]) {
      int bit = 0;
      if (digits.empty()) {
        bit = *place == 0 ? value : 0;
      } else if (*place < digits.size()) {
        bit = digits[digits.size() - 1 - *place] == '1';
      }
      if (bit == ch.lastBit[c]) continue;
      ch.lastBit[c] = bit;
      taken = bit;
    }
    ch.samples[c].push_back({time, taken});
    console += strf("\nD%zu ****>>> at Time=%f val=%d\n", c, time, taken);
  }
}

bool isWhite(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::vector<std::string> splitWords(const std::string& text) {
  std::vector<std::string> words;
  std::string current;
  for (char c : text) {
    if (isWhite(c)) {
      if (!current.empty()) words.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) words.push_back(current);
  return words;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Value of a run of decimal digits, or false when the number it shows is
// above the one `limit` shows. Compared as text, so that no digit count is
// too long.
bool digitsValue(std::string digits, const std::string& limit, std::uint64_t& value) {
  value = 0;
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
  if (digits.size() > limit.size() || (digits.size() == limit.size() && digits > limit)) {
    return false;
  }
  if (!digits.empty()) value = std::stoull(digits);
  return true;
}

struct RefReading {
  RefChannels channels;
  std::string console;
  double curTime = 0.0;
};

RefReading refRead(const std::string& text, const std::vector<ChannelName>& names = {}) {
  RefReading r;
  for (const ChannelName& n : names)
    r.channels.named[static_cast<std::size_t>(n.channel)] = &n.signal;
  std::vector<std::string> scopes;
  bool warnedTooLong = false;
  // A UTF-8 byte order mark before the first word is no part of it.
  const std::string_view bom = "\xef\xbb\xbf";
  const std::vector<std::string> words =
      splitWords(text.starts_with(bom) ? text.substr(bom.size()) : text);
  double number = 1.0;    // timescale number
  double divisor = 1e12;  // 10^k of the timescale unit; picoseconds by default
  std::size_t i = 0;
  const std::size_t n = words.size();
  while (i < n) {
    const std::string& w = words[i++];
    if (w == "$timescale") {
      // Its words up to $end or the next keyword, joined: a number and a unit.
      std::string joined;
      while (i < n && words[i][0] != '$') joined += words[i++];
      if (i < n && words[i] == "$end") ++i;
      // Only the first 1024 bytes are kept and shown; a longer text is no
      // known timescale, whatever it starts with.
      const bool cut = joined.size() > 1024;
      if (cut) joined.resize(1024);
      std::size_t d = 0;
      while (d < joined.size() && isDigit(joined[d])) ++d;
      std::uint64_t value = 0;
      // A number too large for a signed 32-bit field shows as 0.
      if (!digitsValue(joined.substr(0, d), "2147483647", value)) value = 0;
      std::string unit = joined.substr(d);
      r.console += strf("TIMESCALE == %d [", static_cast<int>(value)) + unit + "]\n";
      const char* units[] = {"s", "ms", "us", "ns", "ps", "fs"};
      const double divisors[] = {1e0, 1e3, 1e6, 1e9, 1e12, 1e15};
      bool known = false;
      for (int u = 0; u < 6; ++u) {
        if (value >= 1 && !cut && unit == units[u]) {
          number = static_cast<double>(value);
          divisor = divisors[u];
          known = true;
        }
      }
      if (!known) {
        r.console += "WARNING, unknown timescale unit, time stamps read as picoseconds\n";
        number = 1.0;
        divisor = 1e12;
      }
    } else if (w == "$var") {
      // Type, size, code, name; up to $end, or up to a keyword that starts
      // the next declaration or scope when $end is missing.
      std::vector<std::string> fields;
      while (i < n) {
        const std::string& v = words[i];
        if (v == "$end") {
          ++i;
          break;
        }
        if (v == "$var" || v == "$scope" || v == "$upscope" || v == "$enddefinitions") break;
        fields.push_back(v);
        ++i;
      }
      fields.resize(std::max<std::size_t>(fields.size(), 4));
      // A code or name longer than 4096 bytes leaves the declaration unbound.
      if (fields[2].size() > 4096 || fields[3].size() > 4096) {
        if (!warnedTooLong) {
          r.console +=
              "WARNING, declarations whose code or name is longer than 4096 bytes are "
              "left unbound\n";
          warnedTooLong = true;
        }
        continue;
      }
      if (fields[0] == "wire") refBind(r.channels, fields[3], fields[2], r.console);
      refDeclareNamed(r.channels, scopes, fields, r.console);
    } else if (w == "$scope") {
      // Its words up to $end, whatever they are; the second is the name,
      // and a name too long to keep stands for one that matches nothing.
      std::vector<std::string> fields;
      while (i < n && words[i] != "$end") fields.push_back(words[i++]);
      if (i < n) {
        ++i;
        scopes.push_back(fields.size() >= 2 && fields[1].size() <= 4096 ? fields[1] : "");
      }
    } else if (w == "$upscope") {
      if (!scopes.empty()) scopes.pop_back();
      while (i < n && words[i] != "$end") ++i;
      if (i < n) ++i;
    } else if (w == "$end" || w == "$dumpvars" || w == "$dumpall" || w == "$dumpon" ||
               w == "$dumpoff") {
      // Passed over; the changes inside dump sections count as any others.
    } else if (w[0] == '$') {
      // Any other keyword is skipped with its words up to its $end.
      while (i < n && words[i] != "$end") ++i;
      if (i < n) ++i;
    } else if (w[0] == '#') {
      std::size_t d = 1;
      while (d < w.size() && isDigit(w[d])) ++d;
      std::uint64_t stamp = 0;
      if (d > 1 && digitsValue(w.substr(1, d - 1), "18446744073709551615", stamp)) {
        r.curTime = static_cast<double>(stamp) * number / divisor;
      }
    } else if (std::string_view("01hHlL").find(w[0]) != std::string_view::npos) {
      // H and h are weak 1s, L and l weak 0s.
      const bool high = w[0] == '1' || w[0] == 'h' || w[0] == 'H';
      refRecord(r.channels, w.substr(1), high ? 1 : 0, r.curTime, r.console);
    } else if (w[0] == 'b' || w[0] == 'B') {
      std::uint64_t value = 0;
      for (std::size_t k = 1; k < w.size(); ++k) {
        const bool high = w[k] == '1' || w[k] == 'h' || w[k] == 'H';
        value = (value * 2 + (high ? 1 : 0)) % (1ull << 32);
      }
      if (i < n) {
        const std::string& id = words[i++];
        refRecord(r.channels, id, static_cast<std::int32_t>(static_cast<std::uint32_t>(value)),
                  r.curTime, r.console, w.size() > 1 ? w.substr(1) : std::string("0"));
      }
    } else if (w[0] == 'r' || w[0] == 'R') {
      ++i;  // the real value's identifier
    }
    // Anything else (x and z scalars among them) records nothing.
  }
  for (std::size_t c = 0; c < 17; ++c) {
    if (r.channels.named[c] == nullptr || !r.channels.code[c].empty()) continue;
    r.console += (c == 16 ? std::string("WARNING, state") : strf("WARNING, pin %zu", c)) + " = " +
                 r.channels.named[c]->given + " matched no variable\n";
  }
  for (std::size_t c = 0; c < 16; ++c) {
    if (r.channels.named[c] == nullptr || r.channels.code[c].empty()) continue;
    if (r.channels.width[c] <= 1) continue;
    r.console += strf("WARNING, pin %zu = ", c) + r.channels.named[c]->given +
                 strf(" is %lld bits wide: the pin plays its number times the output high level\n",
                      r.channels.width[c]);
  }
  return r;
}

// --- The converter, in process ------------------------------------------------

struct Outputs {
  std::string readConsole;
  double curTime = 0.0;
  RefChannels channels;
};

// Reads `source` with the converter's reader, and writes both netlists from
// what it read, which must keep the netlist's promises.
Outputs convert(ByteSource& source, std::size_t blockSize, const std::vector<ChannelName>& names,
                const std::string& label) {
  Outputs o;
  Recording recording;
  ChannelBinder binder{recording};
  binder.nameChannels(names);
  StringSink console;
  ReadResult result = VcdReader(binder, console, blockSize).read(source);
  EXPECT_TRUE(result.ok);
  o.readConsole = console.text();
  o.curTime = result.curTime;
  for (int c = 0; c < kLayout.count(); ++c) {
    const auto k = static_cast<std::size_t>(c);
    o.channels.code[k] = binder.code(c);
    for (const Sample& sample : recording.samples(c))
      o.channels.samples[k].push_back({sample.time, sample.value});
  }
  StringSink writeConsole;
  StringSink netlist;
  DriverSettings settings;
  writeDriver(netlist, recording, settings, writeConsole);
  EXPECT_EQ(netlistFault(netlist.text(), recording, false), "") << label;
  StringSink benchConsole;
  StringSink bench;
  settings.testBench = true;
  writeDriver(bench, recording, settings, benchConsole);
  EXPECT_EQ(netlistFault(bench.text(), recording, true), "") << label;
  EXPECT_EQ(benchConsole.text(), writeConsole.text()) << label;
  return o;
}

Outputs reference(const std::string& text, const std::vector<ChannelName>& names) {
  Outputs o;
  RefReading r = refRead(text, names);
  o.readConsole = r.console;
  o.curTime = r.curTime;
  o.channels = r.channels;
  return o;
}

// Printable form of a text for failure messages.
std::string shown(const std::string& s, std::size_t limit = 4000) {
  std::string out;
  for (char c : s.substr(0, limit)) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '\n') {
      out += "\\n\n";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (u >= 0x20 && u < 0x7f) {
      out += c;
    } else {
      out += strf("\\x%02x", u);
    }
  }
  if (s.size() > limit) out += "...";
  return out;
}

// Where two texts part, with some context.
std::string firstDifference(const std::string& converter, const std::string& ref) {
  std::size_t at = 0;
  while (at < converter.size() && at < ref.size() && converter[at] == ref[at]) ++at;
  std::size_t from = converter.rfind('\n', at == 0 ? 0 : at - 1);
  from = from == std::string::npos ? 0 : from + 1;
  return strf("at byte %zu\n  converter: ", at) + shown(converter.substr(from, at - from + 120)) +
         "\n  reference: " + shown(ref.substr(from, at - from + 120));
}

void expectSame(const Outputs& got, const Outputs& want, const std::string& input,
                const std::string& label) {
  auto check = [&](const std::string& what, const std::string& a, const std::string& b) {
    EXPECT_TRUE(a == b) << label << ": " << what << " differs " << firstDifference(a, b)
                        << "\n--- input ---\n"
                        << shown(input);
  };
  check("reading console", got.readConsole, want.readConsole);
  EXPECT_EQ(got.curTime, want.curTime) << label << "\n--- input ---\n" << shown(input);
  for (std::size_t c = 0; c < 17; ++c) {
    EXPECT_EQ(got.channels.code[c], want.channels.code[c]) << label << ": channel " << c;
    const auto& a = got.channels.samples[c];
    const auto& b = want.channels.samples[c];
    ASSERT_EQ(a.size(), b.size()) << label << ": channel " << c << "\n--- input ---\n"
                                  << shown(input);
    for (std::size_t i = 0; i < a.size(); ++i) {
      EXPECT_TRUE(a[i].time == b[i].time && a[i].value == b[i].value)
          << label << ": channel " << c << " sample " << i << ": (" << a[i].time << ", "
          << a[i].value << ") against (" << b[i].time << ", " << b[i].value << ")";
    }
  }
}

// --- Base traces and mutations -------------------------------------------------

// SystemC 2.3.4's layout: five-letter codes, a bit range after the name, the
// processor state, close, equal and backward times.
const char* const kSystemC =
    "$timescale\n     1 ps\n$end\n\n"
    "$scope module SystemC $end\n"
    "$var wire    1  aaaaa  d0id_q       $end\n"
    "$var wire    1  aaaab  d1id_q       $end\n"
    "$var wire    1  aaaac  clk          $end\n"
    "$var wire    8  aaaad  d15id_bus [7:0]  $end\n"
    "$var wire   32  aaaae  app_stateid [31:0]  $end\n"
    "$upscope $end\n$enddefinitions  $end\n\n"
    "$comment\nAll initial values are dumped below at time 0 sec = 0 timescale units.\n$end\n\n"
    "$dumpvars\n0aaaaa\n0aaaab\n1aaaac\nb0 aaaad\nb0 aaaae\n$end\n\n"
    "#100\n1aaaaa\nb1 aaaae\n"
    "#5000\n0aaaaa\n1aaaab\nb10 aaaae\nb11111111 aaaad\n"
    "#5000\n1aaaaa\n"
    "#9000\n0aaaab\nb1 aaaae\n"
    "#20000000\n0aaaaa\nb10100 aaaae\n"
    "#15000000\n1aaaaa\nb11 aaaad\n"
    "#20000000\n0aaaab\n";

// Verilator's layout: indented, with the codes #, $ and 0.
const char* const kVerilator =
    "$version Generated by VerilatedVcd $end\n"
    "$date Mon Jan  1 00:00:00 2024\n $end\n"
    "$timescale 1ns $end\n\n"
    " $scope module TOP $end\n"
    "  $var wire  1 # d0id_q $end\n"
    "  $var wire  1 $ d1id_q $end\n"
    "  $var wire  1 0 d2id_q $end\n"
    "  $var wire  4 % app_stateid [3:0] $end\n"
    "  $var wire  1 & clk $end\n"
    " $upscope $end\n"
    " $enddefinitions $end\n\n\n"
    "#0\n0#\n1$\n00\nb0000 %\n0&\n"
    "#10\n1#\n1&\n"
    "#15\n0#\n10\nb0010 %\n"
    "#15\n1#\n"
    "#1000\n0$\nb0001 %\n0&\n"
    "#990\n00\n"
    "#2000\nb1111 %\n1#\n";

// Icarus' layout: one-character codes, reg declarations that bind nothing,
// x and z values, a real change.
const char* const kIcarus =
    "$date\n\tTue Jun 11 10:00:00 2024\n$end\n"
    "$version\n\tIcarus Verilog\n$end\n"
    "$timescale\n\t10ns\n$end\n"
    "$scope module tb $end\n"
    "$var wire 1 ! d0id_q $end\n"
    "$var reg 1 \" d1id_q $end\n"
    "$var wire 8 # d7id_bus [7:0] $end\n"
    "$var wire 32 $ app_stateid [31:0] $end\n"
    "$var real 1 % level $end\n"
    "$upscope $end\n"
    "$enddefinitions $end\n"
    "#0\n$dumpvars\n0!\n0\"\nbx #\nb0 $\nr0 %\n$end\n"
    "#3\n1!\n1\"\nb1x1 #\nb10 $\nr1.5 %\n"
    "#4\nx!\nz#\n0!\n"
    "#10\nb11111111111111111111111111111111 #\nb1111 $\n"
    "$dumpoff\nx!\n$end\n$dumpon\n0!\n$end\n"
    "#11\nb100000000000000000000000000000001 #\n";

// Several items per line, CRLF, two channels on one code, a rebinding, a
// declaration without its $end, femtoseconds, and no final line break.
const char* const kCompact =
    "$timescale 100 fs $end $scope module m $end\r\n"
    "$var wire 1 a d4id_q $end $var wire 1 a d5id_q $end\r\n"
    "$var wire 1 b d6id_q $var wire 1 c d6id_r $end\r\n"
    "$var wire 2 s app_stateid $end $upscope $end $enddefinitions $end\r\n"
    "#0 $dumpvars 0a 1c b0 s $end #100 1a 0c b10 s #100 0a #150 1a b1 s\r\n"
    "#250000 0c b11 s 1a #250001 0a #2 1c";

bool printable(const std::string& text) {
  return std::ranges::all_of(
      text, [](char c) { return c == '\n' || c == '\t' || c == '\r' || (c >= ' ' && c <= '~'); });
}

// The traces above and every golden input; with `printableOnly`, only those
// made of printable bytes and whitespace.
std::vector<std::string> baseTraces(bool printableOnly = false) {
  std::vector<std::string> bases = {kSystemC, kVerilator, kIcarus, kCompact};
  std::filesystem::path golden = sourceDir() / "tests" / "golden";
  if (std::filesystem::is_directory(golden)) {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(golden)) {
      if (entry.path().filename() == "input.vcd") found.push_back(entry.path());
    }
    std::sort(found.begin(), found.end());
    for (const auto& path : found) {
      std::string text = readFile(path);
      // Cases that share a trace give it once.
      if (std::find(bases.begin(), bases.end(), text) != bases.end()) continue;
      if (!printableOnly || printable(text)) bases.push_back(text);
    }
  }
  return bases;
}

// Words that make mutations interesting: keywords, time stamps, changes.
const char* const kInserts[] = {
    "$var",
    "$end",
    "$comment",
    "$timescale",
    "$scope",
    "$upscope",
    "$enddefinitions",
    "$dumpvars",
    "$dumpoff",
    "$dumpall",
    "$date",
    "$unknown",
    "$",
    "#12",
    "#0",
    "#",
    "#-5",
    "#99999999999999999999999",
    "#18446744073709551615",
    "#7x",
    "b101",
    "b",
    "B11",
    "b1x0z",
    "r1.5",
    "R",
    "1",
    "0",
    "x!",
    "z",
    "wire",
    "reg",
    "1",
    "32",
    "d0id_x",
    "d3id_",
    "d15id_q",
    "app_stateid",
    "d1id",
    "1ps",
    "10 ns",
    "fs",
    "1 s",
    "100",
    "0ms",
    "[3:0]",
    "aaaaa",
    "1aaaaa",
    "0!",
    "1#",
    "b11 $",
    "10",
    "!",
    "\"",
    "1a",
    "b1 s",
    "$var wire 1 ! d2id_q $end",
    "$var wire 1 aaaab d9id_q",
    "$timescale 1 us $end",
    "$timescale 1 ks $end",
    "$timescale $end",
    "$timescale 0 ns $end",
    "$timescale 99999999999 ps $end",
    "$timescale 1 s",
    "$var wire 1 ! d8id_q $upscope $end",
    "$var wire 1 # d9id_x $scope m $end",
    "$var wire 1 $ d10id_ $enddefinitions $end",
    "$var wire d11id_ $end",
    "$var wire 1 ! $upscope $end",
    "$var wire 1 aaaab $scope x $end",
};

class Mutator {
 public:
  explicit Mutator(std::uint64_t seed) : rng_(seed) {}

  std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(rng_() % n); }

  std::string mutate(std::string text, bool anyBytes) {
    int operations = 1 + static_cast<int>(below(4));
    for (int k = 0; k < operations; ++k) {
      switch (below(anyBytes ? 10 : 9)) {
        case 0: {  // delete a run
          std::size_t at = below(text.size());
          text.erase(at, 1 + below(24));
          break;
        }
        case 1:
        case 2: {  // insert a keyword or item
          std::string word = kInserts[below(std::size(kInserts))];
          const char* gaps[] = {" ", "\n", "\t", "", "\r\n"};
          text.insert(below(text.size() + 1),
                      gaps[below(std::size(gaps))] + word + gaps[below(std::size(gaps))]);
          break;
        }
        case 3: {  // duplicate a line
          auto [from, to] = lineAt(text, below(text.size()));
          std::string line = text.substr(from, to - from);
          auto [at, unused] = lineAt(text, below(text.size()));
          (void)unused;
          text.insert(at, line);
          break;
        }
        case 4: {  // swap two lines
          auto [a0, a1] = lineAt(text, below(text.size()));
          auto [b0, b1] = lineAt(text, below(text.size()));
          if (a0 > b0) {
            std::swap(a0, b0);
            std::swap(a1, b1);
          }
          if (a1 <= b0) {
            std::string first = text.substr(a0, a1 - a0);
            std::string second = text.substr(b0, b1 - b0);
            text.replace(b0, b1 - b0, first);
            text.replace(a0, a1 - a0, second);
          }
          break;
        }
        case 5: {  // a few random printable bytes or whitespace
          std::string noise;
          for (std::size_t m = 1 + below(4); m > 0; --m) {
            std::size_t pick = below(100);
            noise += pick < 10 ? ' ' : pick < 15 ? '\n' : static_cast<char>(0x21 + below(0x5e));
          }
          text.insert(below(text.size() + 1), noise);
          break;
        }
        case 6: {  // cut the file
          text.resize(below(text.size() + 1));
          break;
        }
        case 7:
        case 8: {  // a generated time stamp or change
          std::string item = generatedItem(text);
          text.insert(below(text.size() + 1), (below(2) ? " " : "\n") + item + "\n");
          break;
        }
        case 9: {  // arbitrary bytes, NUL and high bytes included
          std::string noise;
          for (std::size_t m = 1 + below(6); m > 0; --m) noise += static_cast<char>(below(256));
          text.insert(below(text.size() + 1), noise);
          break;
        }
      }
    }
    return text;
  }

 private:
  // A time stamp of 1 to 24 digits, or a scalar or vector change of an
  // identifier taken from the text or made close to one (another first byte,
  // one byte less or more), so that it shares its last bytes with a bound code.
  std::string generatedItem(const std::string& text) {
    std::string item;
    std::size_t kind = below(3);
    if (kind == 0) {
      item = "#";
      if (below(4) == 0) item.append(below(6), '0');
      for (std::size_t m = 1 + below(24); m > 0; --m) item += static_cast<char>('0' + below(10));
      if (below(6) == 0) item += "ns";
      return item;
    }
    // An identifier: a short word of the text, maybe altered.
    std::string id = "!";
    for (int tries = 0; tries < 20; ++tries) {
      std::size_t at = below(text.size());
      std::size_t from = text.find_last_of(" \t\r\n", at);
      from = from == std::string::npos ? 0 : from + 1;
      std::size_t to = text.find_first_of(" \t\r\n", from);
      to = to == std::string::npos ? text.size() : to;
      if (to > from && to - from <= 6) {
        id = text.substr(from, to - from);
        break;
      }
    }
    switch (below(4)) {
      case 0:
        id[0] = static_cast<char>(0x21 + below(0x5e));
        break;
      case 1:
        if (id.size() > 1) id.erase(0, 1);
        break;
      case 2:
        id.insert(id.begin(), static_cast<char>(0x21 + below(0x5e)));
        break;
      default:
        break;
    }
    if (kind == 1) {
      const char* const scalars[] = {"x", "1", "0", "1", "0", "H", "l"};
      return scalars[below(7)] + id;
    }
    item = below(8) == 0 ? "B" : "b";
    const char digits[] = {'0', '1', '1', '0', 'x', 'z', '1', '0', 'H', 'L'};
    for (std::size_t m = below(41); m > 0; --m) item += digits[below(10)];
    return item + " " + id;
  }

  // The line (with its line break) around byte `at`.
  static std::pair<std::size_t, std::size_t> lineAt(const std::string& text, std::size_t at) {
    if (text.empty()) return {0, 0};
    std::size_t from = text.rfind('\n', at == 0 ? 0 : at - 1);
    from = (from == std::string::npos || at == 0) ? 0 : from + 1;
    std::size_t to = text.find('\n', at);
    to = to == std::string::npos ? text.size() : to + 1;
    return {from, to};
  }

  std::mt19937_64 rng_;
};

constexpr std::uint64_t kSeed = 0x7472616365ull;  // fixed, so every run checks the same cases
constexpr int kPrintableCases = 480;
constexpr int kAnyByteCases = 60;

// Names for some channels, from the input's own declarations, for every
// other input; the others bind by pattern alone.
std::vector<DeclaredName> namesFor(const std::string& input) {
  const std::uint64_t hash = bytesHash(input);
  return declaredNames(input, hash >> 63 ? hash : 0);
}

void checkInProcess(const std::string& input, const std::string& label) {
  const std::vector<DeclaredName> declared = namesFor(input);
  const std::vector<ChannelName> names = parsedNames(declared);
  std::string named = label;
  for (const std::string& option : nameOptions(declared)) named += " " + option;
  Outputs want = reference(input, names);
  MemorySource whole(input);
  expectSame(convert(whole, VcdReader::kBlockSize, names, named), want, input,
             named + " (memory source)");
  PieceSource pieces(input, 1 + input.size() % 5);
  expectSame(convert(pieces, VcdReader::kBlockSize, names, named), want, input,
             named + " (in pieces)");
  // Blocks of a few bytes: every word straddles one.
  MemorySource again(input);
  std::size_t block = 1 + input.size() % 7;
  expectSame(convert(again, block, names, named), want, input,
             named + " (blocks of " + std::to_string(block) + ")");
}

// True when some channel's samples go back in time: the writer leaves such
// a change out and warns.
bool timeGoesBack(const RefChannels& channels) {
  for (const auto& samples : channels.samples) {
    for (std::size_t k = 1; k < samples.size(); ++k) {
      if (samples[k].time < samples[k - 1].time) return true;
    }
  }
  return false;
}

TEST(DifferentialBase, TracesAgree) {
  std::vector<std::string> bases = baseTraces();
  ASSERT_GE(bases.size(), 4u);
  for (std::size_t b = 0; b < bases.size(); ++b) {
    checkInProcess(bases[b], "base trace " + std::to_string(b));
  }
  // The bases do reach the interesting paths: bound channels with samples.
  RefReading systemc = refRead(kSystemC);
  EXPECT_GE(systemc.channels.samples[0].size(), 5u);
  EXPECT_GE(systemc.channels.samples[16].size(), 5u);
  EXPECT_TRUE(timeGoesBack(systemc.channels));
}

// How many of the mutated cases reach each kind of behaviour; a mutator that
// only ever produced garbage or untouched traces would prove nothing.
struct Reach {
  int samples = 0, rebinding = 0, backward = 0, badTimescale = 0, noDeclaration = 0;
  void count(const std::string& input) {
    RefReading r = refRead(input);
    std::size_t matches = 0;
    bool any = false;
    for (std::size_t at = r.console.find("MATCH!!!"); at != std::string::npos;
         at = r.console.find("MATCH!!!", at + 1)) {
      ++matches;
    }
    for (const auto& s : r.channels.samples) any = any || !s.empty();
    samples += any;
    rebinding += matches > 5;
    noDeclaration += matches == 0;
    badTimescale += r.console.find("WARNING, unknown timescale") != std::string::npos;
    backward += timeGoesBack(r.channels);
  }
};

TEST(DifferentialMutations, PrintableBytes) {
  // The bases that bind several channels, where rebinding and the order of
  // times come into play.
  std::vector<std::string> bases;
  for (const std::string& base : baseTraces(true)) {
    std::string console = refRead(base).console;
    std::size_t matches = 0;
    for (std::size_t at = console.find("MATCH!!!"); at != std::string::npos;
         at = console.find("MATCH!!!", at + 1)) {
      ++matches;
    }
    if (matches >= 3) bases.push_back(base);
  }
  Mutator mutator(kSeed);
  Reach reach;
  for (int k = 0; k < kPrintableCases; ++k) {
    std::size_t b = static_cast<std::size_t>(k) % bases.size();
    std::string input = mutator.mutate(bases[b], false);
    ASSERT_TRUE(printable(input)) << k;
    reach.count(input);
    checkInProcess(input, "case " + std::to_string(k) + " (base " + std::to_string(b) + ")");
    if (HasFailure()) break;  // one reproducer at a time is enough
  }
  std::printf(
      "cases with samples %d, rebinding %d, time going back %d, bad timescale %d, "
      "nothing bound %d\n",
      reach.samples, reach.rebinding, reach.backward, reach.badTimescale, reach.noDeclaration);
  EXPECT_GT(reach.samples, kPrintableCases / 2);
  EXPECT_GT(reach.rebinding, 10);
  EXPECT_GT(reach.backward, 10);
  EXPECT_GT(reach.badTimescale, 10);
  EXPECT_GT(reach.noDeclaration, 10);
}

TEST(DifferentialMutations, AnyBytes) {
  std::vector<std::string> bases = baseTraces();
  Mutator mutator(kSeed + 1);
  for (int k = 0; k < kAnyByteCases; ++k) {
    std::size_t b = static_cast<std::size_t>(k) % bases.size();
    std::string input = mutator.mutate(bases[b], true);
    checkInProcess(input, "case " + std::to_string(k) + " (base " + std::to_string(b) + ")");
    if (HasFailure()) break;
  }
}

// Hand-picked corners of the rules, each against the reference.
TEST(DifferentialEdges, HandPicked) {
  const std::string pins = "$var wire 1 ! d0id_q $end $var wire 8 \" app_stateid $end\n";
  const std::vector<std::string> inputs = {
      "",
      "$var",
      "$timescale",
      "$timescale 10",
      "$var wire 1 ! d0id_q $end #5 b1",
      // Times around one rise time after the first sample, and a pre-step
      // point that shows as -0.0000000000.
      pins + "#0 0! #9999 1! #10000 0! #10001 1! #20001 0! #20002 1! #20002 0!",
      // The largest time stamp under the largest timescale.
      "$timescale 2147483647 s $end " + pins + "#0 1! #18446744073709551615 0! b11 \"",
      "$timescale 2147483648 s $end " + pins + "#3 1!",
      "$timescale 0001 us $end " + pins + "#3 1!",
      "$timescale 1 ps 1 ns $end " + pins + "#3 1!",
      // State values: negative, above the table, 32 and 33 digits.
      pins + "#1 b11111111111111111111111111111111 \" #2 b10000 \" #3 b1" + std::string(32, '0') +
          " \" #4 b1x1z \" #5 B101 \"",
      // Codes that look like keywords, time stamps and values.
      std::string("$var wire 1 $dumpvars d0id_q $end $var wire 1 #5 d1id_q $end ") +
          "$var wire 1 b1 d2id_q $end #1 1$dumpvars b1 #5 1#5 0b1 b1 b1 $dumpvars",
      "$var wire 1 $end d0id_q $end 1d0id_q 1$end",
      "$var wire 1 ! $comment d0id_q $end 1! 1$comment",
      // A timescale whose joined text is longer than any real one: shown cut,
      // and never a known unit, even though its first 1024 bytes read "1ns".
      "$timescale " + std::string(1021, '0') + "1ns" + std::string(2000, 'x') + " $end " + pins +
          "#3 1!",
      // A code longer than any fixed buffer.
      "$var wire 1 " + std::string(300, 'k') + " d9id_long $end #4 1" + std::string(300, 'k') +
          " 1" + std::string(299, 'k'),
  };
  for (std::size_t k = 0; k < inputs.size(); ++k)
    checkInProcess(inputs[k], "edge " + std::to_string(k));
}

// A handful through the binary, with and without the test bench, some with
// names from the trace's declarations: its whole console is what the
// reference read, the summary and what the writer printed, and its netlist
// is the one the library writes in process from the same trace. What this
// proves is that the binary equals the library; the netlist itself is
// proven by the golden files and the writers' own tests.
TEST(DifferentialBinary, EqualsTheLibraryInProcess) {
  std::vector<std::string> bases = baseTraces();
  Mutator mutator(kSeed + 2);
  TempDir work;
  for (int k = 0; k < 12; ++k) {
    std::size_t b = static_cast<std::size_t>(k) % bases.size();
    std::string input =
        static_cast<std::size_t>(k) < bases.size() ? bases[b] : mutator.mutate(bases[b], false);
    writeFile(work / "in.vcd", input);
    const bool bench = k % 2 == 1;
    const std::vector<DeclaredName> declared = namesFor(input);
    std::vector<std::string> args = nameOptions(declared);
    args.insert(args.end(), {"--", "in.vcd", "out.cir"});
    if (bench) args.push_back("tb");
    CommandResult r = runTracedrive(args, work.path());

    const std::vector<ChannelName> names = parsedNames(declared);
    Recording recording;
    ChannelBinder binder{recording};
    binder.nameChannels(names);
    StringSink readConsole;
    MemorySource source(input);
    VcdReader(binder, readConsole).read(source);
    StringSink netlist;
    StringSink writeConsole;
    DriverSettings settings;
    settings.testBench = bench;
    writeDriver(netlist, recording, settings, writeConsole);

    RefReading ref = refRead(input, names);
    std::string console = ref.console +
                          "INFO: Processed file [in.vcd] to table file [out.cir],\n max time = " +
                          strf("%f", ref.curTime) + "\n" + writeConsole.text();
    std::string label = "binary case " + std::to_string(k);
    // A trace that binds no channel is said to drive nothing, on standard error.
    const bool bindsAny = std::any_of(ref.channels.code.begin(), ref.channels.code.end(),
                                      [](const std::string& code) { return !code.empty(); });
    EXPECT_EQ(r.status, 0) << label;
    EXPECT_EQ(r.errors, bindsAny ? "" : "WARNING, no signal of in.vcd drives a pin or the state\n")
        << label;
    EXPECT_TRUE(r.output == console) << label << ": console differs "
                                     << firstDifference(r.output, console) << "\n--- input ---\n"
                                     << shown(input);
    std::string written = readFile(work / "out.cir");
    EXPECT_TRUE(written == netlist.text())
        << label << ": netlist differs " << firstDifference(written, netlist.text())
        << "\n--- input ---\n"
        << shown(input);
  }
}

// Every input the fuzzer ever found is kept under fuzz/regressions and read
// again here, so that the sanitizer build covers it. The folder also holds
// a few hand-made inputs (the fuzzer's seeds), so it is never empty.
TEST(DifferentialRegressions, FuzzFindings) {
  std::filesystem::path dir = sourceDir() / "fuzz" / "regressions";
  std::vector<std::filesystem::path> files;
  if (std::filesystem::is_directory(dir)) {
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
  }
  ASSERT_FALSE(files.empty()) << "nothing kept in " << dir;
  std::sort(files.begin(), files.end());
  for (const auto& path : files) checkInProcess(readFile(path), path.filename().string());
}

}  // namespace
}  // namespace tracedrive::testing
