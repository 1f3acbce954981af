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
/// printing every message on `console`; returns the exit status.
int runConversion(const std::vector<std::string_view>& args, TextSink& console);

}  // namespace tracedrive
