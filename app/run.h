// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>
#include <vector>

#include "app/options.h"
#include "app/trace_setup.h"
#include "capture/channel_binder.h"
#include "capture/channels.h"
#include "io/text_sink.h"

namespace tracedrive {

/// Prints "WARNING, enable N = NAME: pin N records no change" for every
/// --enable of `options` whose pin has no sample in `recording`.
void warnEnablesWithoutChanges(const Options& options, const Recording& recording,
                               TextSink& console);

/// Runs one conversion for the command-line arguments after the program name,
/// printing every message on `console`, but for the warning that the trace
/// drives nothing, which goes to `errors` (standard error); returns the exit
/// status. Under --strict a run that gave a warning fails (status 1) and
/// leaves every file as it was.
int runConversion(const std::vector<std::string_view>& args, TextSink& console, TextSink& errors);

}  // namespace tracedrive
