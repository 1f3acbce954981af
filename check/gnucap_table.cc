// SPDX-License-Identifier: MIT
/*
 * Reader of the table gnucap prints for a `.print tran` line, as
 * `gnucap -b bench.cir > result.txt` leaves it:
 *
 *   Gnucap : The Gnu Circuit Analysis Package       banner, copyright, versions
 *   ...
 *   * schema.cir -- Simple Atmega SPICE model ...   the netlist's title line
 *   #Time       v(1)       v(2)   ...  v(99)        one heading per .tran
 *    0.         2.4        2.4    ...  0.01         a row per print step
 *    1.u        2.4        0.     ...  0.01
 *
 * Before the first heading anything may stand (the banner, the title,
 * gnucap's remarks on the netlist). A heading that begins "#Time" opens a
 * transient analysis, whose columns it names (each `.print` argument as
 * written, matched without regard to case); other headings ("#Freq" of
 * `.print ac`, a DC sweep's variable) open analyses of other kinds, which
 * are passed over. Every line after a heading, up to the next heading or
 * the file's end, is a row: the time, then one value per column, parted by
 * spaces. A number is a decimal with an optional scale letter (f p n u m,
 * K Meg G T; "1.u", "-845.f", "5.K") or with an exponent ("100.E+18");
 * tracedrive's bench asks for ten digits (`.options numdgt=10`), which keep
 * rows a nanosecond apart distinct. A row with fewer or more values than
 * its heading, a value that is no number, any other text among the rows
 * (a message gnucap printed during the analysis) and a last line without
 * its line end (a file cut short) are faults: nothing is guessed.
 *
 * The reader holds one line and one row: memory does not grow with the file.
 */
#include "check/gnucap_table.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>

namespace tracedrive {

namespace {

// A line longer than this is not gnucap's: 64 columns of 20 characters fit many times.
constexpr std::size_t kMaxLine = std::size_t{1} << 20;
constexpr std::size_t kBlock = std::size_t{1} << 16;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Splits off the next word of `text`.
std::string_view word(std::string_view& text) {
  std::size_t start = 0;
  while (start < text.size() && isSpace(text[start])) ++start;
  std::size_t end = start;
  while (end < text.size() && !isSpace(text[end])) ++end;
  std::string_view w = text.substr(start, end - start);
  text.remove_prefix(end);
  return w;
}

bool blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return isSpace(c); });
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The decimal exponent of a suffix gnucap prints after a number; nothing
// for a suffix it never prints.
std::optional<int> suffixExponent(std::string_view suffix) {
  if (suffix.empty()) return 0;
  if (suffix == "Meg") return 6;
  if (suffix.size() != 1) return std::nullopt;
  static constexpr std::pair<char, int> kLetters[] = {{'a', -18}, {'f', -15}, {'p', -12},
                                                      {'n', -9},  {'u', -6},  {'m', -3},
                                                      {'K', 3},   {'G', 9},   {'T', 12}};
  for (const auto& [letter, exponent] : kLetters) {
    if (suffix[0] == letter) return exponent;
  }
  return std::nullopt;
}

std::string shown(std::string_view text) {
  constexpr std::size_t kShown = 40;
  std::string out = "\"";
  for (char c : text.substr(0, kShown)) {
    const auto u = static_cast<unsigned char>(c);
    out += (u >= 0x20 && u < 0x7f) ? c : '?';
  }
  if (text.size() > kShown) out += "...";
  return out + "\"";
}

}  // namespace

std::optional<double> gnucapNumber(std::string_view text) {
  // The number's own digits and exponent, then its suffix.
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end == text.data() || !std::isfinite(value)) return std::nullopt;
  const std::string_view number = text.substr(0, static_cast<std::size_t>(end - text.data()));
  const std::optional<int> exponent = suffixExponent(text.substr(number.size()));
  if (!exponent) return std::nullopt;
  if (*exponent == 0) return value;
  // The suffix moves the decimal exponent, so that "100.n" is read in one
  // correctly rounded step as the double nearest 1e-7; gnucap prints a
  // suffix or an exponent, never both.
  if (number.find_first_of("eE") != std::string_view::npos) return std::nullopt;
  const std::string scaled = std::string(number) + "e" + std::to_string(*exponent);
  std::from_chars(scaled.data(), scaled.data() + scaled.size(), value);
  return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

bool looksLikeGnucapOutput(std::string_view head) {
  while (!head.empty() && std::isspace(static_cast<unsigned char>(head.front())))
    head.remove_prefix(1);
  return head.starts_with("Gnucap ") || head.starts_with("#Time");
}

GnucapTableReader::GnucapTableReader(ByteSource& source) : source_(source) {}

bool GnucapTableReader::nextLine(std::string_view& out, bool& cut) {
  cut = false;
  for (;;) {
    const std::size_t nl = buffer_.find('\n', begin_);
    if (nl != std::string::npos) {
      out = std::string_view(buffer_).substr(begin_, nl - begin_);
      begin_ = nl + 1;
      ++line_;
      return true;
    }
    if (buffer_.size() - begin_ > kMaxLine) {
      fault("line " + std::to_string(line_ + 1) + " is longer than 1 MiB");
      cut = true;
      return false;
    }
    if (eof_) {
      // A last line without its line end is a file cut short.
      if (begin_ < buffer_.size()) {
        fault("it is cut short inside line " + std::to_string(line_ + 1));
        cut = true;
      }
      return false;
    }
    buffer_.erase(0, begin_);
    begin_ = 0;
    const std::size_t had = buffer_.size();
    buffer_.resize(had + kBlock);
    const std::ptrdiff_t got = source_.read(buffer_.data() + had, kBlock);
    buffer_.resize(had + static_cast<std::size_t>(std::max<std::ptrdiff_t>(got, 0)));
    if (got < 0) {
      fault(std::string("read error: ") + std::strerror(errno));
      cut = true;
      return false;
    }
    if (got == 0) eof_ = true;
  }
}

bool GnucapTableReader::takeHeading(std::string_view heading, const ResultRequest& request) {
  std::vector<std::string> names;
  std::string_view rest = heading;
  word(rest);  // #Time
  for (std::string_view name = word(rest); !name.empty(); name = word(rest))
    names.emplace_back(name);
  columns_ = names.size();
  wanted_.clear();
  for (std::size_t k = 0; k < request.vectors.size(); ++k) {
    const auto at = std::find_if(names.begin(), names.end(), [&](const std::string& n) {
      return equalNoCase(n, request.vectors[k]);
    });
    if (at == names.end()) {
      std::string list = "time";
      for (const std::string& n : names) list += ", " + n;
      return missing(k, list);
    }
    wanted_.push_back(static_cast<std::size_t>(at - names.begin()));
  }
  values_.assign(columns_, 0.0);
  return true;
}

ReadStatus GnucapTableReader::finish(std::string_view line) {
  if (line.starts_with("#Time")) ++transients_;
  std::string_view text;
  bool cut = false;
  while (nextLine(text, cut)) {
    if (text.starts_with("#Time")) ++transients_;
  }
  if (cut) return ReadStatus::kFault;
  ended_ = true;
  return ReadStatus::kEnd;
}

bool GnucapTableReader::openAnalysis(const ResultRequest& request) {
  std::uint64_t& transients = transients_;
  std::string_view text;
  bool cut = false;
  while (nextLine(text, cut)) {
    if (!text.starts_with('#')) continue;
    if (!text.starts_with("#Time")) continue;  // an analysis of another kind
    if (++transients == request.analysis) return takeHeading(text, request);
  }
  if (cut) return false;
  if (transients == 0)
    return fault("it holds no table of a transient analysis (no \"#Time\" heading)");
  return fault("it holds " + std::to_string(transients) +
               (transients == 1 ? " transient analysis" : " transient analyses") + ", not " +
               std::to_string(request.analysis));
}

ReadStatus GnucapTableReader::readRow(std::span<double> row) {
  std::string_view text;
  bool cut = false;
  // Blank lines part nothing; the next heading or the file's end ends the table.
  if (ended_) return ReadStatus::kEnd;
  do {
    if (!nextLine(text, cut)) return cut ? ReadStatus::kFault : finish({});
  } while (blank(text));
  if (text.starts_with('#')) return finish(text);
  const std::string where = "line " + std::to_string(line_);
  std::string_view rest = text;
  const std::optional<double> time = gnucapNumber(word(rest));
  if (!time) {
    fault(where + " is no row of the table: " + shown(text));
    return ReadStatus::kFault;
  }
  for (std::size_t c = 0; c < columns_; ++c) {
    const std::string_view value = word(rest);
    const std::optional<double> v = gnucapNumber(value);
    if (!v) {
      fault(where + (value.empty() ? " holds " + std::to_string(c) + " of its " +
                                         std::to_string(columns_) + " values"
                                   : " holds " + shown(value) + ", no number"));
      return ReadStatus::kFault;
    }
    values_[c] = *v;
  }
  if (!blank(rest)) {
    fault(where + " holds more than its " + std::to_string(columns_) + " values");
    return ReadStatus::kFault;
  }
  row[0] = *time;
  for (std::size_t k = 0; k < wanted_.size(); ++k) row[k + 1] = values_[wanted_[k]];
  return ReadStatus::kRow;
}

}  // namespace tracedrive
