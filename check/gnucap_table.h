// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "check/result_reader.h"
#include "io/byte_source.h"

namespace tracedrive {

/// A number as gnucap prints it: a decimal with an optional scale letter
/// ("2.4", "1.u", "-845.f", "12.5K", "3.3Meg") or an exponent ("1.5E+15");
/// nothing for any other text.
std::optional<double> gnucapNumber(std::string_view text);

/// True when `head`, a file's first bytes, begins as gnucap's output does:
/// its banner ("Gnucap "), or a table's "#Time" heading.
bool looksLikeGnucapOutput(std::string_view head);

// Reads the table gnucap prints for `.print tran` (what `gnucap -b` writes
// on its standard output, banner and all, or the table alone), one row at a
// time: each "#Time" heading begins a transient analysis, and the rows
// below it are its points.
class GnucapTableReader final : public ResultReader {
 public:
  /// A reader over `source`, which must outlive it.
  explicit GnucapTableReader(ByteSource& source);

  /// The number of the line the reader is at, from 1.
  std::uint64_t line() const { return line_; }
  std::uint64_t analyses() const override { return ended_ ? transients_ : 0; }

 protected:
  bool openAnalysis(const ResultRequest& request) override;
  ReadStatus readRow(std::span<double> row) override;

 private:
  /// The next line without its line end; false at the end of the file, or
  /// on a fault (a line cut short, a read error), which `cut` then says.
  bool nextLine(std::string_view& out, bool& cut);
  bool takeHeading(std::string_view heading, const ResultRequest& request);
  /// Reads the rest of the file after the table, counting its headings.
  ReadStatus finish(std::string_view line);

  ByteSource& source_;
  std::string buffer_;
  std::size_t begin_ = 0;
  bool eof_ = false;
  bool readFailed_ = false;
  std::uint64_t line_ = 0;
  std::size_t columns_ = 0;          ///< values per row after the time
  std::vector<std::size_t> wanted_;  ///< each requested vector's column, from 0 after the time
  std::vector<double> values_;       ///< one row's values after the time
  std::uint64_t transients_ = 0;     ///< "#Time" headings met
  bool ended_ = false;               ///< the table ended and the rest was read
};

}  // namespace tracedrive
