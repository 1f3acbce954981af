// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "check/result_reader.h"
#include "io/byte_source.h"

namespace tracedrive {

/// True when `head`, a file's first bytes, begins as LTspice's raw file
/// does: "Title:" in UTF-16LE, maybe after a byte order mark.
bool looksLikeLtspiceRaw(std::string_view head);

/// The most bytes a FastAccess file's checked columns may take in memory.
inline constexpr std::size_t kMostFastAccessBytes = std::size_t{48} << 20;

// Reads LTspice's binary raw file of a transient analysis: a header in
// UTF-16LE, then per point the time as a float64 and every other vector as
// a float32 (all float64 with the "double" flag), point after point, or
// vector after vector with "fastaccess". The steps of a `.step` run stand
// one after another in one plot, each starting again at time 0; each step
// is an analysis of its own.
class LtspiceRawReader final : public ResultReader {
 public:
  /// A reader over `source`, which must outlive it.
  explicit LtspiceRawReader(ByteSource& source);

  /// How many steps the file holds, each an analysis, once next() gave kEnd.
  std::uint64_t analyses() const override { return steps_; }

 protected:
  bool openAnalysis(const ResultRequest& request) override;
  ReadStatus readRow(std::span<double> row) override;

 private:
  bool fill(std::size_t want);
  bool headerLine(std::string& out);
  struct Header;
  bool readHeader(const ResultRequest& request);
  bool readField(std::string_view text, Header& h, const ResultRequest& request);
  bool takeCount(std::string_view text, std::uint64_t& out, bool vectors);
  bool loadColumn(std::uint64_t column);
  bool takeVariable(std::uint64_t index, std::string_view line, const ResultRequest& request);
  /// Reads one point of the point-after-point layout into time_ and values_.
  bool readPoint();
  bool loadColumns();
  bool fetch(std::uint64_t point);

  ByteSource& source_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0, end_ = 0;
  bool eof_ = false;
  bool readFailed_ = false;

  std::uint64_t vectorCount_ = 0, points_ = 0;
  bool doubles_ = false, fastAccess_ = false, haveVariables_ = false;
  double offset_ = 0.0;
  std::vector<std::uint64_t> columns_;  ///< each requested vector's column
  std::uint64_t analysis_ = 1;
  std::uint64_t step_ = 0;  ///< the step the last point read belongs to, from 1
  std::uint64_t steps_ = 0;
  std::uint64_t point_ = 0;  ///< points read
  bool pending_ = false;     ///< a point is read and not yet handed out
  double time_ = 0.0;
  std::vector<double> values_;                    ///< the requested vectors of the point read
  std::vector<double> timeColumn_;                ///< fastaccess: every point's time
  std::vector<std::vector<float>> valueColumns_;  ///< fastaccess: each requested column
  std::vector<std::vector<double>> doubleColumns_;
};

}  // namespace tracedrive
