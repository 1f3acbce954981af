// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "check/pin_check.h"

namespace tracedrive {

/// One strip of a check's picture: a checked pin and the name it is shown by.
struct PlotStrip {
  int pin;            ///< the pin, 0 to 63
  std::string label;  ///< e.g. "pin 3 top.pwm"
};

/// The most failures a picture marks on each pin; a report that found more
/// says so beside the strip.
inline constexpr std::size_t kFailuresMarked = 200;

// A picture of one check, drawn by gnuplot: one strip per checked pin with
// its node, the level its trace expects, the vih and vil lines, the
// stretches without an expectation (a pin that has let go) shaded, and every
// failure marked at its time with its reason; trace time on the axis. When a
// few failures stand among many changes a second page (OUT-failures.png)
// zooms on each. The rows and the expectations go to files in a temporary
// folder as the check goes by, so memory does not grow with the result.
class CheckPlot {
 public:
  CheckPlot();
  ~CheckPlot();
  CheckPlot(const CheckPlot&) = delete;
  CheckPlot& operator=(const CheckPlot&) = delete;

  /// Makes the temporary folder for `strips`; rows are at result time and
  /// drawn at result time plus `timeOffset` (a slice's start). False, with
  /// error() set, when the folder or its files cannot be made.
  bool begin(std::vector<PlotStrip> strips, const CheckSettings& settings, double vdd,
             double timeOffset);

  /// A source that passes on the changes of `changes` (which must outlive
  /// the plot) for strip `strip` and notes each one; stays valid as long as
  /// the plot.
  ChangeSource& watch(std::size_t strip, ChangeSource& changes);
  /// Where strip `strip`'s check keeps every failure for the marks.
  std::vector<Failure>& failures(std::size_t strip) { return failures_[strip]; }

  /// One row of the result: its time and each strip's node, in strip order.
  void row(double time, std::span<const double> volts);

  /// Draws the picture of `results` (one per strip, in order) with the
  /// program `gnuplot` into `path`, which is replaced only once gnuplot
  /// drew it whole; false, with error() set, when it could not be drawn.
  /// `pageTwo` is set to the second page's path when one was drawn.
  bool draw(const std::string& path, std::span<const PinResult> results, const std::string& gnuplot,
            std::string& pageTwo);

  /// Why the last call failed.
  const std::string& error() const { return error_; }

  /// The script draw() gave gnuplot (for tests and for a user's own edits).
  const std::string& script() const { return script_; }

 private:
  class Watch;
  bool fail(std::string why);
  void writeStrip(std::string& gp, std::size_t s, const PinResult& result, bool zoom) const;
  std::string mainPage(std::span<const PinResult> results) const;
  std::string failurePage(std::span<const PinResult> results, const std::string& path) const;
  bool runGnuplot(const std::string& gnuplot);

  std::vector<PlotStrip> strips_;
  CheckSettings settings_;
  double vdd_ = 3.2;
  double offset_ = 0.0;
  std::string folder_;  ///< the temporary folder, empty before begin()
  std::FILE* wave_ = nullptr;
  std::vector<std::unique_ptr<Watch>> watches_;
  std::vector<std::vector<Failure>> failures_;
  std::vector<double> rowBuffer_;
  double first_ = 0.0, last_ = 0.0;
  bool anyRow_ = false;
  std::string error_;
  std::string script_;
};

}  // namespace tracedrive
