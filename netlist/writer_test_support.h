// SPDX-License-Identifier: MIT
#pragma once

// What the writers' tests feed the netlist writer, and what it writes back:
// samples placed on channels of a recording, written with the event form's
// two data files at fixed names.

#include <string>
#include <vector>

#include "capture/recording.h"
#include "io/text_sink.h"
#include "netlist/driver_writer.h"

namespace tracedrive::testing {

/// Samples to place on one channel, in order.
struct Feed {
  int channel;
  std::vector<Sample> samples;
};

/// Everything one writeDriver() call wrote.
struct Written {
  std::string netlist, pins, power, console;
};

/// Writes the netlist of `feeds` with `settings`, the trace ending at
/// `traceEnd`; the data files are /d/run.pins.dsrc and /d/run.power.dsrc.
inline Written write(const std::vector<Feed>& feeds, const DriverSettings& settings,
                     double traceEnd = 0.0) {
  Recording recording;
  for (const Feed& f : feeds) {
    for (const Sample& s : f.samples) recording.append(f.channel, s);
  }
  recording.setEnd(traceEnd);
  StringSink out, console, pins, power;
  writeDriver(out, recording, settings, console,
              {{&pins, "/d/run.pins.dsrc"}, {&power, "/d/run.power.dsrc"}});
  return {out.text(), pins.text(), power.text(), console.text()};
}

}  // namespace tracedrive::testing
