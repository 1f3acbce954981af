#pragma once

#include "capture/channel_table.h"
#include "io/text_sink.h"

namespace tracedrive {

/// Level of a pin sample: value times the 3.2 V output high level.
double pinLevel(std::int32_t value);

/// Level of a state sample: the power table's single-precision entry for the
/// value, 1.0 for values outside 0 to 15.
double stateLevel(std::int32_t value);

/// Writes the atmegadriver subcircuit for `table` to `out` (inside the test
/// bench when `testBench` is set) and prints one sample count line per pin,
/// and a warning for each change that goes back in time, on `console`.
void writeDriver(TextSink& out, const ChannelTable& table, bool testBench, TextSink& console);

}  // namespace tracedrive
