// SPDX-License-Identifier: MIT
#include "io/refusal.h"

namespace tracedrive {

// Builds the refusal as one string, newline included, which putCannot() hands to the sink in a
// single put().
std::string cannotLine(std::string_view what, std::string_view path, std::string_view why) {
  std::string line = "Error, cannot ";
  line += what;
  line += ' ';
  line += path;
  // An empty reason leaves out the colon as well.
  if (!why.empty()) {
    line += ": ";
    line += why;
  }
  line += '\n';
  return line;
}

void putCannot(TextSink& console, std::string_view what, std::string_view path,
               std::string_view why) {
  console.put(cannotLine(what, path, why));
}

}  // namespace tracedrive
