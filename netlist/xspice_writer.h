// SPDX-License-Identifier: MIT
#pragma once

#include "capture/recording.h"
#include "io/text_sink.h"
#include "netlist/data_file.h"
#include "netlist/driver_settings.h"
#include "netlist/pin_drive.h"

namespace tracedrive {

/// Writes the event form's sources: a PWL source for every pin that takes
/// another value than 0 and 1, one d_source and one dac_bridge for the
/// others, with their rows in `pins`, and the power sense as a one-hot
/// d_source with one dac_bridge per level in series from 998 to 999, with its
/// rows in `power`. Prints the sample count lines and the time-going-back
/// warnings in the same order as the PWL form.
void writeXspiceSources(TextSink& out, const Recording& recording, const DriverSettings& settings,
                        TextSink& console, const DataFile& pins, const DataFile& power);

}  // namespace tracedrive
