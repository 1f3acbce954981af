// SPDX-License-Identifier: MIT
/*
 * Reader of the binary raw files LTspice writes. The header is text in
 * UTF-16LE (two bytes a character, maybe after the byte order mark FF FE),
 * one field a line:
 *
 *   Title: * C:\board\board.asc
 *   Date: Mon Dec 21 06:00:00 2026
 *   Plotname: Transient Analysis
 *   Flags: real forward                  (maybe "double", "fastaccess", "stepped")
 *   No. Variables: 3
 *   No. Points:          1234
 *   Offset:   0.0000000000000000e+000    added to every time
 *   Command: Linear Technology Corporation LTspice XVII
 *   Variables:
 *   <TAB>0<TAB>time<TAB>time
 *   <TAB>1<TAB>V(out)<TAB>voltage         names as LTspice writes them:
 *   <TAB>2<TAB>I(R1)<TAB>device_current   V(node), I(device), matched without regard to case
 *   Binary:
 *
 * Then the data, in this machine's byte order: per point the time as a
 * float64 and every other vector as a float32 (with "double", every vector
 * a float64), point after point; with "fastaccess" vector after vector
 * instead: every point's time, then every point of vector 1, and so on. The
 * sign bit of a time is a mark of LTspice's waveform compression, not a
 * sign: the time is its magnitude. A `.step` run ("stepped") puts its steps
 * one after another in the one plot, each beginning again at time 0; each
 * is an analysis of its own, the first checked unless asked for another.
 *
 * The point-after-point layout is read one point at a time. A fastaccess
 * file can only be read by vector, so the checked vectors are held whole;
 * one whose vectors would take more than kMostFastAccessBytes is refused.
 */
#include "check/ltspice_raw.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

namespace tracedrive {

namespace {

constexpr std::size_t kBlock = std::size_t{1} << 20;
constexpr std::size_t kMaxLine = std::size_t{1} << 16;  // characters of a header line
constexpr std::uint64_t kMaxVectors = std::uint64_t{1} << 20;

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

std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  return text;
}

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
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

std::string_view after(std::string_view line) {
  return line.substr(std::min(line.size(), line.find(':') + 1));
}

}  // namespace

bool looksLikeLtspiceRaw(std::string_view head) {
  if (head.starts_with("\xff\xfe")) head.remove_prefix(2);
  return head.starts_with(std::string_view("T\0i\0t\0l\0e\0:\0", 12));
}

LtspiceRawReader::LtspiceRawReader(ByteSource& source) : source_(source), buffer_(kBlock) {}

bool LtspiceRawReader::fill(std::size_t want) {
  if (end_ - begin_ >= want) return true;
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (buffer_.size() < want) buffer_.resize(want);
  while (end_ < want && !eof_) {
    const std::ptrdiff_t got = source_.read(buffer_.data() + end_, buffer_.size() - end_);
    if (got < 0) {
      readFailed_ = true;
      eof_ = true;
      return fault(std::string("read error: ") + std::strerror(errno));
    }
    if (got == 0) eof_ = true;
    end_ += static_cast<std::size_t>(got);
  }
  return end_ - begin_ >= want;
}

// A header line in UTF-16LE, as ASCII: any other character is '?'.
bool LtspiceRawReader::headerLine(std::string& out) {
  out.clear();
  for (;;) {
    if (!fill(2)) return readFailed_ ? false : fault("its header is cut short");
    const auto low = static_cast<unsigned char>(buffer_[begin_]);
    const auto high = static_cast<unsigned char>(buffer_[begin_ + 1]);
    begin_ += 2;
    if (high == 0 && low == '\n') break;
    if (high == 0 && low == '\r') continue;
    out += (high == 0 && low >= 0x20 && low < 0x7f) || (high == 0 && low == '\t')
               ? static_cast<char>(low)
               : '?';
    if (out.size() > kMaxLine) return fault("a line of its header is longer than 64 Ki characters");
  }
  return true;
}

bool LtspiceRawReader::takeVariable(std::uint64_t index, std::string_view line,
                                    const ResultRequest& request) {
  std::string_view rest = line;
  std::uint64_t at = 0;
  const std::string_view number = word(rest), name = word(rest), type = word(rest);
  if (!parseCount(number, at) || at != index || type.empty())
    return fault("variable " + std::to_string(index) + " of its header is listed as \"" +
                 std::string(trim(line)) + "\"");
  if (index == 0 && !equalNoCase(type, "time"))
    return fault("its transient analysis does not begin with time");
  for (std::size_t k = 0; k < request.vectors.size(); ++k) {
    if (columns_[k] == 0 && index > 0 && equalNoCase(name, request.vectors[k])) columns_[k] = index;
  }
  return true;
}

// What a header has said so far.
struct LtspiceRawReader::Header {
  bool transient = false, complex = false, done = false;
  std::string plot;
};

bool LtspiceRawReader::takeCount(std::string_view text, std::uint64_t& out, bool vectors) {
  if (!parseCount(after(text), out) || (vectors && (out == 0 || out > kMaxVectors)))
    return fault(std::string(vectors ? "its variable count" : "its point count") + " \"" +
                 std::string(trim(after(text))) + "\" is no count");
  return true;
}

bool LtspiceRawReader::readField(std::string_view text, Header& h, const ResultRequest& request) {
  if (startsWithNoCase(text, "Plotname:")) {
    h.plot = trim(after(text));
    h.transient = startsWithNoCase(h.plot, "Transient");
  } else if (startsWithNoCase(text, "Flags:")) {
    std::string_view flags = after(text);
    for (std::string_view f = word(flags); !f.empty(); f = word(flags)) {
      doubles_ = doubles_ || equalNoCase(f, "double");
      fastAccess_ = fastAccess_ || equalNoCase(f, "fastaccess");
      h.complex = h.complex || equalNoCase(f, "complex");
    }
  } else if (startsWithNoCase(text, "No. Variables:")) {
    return takeCount(text, vectorCount_, true);
  } else if (startsWithNoCase(text, "No. Points:")) {
    return takeCount(text, points_, false);
  } else if (startsWithNoCase(text, "Offset:")) {
    const std::string_view v = trim(after(text));
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), offset_);
    if (ec != std::errc() || !std::isfinite(offset_))
      return fault("its offset \"" + std::string(v) + "\" is no number");
  } else if (startsWithNoCase(text, "Variables:")) {
    if (vectorCount_ == 0) return fault("its header lists variables before their count");
    std::string line;
    for (std::uint64_t i = 0; i < vectorCount_; ++i) {
      if (!headerLine(line) || !takeVariable(i, line, request)) return false;
    }
    haveVariables_ = true;
  } else if (startsWithNoCase(text, "Binary:")) {
    h.done = true;
  } else if (startsWithNoCase(text, "Values:")) {
    return fault("it is an ASCII LTspice file; save it as binary (the default)");
  }
  return true;
}

bool LtspiceRawReader::readHeader(const ResultRequest& request) {
  if (fill(2) && buffer_[begin_] == '\xff' && buffer_[begin_ + 1] == '\xfe') begin_ += 2;
  std::string line;
  Header h;
  columns_.assign(request.vectors.size(), 0);
  while (!h.done) {
    if (!headerLine(line) || !readField(line, h, request)) return false;
  }
  if (!haveVariables_) return fault("its header lacks the variable list");
  if (!h.transient)
    return fault("it holds no transient analysis, only " +
                 (h.plot.empty() ? "a plot without a name" : h.plot));
  if (h.complex) return fault("its transient analysis holds complex data");
  for (std::size_t k = 0; k < columns_.size(); ++k) {
    if (columns_[k] == 0) return missing(k, "the vectors of its header");
  }
  return true;
}

bool LtspiceRawReader::readPoint() {
  const std::size_t width = doubles_ ? sizeof(double) : sizeof(float);
  const std::size_t bytes = sizeof(double) + static_cast<std::size_t>(vectorCount_ - 1) * width;
  if (!fill(bytes)) {
    return readFailed_ ? false
                       : fault("the data is cut short after " + std::to_string(point_) + " of " +
                               std::to_string(points_) + " points");
  }
  const char* at = buffer_.data() + begin_;
  double t = 0;
  std::memcpy(&t, at, sizeof t);
  time_ = std::fabs(t) + offset_;
  for (std::size_t k = 0; k < columns_.size(); ++k) {
    const char* value = at + sizeof(double) + (columns_[k] - 1) * width;
    if (doubles_) {
      std::memcpy(&values_[k], value, sizeof(double));
    } else {
      float f = 0;
      std::memcpy(&f, value, sizeof f);
      values_[k] = f;
    }
  }
  begin_ += bytes;
  return true;
}

bool LtspiceRawReader::loadColumn(std::uint64_t column) {
  const std::size_t width = doubles_ ? sizeof(double) : sizeof(float);
  std::vector<std::size_t> takers;
  for (std::size_t k = 0; k < columns_.size(); ++k) {
    if (columns_[k] == column) takers.push_back(k);
  }
  for (std::size_t k : takers)
    (doubles_ ? doubleColumns_[k].resize(points_) : valueColumns_[k].resize(points_));
  for (std::uint64_t p = 0; p < points_; ++p) {
    if (!fill(width))
      return readFailed_ ? false : fault("the data is cut short inside its vectors");
    for (std::size_t k : takers) {
      void* to = doubles_ ? static_cast<void*>(&doubleColumns_[k][p])
                          : static_cast<void*>(&valueColumns_[k][p]);
      std::memcpy(to, buffer_.data() + begin_, width);
    }
    begin_ += width;
  }
  return true;
}

bool LtspiceRawReader::loadColumns() {
  const std::size_t width = doubles_ ? sizeof(double) : sizeof(float);
  const double held = static_cast<double>(points_) *
                      (sizeof(double) + static_cast<double>(columns_.size() * width));
  if (held > static_cast<double>(kMostFastAccessBytes)) {
    return fault("its vectors are stored one after another (FastAccess) and the " +
                 std::to_string(columns_.size()) +
                 " checked would take more than 48 MiB; save it without FastAccess");
  }
  timeColumn_.resize(points_);
  valueColumns_.assign(columns_.size(), {});
  doubleColumns_.assign(columns_.size(), {});
  for (std::uint64_t p = 0; p < points_; ++p) {
    if (!fill(sizeof(double)))
      return readFailed_ ? false : fault("the data is cut short inside its vectors");
    std::memcpy(&timeColumn_[p], buffer_.data() + begin_, sizeof(double));
    begin_ += sizeof(double);
  }
  for (std::uint64_t column = 1; column < vectorCount_; ++column) {
    if (!loadColumn(column)) return false;
  }
  return true;
}

// Takes point `point` (point_ of them read so far) into time_ and values_.
bool LtspiceRawReader::fetch(std::uint64_t point) {
  if (!fastAccess_) return readPoint();
  time_ = std::fabs(timeColumn_[point]) + offset_;
  for (std::size_t k = 0; k < columns_.size(); ++k)
    values_[k] = doubles_ ? doubleColumns_[k][point] : valueColumns_[k][point];
  return true;
}

bool LtspiceRawReader::openAnalysis(const ResultRequest& request) {
  analysis_ = request.analysis;
  values_.assign(request.vectors.size(), 0.0);
  if (!readHeader(request)) return false;
  if (fastAccess_ && !loadColumns()) return false;
  // Up to the first point of the step asked for: each step begins at time 0.
  while (point_ < points_) {
    if (!fetch(point_)) return false;
    if (point_ == 0 || time_ == offset_) ++step_;
    ++point_;
    if (step_ == analysis_) {
      pending_ = true;
      return true;
    }
  }
  if (step_ == 0) return fault("its transient analysis holds no points");
  return fault("it holds " + std::to_string(step_) + (step_ == 1 ? " step" : " steps") + ", not " +
               std::to_string(analysis_));
}

ReadStatus LtspiceRawReader::readRow(std::span<double> row) {
  if (!pending_) {
    if (point_ == points_) {
      steps_ = step_;
      return ReadStatus::kEnd;
    }
    if (!fetch(point_)) return ReadStatus::kFault;
    ++point_;
    if (time_ == offset_) {
      // The next step: count the rest, so that the file is known whole.
      ++step_;
      for (; point_ < points_; ++point_) {
        if (!fetch(point_)) return ReadStatus::kFault;
        if (time_ == offset_) ++step_;
      }
      steps_ = step_;
      return ReadStatus::kEnd;
    }
  }
  pending_ = false;
  row[0] = time_;
  std::copy(values_.begin(), values_.end(), row.begin() + 1);
  return ReadStatus::kRow;
}

}  // namespace tracedrive
