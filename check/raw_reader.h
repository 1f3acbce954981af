// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "check/result_reader.h"
#include "io/byte_source.h"

namespace tracedrive {

/// The longest line of a raw file's header, and of an ASCII value (1 MiB).
inline constexpr std::size_t kMaxRawLine = std::size_t{1} << 20;
/// The most vectors a raw file's plot may hold.
inline constexpr std::uint64_t kMaxRawVectors = std::uint64_t{1} << 20;

// Reads a simulator's raw file (the format ngspice writes with -r or
// `write`), binary or ASCII, one plot after another and one row at a time:
// of a header only what the check asks for is kept, and one row, so memory
// grows neither with the file nor with its header. Real data only; complex
// plots are skipped.
class RawReader final : public ResultReader {
 public:
  /// A reader over `source`, which must outlive it.
  explicit RawReader(ByteSource& source);

  /// The plot's name, e.g. "Transient Analysis", after open().
  const std::string& plotName() const { return plotName_; }
  /// True when the plot's data is binary ("Binary:"), false for "Values:".
  bool isBinary() const { return binary_; }
  /// The point count the plot's header declares.
  std::uint64_t pointCount() const { return points_; }
  /// How many vectors the plot holds, the scale (time) first.
  std::uint64_t vectorCount() const { return vectorCount_; }
  std::uint64_t analyses() const override { return finished_ ? transients_ : 0; }

 protected:
  bool openAnalysis(const ResultRequest& request) override;
  ReadStatus readRow(std::span<double> row) override;

 private:
  enum class Line : std::uint8_t { kLine, kEnd, kTooLong, kFault };
  struct HeaderSeen;
  // Reads the next plot's header; false at a clean end of the file (no
  // error) or on a fault. The rows of the plot before it are skipped.
  bool nextPlot();
  bool readTitle();
  bool takeAnalysis();
  bool readHeaderField(std::string_view line, HeaderSeen& seen);
  bool readVariables(std::string_view line, HeaderSeen& seen);
  bool takeVariable(std::uint64_t index, std::string_view entry, std::string_view line);
  bool headerLine(std::string_view& line);
  Line readLine(std::string_view& line);
  bool fill(std::size_t want);
  bool readFault();
  bool skipRows();
  bool nextAsciiToken(std::string_view& token, bool& cut);
  ReadStatus readAsciiRow(std::span<double> row);
  ReadStatus readBinaryRow(std::span<double> row);
  bool cutShort();
  // After the analysis's last row: the rest of the file must be whole plots.
  ReadStatus finishFile();

  ByteSource& source_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;  ///< first unread byte in buffer_
  std::size_t end_ = 0;    ///< one past the last byte read into buffer_
  bool eof_ = false;
  int readErrno_ = 0;              ///< errno of a read error; 0 without one
  bool inData_ = false;            ///< between a header and the end of its rows
  std::uint64_t plots_ = 0;        ///< headers read whole
  std::uint64_t headerLines_ = 0;  ///< lines of the file read as header lines

  std::vector<std::string> wanted_;     ///< the requested vectors, lower case
  std::vector<std::uint64_t> columns_;  ///< each requested vector's column in this plot
  /// The analysis's requested columns in file order, each with its place in a row.
  std::vector<std::pair<std::uint64_t, std::size_t>> order_;
  std::string shown_;  ///< the first names of this plot, for a message
  std::string plotName_;
  bool complex_ = false;
  bool binary_ = false;
  std::uint64_t vectorCount_ = 0;
  std::uint64_t points_ = 0;
  std::uint64_t rowsRead_ = 0;
  bool scaleIsTime_ = false;
  bool finished_ = false;
  std::uint64_t transients_ =
      0;  ///< transient analyses met so far  ///< the analysis's rows and the rest of the file were read
};

}  // namespace tracedrive
