// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "io/byte_source.h"

namespace tracedrive {

// One vector of a raw file's plot, as its header lists it.
struct RawVariable {
  std::string name;  ///< as written, e.g. "time", "v(1)", "i(v1)"
  std::string type;  ///< "time", "voltage", "current", ...
};

// Reads a simulator's raw file (the format ngspice writes with -r or
// `write`), binary or ASCII, one plot after another and one row at a time:
// only the header and one row are ever held, so memory does not grow with
// the file. Real data only; complex plots can be skipped but not read.
class RawReader {
 public:
  /// A reader over `source`, which must outlive it.
  explicit RawReader(ByteSource& source);

  /// Reads the next plot's header; false at a clean end of the file
  /// (error() empty) or on a fault (error() says why). Rows of the plot
  /// before that are not read yet are skipped.
  bool nextPlot();
  /// Reads headers until a transient analysis with real data; false with
  /// error() set when the file holds none or cannot be read.
  bool findTransient();

  /// Why the last call failed; empty when it did not.
  const std::string& error() const { return error_; }

  /// The plot's name, e.g. "Transient Analysis", "AC Analysis".
  const std::string& plotName() const { return plotName_; }
  /// True when the plot's name says it is a transient analysis.
  bool isTransient() const;
  /// True when the plot holds complex values (two numbers per value).
  bool isComplex() const { return complex_; }
  /// True when the data section is binary ("Binary:"), false for "Values:".
  bool isBinary() const { return binary_; }
  /// The plot's vectors in row order; the first is the scale (time).
  const std::vector<RawVariable>& variables() const { return variables_; }
  /// The point count the header declares.
  std::uint64_t pointCount() const { return points_; }
  /// The column of the vector named `name`, matched without regard to case;
  /// -1 when the plot has none.
  int find(std::string_view name) const;

  /// Reads the plot's next row; false after the last one (error() empty) or
  /// on a fault: complex data, a row cut short, a value that is no number.
  bool next();
  /// The row next() read: one value per variable.
  std::span<const double> row() const { return row_; }
  /// The scale (time) of the row next() read.
  double time() const { return row_[0]; }
  /// How many rows of the plot next() has read.
  std::uint64_t rowsRead() const { return rowsRead_; }

 private:
  struct HeaderSeen;

  bool fail(std::string why);
  /// Reads a header line, failing where the file ends or cannot be read.
  bool headerLine(std::string_view& line);
  /// Reads up to a plot's "Title:" line (past blank lines after the first
  /// plot); false at the end or, failing, when it is not one.
  bool readTitle(bool first);
  /// Reads a header line other than the title into the plot and `seen`.
  bool readHeaderField(std::string_view line, HeaderSeen& seen);
  /// Reads `count` variables, the first on the "Variables:" `line` or after it.
  bool readVariables(std::string_view line, std::uint64_t count);
  bool fill(std::size_t want);
  bool readLine(std::string_view& line);
  bool skipRows();
  bool nextAsciiRow();
  bool nextAsciiToken(std::string_view& token);

  ByteSource& source_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;  ///< first unread byte in buffer_
  std::size_t end_ = 0;    ///< one past the last byte read into buffer_
  bool eof_ = false;
  bool readFault_ = false;
  bool inData_ = false;  ///< between a header and the end of its rows
  std::size_t plots_ = 0;  ///< headers read whole

  std::string error_;
  std::string plotName_;
  bool complex_ = false;
  bool binary_ = false;
  std::vector<RawVariable> variables_;
  std::uint64_t points_ = 0;
  std::vector<double> row_;
  std::uint64_t rowsRead_ = 0;
};

}  // namespace tracedrive
