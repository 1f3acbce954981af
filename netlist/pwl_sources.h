// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "capture/recording.h"
#include "io/text_sink.h"
#include "netlist/driver_settings.h"
#include "netlist/written_samples.h"

namespace tracedrive {

// Writes a source's point list, "PWL(t v  t v  )" on the source's line, or
// with `wrap` above 0 over "+" continuation lines of at most `wrap`
// characters: the points keep their text, only the spaces between them
// become line breaks.
class PointList {
 public:
  /// Starts the list with "PWL(".
  PointList(TextSink& out, std::size_t wrap);
  /// Appends one point.
  void add(std::string_view time, double level);
  /// Ends the list with ")".
  void close();

 private:
  TextSink& out_;
  std::size_t wrap_;
  std::size_t column_ = 0;
  bool first_ = true;
};

/// Prints "Pin <p>  samples = <n>" for `pin`.
void printSampleCount(TextSink& console, const Recording& recording, int pin);

/// Writes the PWL source VPin<p> of `pin` and its output resistor, warning
/// on `console` about changes that go back in time.
void writePwlSource(TextSink& out, TextSink& console, const Recording& recording, int pin,
                    const DriverSettings& settings);

/// Writes the sources of `pin`, which lets go at times: VPin<p> with the
/// levels of its samples `level`, VEn<p> from en<p> to ground at 1 V where
/// it drives and 0 V where it lets go (each change ramps over one written
/// time step ending at it, so the switch flips at the change), Rr<p> and
/// the switch S<p>. False, with nothing
/// written, when the pin never has a level.
bool writeSwitchedPwlSource(TextSink& out, TextSink& console, const SampleCursor& level,
                            const std::optional<SampleCursor>& enable, int pin,
                            const DriverSettings& settings);

/// Writes the PWL form's sources: the sample count line of every pin on
/// `console`, each followed by its warnings, and a source with its resistor
/// for every pin with samples, then the power-sense source
/// Vpowersense_16_17 when the state has samples.
void writePwlSources(TextSink& out, TextSink& console, const Recording& recording,
                     const DriverSettings& settings);

}  // namespace tracedrive
