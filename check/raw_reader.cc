// SPDX-License-Identifier: MIT
/*
 * Reader of the raw files a SPICE simulator writes (ngspice with -r FILE in
 * batch mode, or its `write` command; Xyce with -r FILE, and -a for ASCII,
 * in the same layout). A file holds one or more plots, one
 * after another; each is a text header and a data section:
 *
 *   Title: <circuit title>
 *   Date: <date>
 *   Plotname: Transient Analysis        (or AC Analysis, Operating Point, ...)
 *   Flags: real                         (or complex; maybe "padded"/"unpadded")
 *   No. Variables: 4
 *   No. Points: 1024                    (batch runs pad the number with spaces)
 *   [Dimensions: ..., Command: ..., Option: ... lines]
 *   Variables:
 *   <TAB>0<TAB>time<TAB>time            (index, name, type, [attributes])
 *   <TAB>1<TAB>v(1)<TAB>voltage         Xyce names a node's voltage by the
 *   ...                                 node alone ("OUT"): it is v(out)
 *   Binary:                             (or Values:)
 *
 * Binary data: No. Points rows, each of No. Variables doubles in the byte
 * order of the machine that wrote it (complex: two doubles per value), the
 * scale first; nothing between rows, and the next plot's "Title:" right
 * after the last. ASCII data: per row the point's index, then one value per
 * variable, all separated by white space (ngspice puts a tab and a line end
 * around each; complex values are "re,im"), rows often parted by a blank
 * line. Every ASCII value ends in white space: one that the file's end cuts
 * off is a file cut short, not a shorter number. A batch run that is cut
 * off leaves "No. Points: 0" behind, as the count is written into its
 * padding only when the analysis ends.
 *
 * The reader keeps one block of the file, one row, and of each header only
 * the columns of the vectors asked for and the first few names (for a
 * message): memory grows neither with the file nor with its header. A
 * header line, or an ASCII value, longer than 1 MiB is no raw file's. The
 * file is read to its end: a plot after the one checked that is cut short
 * makes the file bad too. Doubles are taken in this machine's byte order,
 * as a simulator on it writes them.
 */
#include "check/raw_reader.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <utility>

namespace tracedrive {

namespace {

// The block the file is read in; 1 MiB keeps reads few without costing memory.
constexpr std::size_t kBlock = std::size_t{1} << 20;
// Names a message about a missing vector shows.
constexpr std::size_t kNamesShown = 8;
// Plot names a message about a missing analysis shows.
constexpr std::size_t kPlotsShown = 3;
constexpr std::uint64_t kNoColumn = std::numeric_limits<std::uint64_t>::max();

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (lower(text[i]) != lower(prefix[i])) return false;
  }
  return true;
}

bool equalNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && startsWithNoCase(a, b);
}

bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

// Splits off the next word of `text` (white space between words).
std::string_view word(std::string_view& text) {
  text = trim(text);
  std::size_t n = 0;
  while (n < text.size() && !isSpace(text[n])) ++n;
  std::string_view w = text.substr(0, n);
  text.remove_prefix(n);
  return w;
}

bool parseCount(std::string_view text, std::uint64_t& out) {
  text = trim(text);
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

std::string quoted(std::string_view text) {
  constexpr std::size_t kShown = 40;
  std::string out = "\"";
  for (char c : text.substr(0, kShown)) {
    auto u = static_cast<unsigned char>(c);
    out += (u >= 0x20 && u < 0x7f) ? c : '?';
  }
  if (text.size() > kShown) out += "...";
  return out + "\"";
}

// A name as a message shows it: at most 40 characters, the rest as "...".
std::string shownName(std::string_view name) {
  std::string q = quoted(name);
  return q.substr(1, q.size() - 2);
}

}  // namespace

// What a plot's header has said so far.
struct RawReader::HeaderSeen {
  bool count = false, points = false, variables = false;
  bool done = false;  ///< the "Binary:" or "Values:" line came
};

RawReader::RawReader(ByteSource& source) : source_(source), buffer_(kBlock) {}

// Makes at least `want` unread bytes available; false when the file ends
// (or fails) first.
bool RawReader::fill(std::size_t want) {
  if (end_ - begin_ >= want) return true;
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (buffer_.size() < want) buffer_.resize(std::max(want, buffer_.size() * 2));
  while (end_ < want && !eof_) {
    const std::ptrdiff_t got = source_.read(buffer_.data() + end_, buffer_.size() - end_);
    if (got < 0) {
      readErrno_ = errno != 0 ? errno : EIO;
      eof_ = true;
      break;
    }
    if (got == 0) eof_ = true;
    end_ += static_cast<std::size_t>(got);
  }
  return end_ - begin_ >= want;
}

bool RawReader::readFault() {
  if (readErrno_ != 0) return fault(std::string("read error: ") + std::strerror(readErrno_));
  return false;
}

// The next line without its line end. A last line without a line end is
// still a line (a header's lines are checked for what they must hold).
RawReader::Line RawReader::readLine(std::string_view& line) {
  std::size_t scanned = 0;
  for (;;) {
    const char* start = buffer_.data() + begin_;
    const void* nl = std::memchr(start + scanned, '\n', end_ - begin_ - scanned);
    if (nl != nullptr) {
      const auto length = static_cast<std::size_t>(static_cast<const char*>(nl) - start);
      if (length > kMaxRawLine) return Line::kTooLong;
      line = std::string_view(start, length);
      begin_ += length + 1;
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      ++headerLines_;
      return Line::kLine;
    }
    scanned = end_ - begin_;
    if (scanned > kMaxRawLine) return Line::kTooLong;
    if (!fill(scanned + 1)) {
      if (readErrno_ != 0) return Line::kFault;
      if (scanned == 0) return Line::kEnd;
      line = std::string_view(buffer_.data() + begin_, scanned);
      begin_ = end_;
      ++headerLines_;
      return Line::kLine;
    }
  }
}

bool RawReader::headerLine(std::string_view& line) {
  switch (readLine(line)) {
    case Line::kLine:
      return true;
    case Line::kEnd:
      return fault("the header is cut short");
    case Line::kTooLong:
      return fault(headerLines_ == 0
                       ? "its first line is longer than 1 MiB"
                       : "line " + std::to_string(headerLines_ + 1) + " is longer than 1 MiB");
    case Line::kFault:
      break;
  }
  return readFault();
}

// The next white-space-ended token; false at the end (`cut` set when the
// file ends inside one or before it) or on a fault.
bool RawReader::nextAsciiToken(std::string_view& token, bool& cut) {
  cut = false;
  for (;;) {
    while (begin_ < end_ && isSpace(buffer_[begin_])) ++begin_;
    if (begin_ < end_) break;
    if (!fill(1)) {
      cut = readErrno_ == 0;
      return readFault();
    }
  }
  std::size_t n = 0;
  for (;;) {
    while (begin_ + n < end_ && !isSpace(buffer_[begin_ + n])) ++n;
    if (begin_ + n < end_) break;
    if (n > kMaxRawLine)
      return fault("a value of point " + std::to_string(rowsRead_) + " is longer than 1 MiB");
    if (!fill(n + 1)) {
      cut = readErrno_ == 0;
      return readFault();
    }
  }
  token = std::string_view(buffer_.data() + begin_, n);
  begin_ += n;
  return true;
}

bool RawReader::cutShort() {
  if (readFault()) return false;
  if (!error().empty()) return false;
  return fault("the data is cut short after " + std::to_string(rowsRead_) + " of " +
               std::to_string(points_) + " points");
}

bool RawReader::skipRows() {
  if (!inData_) return true;
  inData_ = false;
  if (binary_) {
    const std::uint64_t rowBytes = vectorCount_ * sizeof(double) * (complex_ ? 2 : 1);
    // The header's counts were checked not to overflow.
    std::uint64_t left = (points_ - rowsRead_) * rowBytes;
    while (left > 0) {
      if (!fill(1)) return cutShort();
      const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(left, end_ - begin_));
      begin_ += take;
      left -= take;
    }
    return true;
  }
  std::string_view token;
  bool cut = false;
  for (; rowsRead_ < points_; ++rowsRead_) {
    for (std::uint64_t i = 0; i <= vectorCount_; ++i) {
      if (!nextAsciiToken(token, cut)) return cut ? cutShort() : false;
    }
  }
  return true;
}

bool RawReader::readTitle() {
  std::string_view line;
  const bool first = plots_ == 0;
  // Blank lines may part an ASCII plot's rows from the next header.
  for (;;) {
    switch (readLine(line)) {
      case Line::kLine:
        break;
      case Line::kEnd:
        if (first) return fault("it is empty");
        return false;
      case Line::kTooLong:
        return fault(first ? "its first line is longer than 1 MiB"
                           : "it holds a line longer than 1 MiB after plot " +
                                 std::to_string(plots_));
      case Line::kFault:
        return readFault();
    }
    if (first || !trim(line).empty()) break;
  }
  if (startsWithNoCase(line, "Title:")) return true;
  if (first) return fault("it is not a raw file (it does not begin with \"Title:\")");
  return fault("it holds " + quoted(line) + " after plot " + std::to_string(plots_) +
               ", where a plot's \"Title:\" line or the file's end should be");
}

namespace {

// Whether the vector `name` of type `type` is `wanted` (lower case): by its
// name, or for a voltage that Xyce names by its node alone ("OUT"), as v(out).
bool sameVector(std::string_view name, std::string_view type, std::string_view wanted) {
  if (equalNoCase(name, wanted)) return true;
  return equalNoCase(type, "voltage") && wanted.size() > 3 && wanted.starts_with("v(") &&
         wanted.ends_with(')') && equalNoCase(name, wanted.substr(2, wanted.size() - 3));
}

}  // namespace

bool RawReader::takeVariable(std::uint64_t index, std::string_view entry, std::string_view line) {
  std::string_view at = word(entry), name = word(entry), type = word(entry);
  std::uint64_t i = 0;
  if (!parseCount(at, i) || i != index || type.empty())
    return fault("variable " + std::to_string(index) + " is listed as " + quoted(trim(line)));
  if (index == 0) scaleIsTime_ = equalNoCase(type, "time");
  if (index < kNamesShown) {
    if (!shown_.empty()) shown_ += ", ";
    shown_ += shownName(name);
  }
  for (std::size_t k = 0; k < wanted_.size(); ++k) {
    if (columns_[k] == kNoColumn && index > 0 && sameVector(name, type, wanted_[k]))
      columns_[k] = index;
  }
  return true;
}

bool RawReader::readVariables(std::string_view line, HeaderSeen& seen) {
  if (!seen.count) return fault("its header lists variables before their count");
  std::string_view entry = trim(line.substr(std::min(line.size(), line.find(':') + 1)));
  for (std::uint64_t i = 0; i < vectorCount_; ++i) {
    if (i > 0 || entry.empty()) {
      if (!headerLine(line)) return false;
      entry = line;
    }
    if (!takeVariable(i, entry, line)) return false;
    entry = {};
  }
  if (vectorCount_ > kNamesShown) shown_ += ", ... (" + std::to_string(vectorCount_) + " in all)";
  seen.variables = true;
  return true;
}

bool RawReader::readHeaderField(std::string_view line, HeaderSeen& seen) {
  std::string_view rest = line.substr(std::min(line.size(), line.find(':') + 1));
  if (startsWithNoCase(line, "Plotname:")) {
    plotName_ = std::string(trim(rest));
  } else if (startsWithNoCase(line, "Flags:")) {
    for (std::string_view flag = word(rest); !flag.empty(); flag = word(rest))
      if (equalNoCase(flag, "complex")) complex_ = true;
  } else if (startsWithNoCase(line, "No. Variables:")) {
    if (!parseCount(rest, vectorCount_) || vectorCount_ == 0)
      return fault("its variable count " + quoted(trim(rest)) + " is no count");
    if (vectorCount_ > kMaxRawVectors)
      return fault("its variable count " + std::to_string(vectorCount_) + " is over the limit of " +
                   std::to_string(kMaxRawVectors));
    seen.count = true;
  } else if (startsWithNoCase(line, "No. Points:")) {
    if (!parseCount(rest, points_))
      return fault("its point count " + quoted(trim(rest)) + " is no count");
    seen.points = true;
  } else if (startsWithNoCase(line, "Variables:")) {
    return readVariables(line, seen);
  } else if (startsWithNoCase(line, "Binary:") || startsWithNoCase(line, "Values:")) {
    binary_ = startsWithNoCase(line, "Binary:");
    if (!seen.variables || !seen.points)
      return fault("its header lacks the variable list or the point count");
    seen.done = true;
  }
  // Other lines (Date, Dimensions, Command, Option, ...) say nothing the rows need.
  return true;
}

bool RawReader::nextPlot() {
  if (!skipRows()) return false;
  plotName_.clear();
  shown_.clear();
  complex_ = false;
  binary_ = false;
  vectorCount_ = 0;
  points_ = 0;
  rowsRead_ = 0;
  scaleIsTime_ = false;
  columns_.assign(wanted_.size(), kNoColumn);

  if (!readTitle()) return false;
  std::string_view line;
  HeaderSeen seen;
  while (!seen.done) {
    if (!headerLine(line) || !readHeaderField(line, seen)) return false;
  }
  if (!binary_) {
    // ASCII data starts on the line after "Values:"; anything after the colon is a first value.
    std::string_view after = line.substr(7);
    if (!trim(after).empty()) return fault("its \"Values:\" line holds " + quoted(after));
  }
  // The data's size in bytes (binary) or values (ASCII) must be a number.
  const std::uint64_t perRow =
      binary_ ? vectorCount_ * sizeof(double) * (complex_ ? 2 : 1) : vectorCount_ + 1;
  if (points_ > std::numeric_limits<std::uint64_t>::max() / perRow)
    return fault("its point count " + std::to_string(points_) + " times its " +
                 std::to_string(vectorCount_) + " variables is more than any file holds");
  ++plots_;
  inData_ = true;
  return true;
}

// The analysis found is one the check can read: real, over time, with
// points and every vector asked for.
bool RawReader::takeAnalysis() {
  if (complex_) return fault("its transient analysis holds complex data");
  if (!scaleIsTime_) return fault("its transient analysis does not begin with time");
  if (points_ == 0) return fault("its transient analysis holds no points");
  for (std::size_t k = 0; k < columns_.size(); ++k) {
    if (columns_[k] == kNoColumn) return missing(k, shown_);
  }
  // Columns in file order, each with its place in a row, for the ASCII reader's walk.
  order_.clear();
  for (std::size_t k = 0; k < columns_.size(); ++k) order_.emplace_back(columns_[k], k + 1);
  std::sort(order_.begin(), order_.end());
  return true;
}

bool RawReader::openAnalysis(const ResultRequest& request) {
  wanted_.clear();
  for (const std::string& v : request.vectors) {
    std::string name;
    for (char c : v) name += lower(c);
    wanted_.push_back(std::move(name));
  }
  std::uint64_t& transients = transients_;
  std::uint64_t others = 0;
  std::string otherNames;
  while (nextPlot()) {
    if (startsWithNoCase(plotName_, "Transient")) {
      if (++transients == request.analysis) return takeAnalysis();
      continue;
    }
    // The names of the first few others, for a message: never more.
    if (++others > kPlotsShown) continue;
    if (!otherNames.empty()) otherNames += ", ";
    otherNames += plotName_.empty() ? "a plot without a name" : shownName(plotName_);
  }
  if (!error().empty()) return false;
  if (others > kPlotsShown) otherNames += ", ...";
  if (transients == 0) return fault("it holds no transient analysis, only " + otherNames);
  return fault("it holds " + std::to_string(transients) +
               (transients == 1 ? " transient analysis" : " transient analyses") + ", not " +
               std::to_string(request.analysis));
}

ReadStatus RawReader::readBinaryRow(std::span<double> row) {
  const std::size_t rowBytes = vectorCount_ * sizeof(double);
  if (!fill(rowBytes)) {
    cutShort();
    return ReadStatus::kFault;
  }
  const char* at = buffer_.data() + begin_;
  std::memcpy(row.data(), at, sizeof(double));
  for (const auto& [column, slot] : order_)
    std::memcpy(&row[slot], at + column * sizeof(double), sizeof(double));
  begin_ += rowBytes;
  ++rowsRead_;
  return ReadStatus::kRow;
}

ReadStatus RawReader::readAsciiRow(std::span<double> row) {
  std::string_view token;
  bool cut = false;
  auto fail = [&] {
    if (cut) cutShort();
    return ReadStatus::kFault;
  };
  if (!nextAsciiToken(token, cut)) return fail();
  std::uint64_t index = 0;
  if (!parseCount(token, index) || index != rowsRead_) {
    fault("point " + std::to_string(rowsRead_) + " begins with " + quoted(token));
    return ReadStatus::kFault;
  }
  auto next = order_.begin();
  for (std::uint64_t column = 0; column < vectorCount_; ++column) {
    if (!nextAsciiToken(token, cut)) return fail();
    double value = 0.0;
    auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
    if (ec != std::errc() || end != token.data() + token.size()) {
      fault("a value of point " + std::to_string(rowsRead_) + " is " + quoted(token) +
            ", no number");
      return ReadStatus::kFault;
    }
    if (column == 0) row[0] = value;
    for (; next != order_.end() && next->first == column; ++next) row[next->second] = value;
  }
  ++rowsRead_;
  return ReadStatus::kRow;
}

ReadStatus RawReader::finishFile() {
  // What is said of the analysis stays said of it.
  std::string name = std::move(plotName_);
  const bool binary = binary_;
  const std::uint64_t points = points_, vectors = vectorCount_;
  while (nextPlot()) {
    if (startsWithNoCase(plotName_, "Transient")) ++transients_;
  }
  plotName_ = std::move(name);
  binary_ = binary;
  points_ = points;
  vectorCount_ = vectors;
  rowsRead_ = points;
  finished_ = true;
  return error().empty() ? ReadStatus::kEnd : ReadStatus::kFault;
}

ReadStatus RawReader::readRow(std::span<double> row) {
  if (finished_) return ReadStatus::kEnd;
  if (!inData_) return ReadStatus::kFault;
  if (rowsRead_ == points_) return finishFile();
  return binary_ ? readBinaryRow(row) : readAsciiRow(row);
}

}  // namespace tracedrive
