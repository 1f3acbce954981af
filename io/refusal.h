// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

#include "io/text_sink.h"

namespace tracedrive {

/// "Error, cannot WHAT PATH\n", or "Error, cannot WHAT PATH: WHY\n" with a
/// reason: the one form in which both programs say that a file cannot be
/// opened, read, written or drawn.
std::string cannotLine(std::string_view what, std::string_view path, std::string_view why = {});

/// Puts cannotLine(what, path, why) on `console`.
void putCannot(TextSink& console, std::string_view what, std::string_view path,
               std::string_view why = {});

}  // namespace tracedrive
