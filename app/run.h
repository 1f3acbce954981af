// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>
#include <vector>

#include "io/text_sink.h"

namespace tracedrive {

/// Exit statuses of a run.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

/// Runs one conversion for the command-line arguments after the program name,
/// printing every message on `console`; returns the exit status.
int runConversion(const std::vector<std::string_view>& args, TextSink& console);

}  // namespace tracedrive
