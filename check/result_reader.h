// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "io/byte_source.h"

namespace tracedrive {

/// What a read of a result's next row gave.
enum class ReadStatus : std::uint8_t {
  kRow,    ///< a row: row() holds it
  kEnd,    ///< the analysis ended, and the file was read to its end without a fault
  kFault,  ///< the file is bad or could not be read: error() says why
};

/// What the check asks of a result: which analysis, and which vectors.
struct ResultRequest {
  /// The vectors to follow, e.g. "v(1)", matched without regard to case.
  std::vector<std::string> vectors;
  /// Which transient analysis of the file to read: 1 the first.
  std::uint64_t analysis = 1;
};

// A simulation's result, read one row at a time: the transient analysis
// asked for, its time and the vectors asked for in each row, and nothing
// else held. Each format is a class behind this one: it finds the analysis
// (openAnalysis) and reads its rows (readRow); what holds for every format
// is checked here: time never goes back, every value read is finite, and a
// fault, once raised, stays raised.
class ResultReader {
 public:
  virtual ~ResultReader() = default;
  ResultReader() = default;
  ResultReader(const ResultReader&) = delete;
  ResultReader& operator=(const ResultReader&) = delete;

  /// Reads up to the first row of the analysis `request` asks for; false
  /// with error() set when the file holds none, lacks a vector
  /// (missingVector()), or cannot be read.
  bool open(const ResultRequest& request);
  /// Reads the next row: kRow, kEnd after the last one once the rest of the
  /// file proved sound, or kFault (every later call too).
  ReadStatus next();
  /// The row next() read: the time, then one value per requested vector in
  /// the request's order.
  std::span<const double> row() const { return row_; }
  /// How many rows next() has read.
  std::uint64_t rowsRead() const { return rowsRead_; }
  /// How many transient analyses (or steps of one) the file holds, once
  /// next() gave kEnd; 0 when the reader cannot tell.
  virtual std::uint64_t analyses() const { return 0; }
  /// Why a call failed; empty while none has.
  const std::string& error() const { return error_; }
  /// After open() failed for a vector the analysis lacks: its index in the request.
  std::optional<std::size_t> missingVector() const { return missing_; }
  /// After open() failed for a missing vector: some of the analysis's
  /// vector names, for the message ("time, v(1), v(2)" or "time, v(1), ... (40 in all)").
  const std::string& vectorsShown() const { return shown_; }

 protected:
  /// Finds the analysis `request` asks for and the column of each of its
  /// vectors; false, through fault() or missing(), when it cannot.
  virtual bool openAnalysis(const ResultRequest& request) = 0;
  /// Reads the next row into `row` (time, then the requested vectors):
  /// kRow, kEnd, or kFault through fault().
  virtual ReadStatus readRow(std::span<double> row) = 0;

  /// Raises the fault `why` (kept when one is raised already); returns false.
  bool fault(std::string why);
  /// Raises "no vector" for request vector `index`, the file holding `shown`.
  bool missing(std::size_t index, std::string shown);

 private:
  std::string error_;
  std::optional<std::size_t> missing_;
  std::string shown_;
  std::vector<double> row_;
  std::vector<std::string> names_;  ///< the requested vectors' names, for messages
  std::uint64_t rowsRead_ = 0;
  bool opened_ = false;
};

// A byte source that serves bytes read ahead of it first, then the rest of
// the source it was read from: a file's first bytes can be looked at before
// its reader takes it.
class PeekedSource final : public ByteSource {
 public:
  /// Reads up to `ahead` bytes of `source` (which must outlive it) now.
  PeekedSource(ByteSource& source, std::size_t ahead);
  /// The bytes read ahead (fewer at a short file's end); a read error
  /// leaves them short and readFailed() set.
  std::string_view head() const { return head_; }
  /// True when reading ahead met a read error.
  bool readFailed() const { return failed_; }
  std::ptrdiff_t read(char* out, std::size_t n) override;

 private:
  ByteSource& source_;
  std::string head_;
  std::size_t at_ = 0;
  bool failed_ = false;
};

/// A reader for the result in `source` (which must outlive it, read ahead
/// by at least 64 bytes), chosen by its first bytes; nothing, with `why`
/// set, when the file is plainly no result.
std::unique_ptr<ResultReader> openResult(PeekedSource& source, std::string& why);

/// True when `head`, a file's first bytes, begins as a raw file does.
bool looksLikeRawFile(std::string_view head);

}  // namespace tracedrive
