// SPDX-License-Identifier: MIT
/*
 * Reader of the raw files a SPICE simulator writes (ngspice with -r FILE in
 * batch mode, or its `write` command). A file holds one or more plots, one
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
 *   <TAB>1<TAB>v(1)<TAB>voltage
 *   ...
 *   Binary:                             (or Values:)
 *
 * Binary data: No. Points rows, each of No. Variables doubles in the byte
 * order of the machine that wrote it (complex: two doubles per value), the
 * scale first; nothing between rows, and the next plot's "Title:" right
 * after the last. ASCII data: per row the point's index, then one value per
 * variable, all separated by white space (ngspice puts a tab and a line end
 * around each; complex values are "re,im"), rows often parted by a blank
 * line. A batch run that is cut off leaves "No. Points: 0" behind, as the
 * count is written into its padding only when the analysis ends.
 *
 * The reader keeps one block of the file and one row: rows are read on
 * request, so memory does not grow with the file. Doubles are taken in this
 * machine's byte order, as a simulator on it writes them.
 */
#include "check/raw_reader.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <utility>

namespace tracedrive {

namespace {

// The block the file is read in; 1 MiB keeps reads few without costing memory.
constexpr std::size_t kBlock = std::size_t{1} << 20;
// A header line or an ASCII value longer than this is not from a raw file.
constexpr std::size_t kMaxLine = std::size_t{1} << 20;

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  }
  return true;
}

bool equalNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && startsWithNoCase(a, b);
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  return text;
}

// Splits off the next word of `text` (white space between words).
std::string_view word(std::string_view& text) {
  text = trim(text);
  std::size_t n = 0;
  while (n < text.size() && !std::isspace(static_cast<unsigned char>(text[n]))) ++n;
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
    unsigned char u = static_cast<unsigned char>(c);
    out += (u >= 0x20 && u < 0x7f) ? c : '?';
  }
  if (text.size() > kShown) out += "...";
  return out + "\"";
}

}  // namespace

RawReader::RawReader(ByteSource& source) : source_(source), buffer_(kBlock) {}

bool RawReader::fail(std::string why) {
  error_ = std::move(why);
  inData_ = false;
  return false;
}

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
    std::ptrdiff_t got = source_.read(buffer_.data() + end_, buffer_.size() - end_);
    if (got < 0) {
      readFault_ = true;
      eof_ = true;
      error_ = std::strerror(errno);
      break;
    }
    if (got == 0) eof_ = true;
    end_ += static_cast<std::size_t>(got);
  }
  return end_ - begin_ >= want;
}

// The next line without its line end; false at the end of the file with
// nothing left. A last line without a line end is still a line.
bool RawReader::readLine(std::string_view& line) {
  std::size_t scanned = 0;
  for (;;) {
    const char* start = buffer_.data() + begin_;
    const void* nl = std::memchr(start + scanned, '\n', end_ - begin_ - scanned);
    if (nl != nullptr) {
      std::size_t length = static_cast<const char*>(nl) - start;
      line = std::string_view(start, length);
      begin_ += length + 1;
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      return true;
    }
    scanned = end_ - begin_;
    if (scanned > kMaxLine) return false;
    if (!fill(scanned + 1)) {
      if (scanned == 0) return false;
      line = std::string_view(buffer_.data() + begin_, scanned);
      begin_ = end_;
      return true;
    }
  }
}

bool RawReader::nextAsciiToken(std::string_view& token) {
  std::size_t n = 0;
  for (;;) {
    while (begin_ < end_ && std::isspace(static_cast<unsigned char>(buffer_[begin_]))) ++begin_;
    if (begin_ < end_ || !fill(1)) break;
  }
  if (begin_ == end_) return false;
  for (;;) {
    while (begin_ + n < end_ && !std::isspace(static_cast<unsigned char>(buffer_[begin_ + n]))) ++n;
    if (begin_ + n < end_ || n > kMaxLine || !fill(n + 1)) break;
  }
  token = std::string_view(buffer_.data() + begin_, n);
  begin_ += n;
  return true;
}

bool RawReader::skipRows() {
  if (!inData_) return true;
  if (binary_) {
    std::uint64_t rowBytes = variables_.size() * sizeof(double) * (complex_ ? 2 : 1);
    std::uint64_t left = (points_ - rowsRead_) * rowBytes;
    while (left > 0) {
      if (!fill(1)) return fail("the data is cut short");
      std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(left, end_ - begin_));
      begin_ += take;
      left -= take;
    }
  } else {
    std::uint64_t tokens = (points_ - rowsRead_) * (variables_.size() + 1);
    std::string_view token;
    for (std::uint64_t i = 0; i < tokens; ++i)
      if (!nextAsciiToken(token)) return fail("the data is cut short");
  }
  inData_ = false;
  return true;
}

// What a plot's header has said so far.
struct RawReader::HeaderSeen {
  bool count = false, points = false, variables = false;
  bool done = false;            ///< the "Binary:" or "Values:" line came
  std::uint64_t variableCount = 0;
};

bool RawReader::headerLine(std::string_view& line) {
  if (readLine(line)) return true;
  if (readFault_) return fail("read error: " + error_);
  return fail("the header is cut short");
}

bool RawReader::readTitle(bool first) {
  std::string_view line;
  // Blank lines may part an ASCII plot's rows from the next header.
  do {
    if (!readLine(line)) {
      if (readFault_) return fail("read error: " + error_);
      if (first) return fail("it is empty");
      return false;
    }
  } while (!first && trim(line).empty());
  if (!startsWithNoCase(line, "Title:")) return fail("it is not a raw file (it does not begin with \"Title:\")");
  return true;
}

bool RawReader::readVariables(std::string_view line, std::uint64_t count) {
  std::string_view entry = trim(line.substr(std::min(line.size(), line.find(':') + 1)));
  for (std::uint64_t i = 0; i < count; ++i) {
    if (i > 0 || entry.empty()) {
      if (!headerLine(line)) return false;
      entry = line;
    }
    std::string_view index = word(entry), name = word(entry), type = word(entry);
    std::uint64_t at = 0;
    if (!parseCount(index, at) || at != i || type.empty())
      return fail("variable " + std::to_string(i) + " is listed as " + quoted(trim(line)));
    variables_.push_back(RawVariable{std::string(name), std::string(type)});
    entry = {};
  }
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
    std::uint64_t& count = seen.variableCount;
    if (!parseCount(rest, count) || count == 0 || count > kMaxLine)
      return fail("its variable count " + quoted(trim(rest)) + " is no count");
    seen.count = true;
  } else if (startsWithNoCase(line, "No. Points:")) {
    if (!parseCount(rest, points_)) return fail("its point count " + quoted(trim(rest)) + " is no count");
    seen.points = true;
  } else if (startsWithNoCase(line, "Variables:")) {
    if (!seen.count) return fail("its header lists variables before their count");
    if (!readVariables(line, seen.variableCount)) return false;
    seen.variables = true;
  } else if (startsWithNoCase(line, "Binary:") || startsWithNoCase(line, "Values:")) {
    binary_ = startsWithNoCase(line, "Binary:");
    if (!seen.variables || !seen.points) return fail("its header lacks the variable list or the point count");
    seen.done = true;
  }
  // Other lines (Date, Dimensions, Command, Option, ...) say nothing the rows need.
  return true;
}

bool RawReader::nextPlot() {
  bool first = plots_ == 0;
  if (!skipRows()) return false;
  error_.clear();
  plotName_.clear();
  variables_.clear();
  complex_ = false;
  binary_ = false;
  points_ = 0;
  rowsRead_ = 0;

  if (!readTitle(first)) return false;
  std::string_view line;
  HeaderSeen seen;
  while (!seen.done) {
    if (!headerLine(line) || !readHeaderField(line, seen)) return false;
  }
  if (!binary_) {
    // ASCII data starts on the line after "Values:"; anything after the colon is a first value.
    std::string_view after = line.substr(7);
    if (!trim(after).empty()) return fail("its \"Values:\" line holds " + quoted(after));
  }
  row_.assign(variables_.size(), 0.0);
  ++plots_;
  inData_ = true;
  return true;
}

bool RawReader::isTransient() const { return startsWithNoCase(plotName_, "Transient"); }

bool RawReader::findTransient() {
  std::string others;
  while (nextPlot()) {
    if (isTransient()) {
      if (complex_) return fail("its transient analysis holds complex data");
      return true;
    }
    if (!others.empty()) others += ", ";
    others += plotName_.empty() ? "a plot without a name" : plotName_;
  }
  if (!error_.empty()) return false;
  return fail("it holds no transient analysis, only " + others);
}

int RawReader::find(std::string_view name) const {
  for (std::size_t i = 0; i < variables_.size(); ++i)
    if (equalNoCase(variables_[i].name, name)) return static_cast<int>(i);
  return -1;
}

bool RawReader::next() {
  if (!inData_) return false;
  if (rowsRead_ == points_) {
    inData_ = false;
    return false;
  }
  if (complex_) return fail("its data is complex");
  if (binary_) {
    std::size_t rowBytes = row_.size() * sizeof(double);
    if (end_ - begin_ < rowBytes && !fill(rowBytes)) {
      if (readFault_) return fail("read error: " + error_);
      return fail("the data is cut short after " + std::to_string(rowsRead_) + " of " + std::to_string(points_) +
                  " points");
    }
    std::memcpy(row_.data(), buffer_.data() + begin_, rowBytes);
    begin_ += rowBytes;
    ++rowsRead_;
    return true;
  }
  return nextAsciiRow();
}

bool RawReader::nextAsciiRow() {
  std::string_view token;
  auto cut = [&] {
    if (readFault_) return fail("read error: " + error_);
    return fail("the data is cut short after " + std::to_string(rowsRead_) + " of " + std::to_string(points_) +
                " points");
  };
  if (!nextAsciiToken(token)) return cut();
  std::uint64_t index = 0;
  if (!parseCount(token, index) || index != rowsRead_)
    return fail("point " + std::to_string(rowsRead_) + " begins with " + quoted(token));
  for (double& value : row_) {
    if (!nextAsciiToken(token)) return cut();
    auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
    if (ec != std::errc() || end != token.data() + token.size())
      return fail("a value of point " + std::to_string(rowsRead_) + " is " + quoted(token) + ", no number");
  }
  ++rowsRead_;
  return true;
}

}  // namespace tracedrive
