// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>
#include <vector>

#include "io/text_sink.h"

namespace tracedrive {

/// Runs tracedrive-check for the command-line arguments after the program
/// name, printing the report and every message on `console`; returns the
/// exit status (0 pass, 1 a failure or a file fault, 2 wrong command line).
int runCheck(const std::vector<std::string_view>& args, TextSink& console);

}  // namespace tracedrive
