// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tracedrive {

/// The words of a response file's text, as GCC and Clang split them:
/// blanks and line ends separate words; single quotes keep everything up
/// to the next one, double quotes everything but a backslash-escaped `"`
/// or `\`; outside quotes a backslash keeps the next character; a `#` that
/// begins a word comments out the rest of its line. False, with `error`
/// set, for a quote left open.
bool splitResponseText(std::string_view text, std::vector<std::string>& words, std::string& error);

/// `args` with every word `@FILE` before a lone `--` replaced by the words
/// of FILE, whose own `@FILE` words are replaced in turn. False, with
/// `error` set to the message line, when a file cannot be read, is longer
/// than a MiB, leaves a quote open, or files nest more than 16 deep.
bool expandResponseFiles(const std::vector<std::string_view>& args, std::vector<std::string>& words,
                         std::string& error);

}  // namespace tracedrive
