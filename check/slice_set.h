// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tracedrive {

// One line of a split run's manifest: a slice's share of the trace and its
// warm-up start (seconds of the trace), its netlist and its raw file (names
// beside the manifest unless they begin with '/').
struct ManifestSlice {
  int index = 0;
  double shareFrom = 0.0;
  double shareTo = 0.0;
  double warmupFrom = 0.0;
  std::string netlist;
  std::string raw;
};

/// True when `path` names a split run's manifest (it ends in ".slices").
bool isSliceManifest(std::string_view path);

/// Reads a manifest's text: a line per slice, index 1, 2, ... in order,
/// each share beginning where the one before ends and its warm-up no later
/// than its share, six fields a tab apart. Nothing, with `fault` saying
/// which line is wrong and how, when it is not one.
std::optional<std::vector<ManifestSlice>> parseManifest(std::string_view text, std::string& fault);

// The rows of a split run's raw files as the rows of one run of the whole
// trace: each slice's rows shifted back by its warm-up start, and only those
// of its share (the first slice's from its start, the last one's to its
// end), in order; a slice's rows past its share are not read. One raw
// file is open at a time, one row held. A slice
// whose raw file is missing, older than its netlist, cannot be read, lacks
// a vector or ends before its share does is named in errors(), and the
// rows go on with the next slice, so that every such slice is named.
class SliceRows {
 public:
  /// Rows of `slices`, their files beside `folder` ("" or ending in '/'),
  /// each row holding the vectors called `vectors` ("v(1)", ...), matched
  /// without regard to case.
  SliceRows(std::vector<ManifestSlice> slices, std::string folder,
            std::vector<std::string> vectors);
  ~SliceRows();
  SliceRows(const SliceRows&) = delete;
  SliceRows& operator=(const SliceRows&) = delete;

  /// Reads the next row; false after the last one.
  bool next();
  /// The row's time in seconds of the trace.
  double time() const { return time_; }
  /// The row's values, one per vector in order.
  std::span<const double> values() const { return values_; }
  /// One line per slice that failed ("Error, slice 7 of 16: out.7.raw is
  /// cut short\n"); empty when every slice was whole.
  const std::string& errors() const { return errors_; }

 private:
  struct Open;
  bool openSlice();
  bool finishSlice();
  void failSlice(std::string why);

  std::vector<ManifestSlice> slices_;
  std::string folder_;
  std::vector<std::string> vectors_;
  std::size_t at_ = 0;  ///< the slice being read
  std::unique_ptr<Open> open_;
  double lastTime_ = 0.0;  ///< the last row's time in the slice's own seconds
  double time_ = 0.0;
  std::vector<double> values_;
  std::string errors_;
};

}  // namespace tracedrive
