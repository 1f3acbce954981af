// SPDX-License-Identifier: MIT
#pragma once

// Channel names taken from a trace's own declarations, for the fuzzers and
// the differential test: so that binding by name meets the declarations of
// each input, not only names made up beforehand. A plain word split of the
// header finds the $scope and $var words; `choice` picks which channels are
// named and how (the bare name, inside its scope, or one bit of it).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "capture/signal_name.h"

namespace tracedrive::testing {

/// The words of `text` split at ASCII whitespace, up to $enddefinitions.
inline std::vector<std::string_view> headerWords(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (i < text.size()) {
    while (i < text.size() && space(text[i])) ++i;
    std::size_t start = i;
    while (i < text.size() && !space(text[i])) ++i;
    if (i == start) break;
    words.push_back(text.substr(start, i - start));
    if (words.back() == "$enddefinitions") break;
  }
  return words;
}

/// A hash of `bytes` that is the same in every build (64-bit FNV-1a), so a
/// replay picks the names the fuzzer picked.
inline std::uint64_t bytesHash(std::string_view bytes) {
  std::uint64_t h = 14695981039346656037ull;
  for (char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return h;
}

/// One name given on the command line's behalf, as its text.
struct DeclaredName {
  int channel;       ///< 0 to 15 for a pin, 16 for the state
  std::string text;  ///< `name`, `scope.name` or `name[k]`
};

/// Names for some of the 17 channels, each from a $var of `text`: channel c
/// is named when bit c of `choice` is set and the trace declares anything.
inline std::vector<DeclaredName> declaredNames(std::string_view text, std::uint64_t choice) {
  struct Var {
    std::string_view scope;  // the innermost scope name, or empty
    std::string_view size;
    std::string_view reference;
  };
  std::vector<Var> vars;
  std::vector<std::string_view> scopes;
  const std::vector<std::string_view> words = headerWords(text);
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] == "$scope" && i + 2 < words.size()) {
      scopes.push_back(words[i + 2]);
    } else if (words[i] == "$upscope" && !scopes.empty()) {
      scopes.pop_back();
    } else if (words[i] == "$var" && i + 4 < words.size()) {
      vars.push_back(
          {scopes.empty() ? std::string_view() : scopes.back(), words[i + 2], words[i + 4]});
    }
  }
  std::vector<DeclaredName> names;
  if (vars.empty()) return names;
  for (int c = 0; c < 17; ++c) {
    if (!((choice >> c) & 1)) continue;
    const Var& v = vars[(choice >> 20 ^ static_cast<unsigned>(c) * 7u) % vars.size()];
    std::string_view reference = v.reference.substr(0, v.reference.find('['));
    std::string name(reference);
    const unsigned how = static_cast<unsigned>(choice >> (24 + c % 16 * 2)) & 3;
    if (how == 1 && !v.scope.empty()) name = std::string(v.scope) + "." + name;
    // A bit select within the declared size, or just past it.
    unsigned bits = 0;
    for (std::size_t i = 0; i < v.size.size() && i < 3 && v.size[i] >= '0' && v.size[i] <= '9';
         ++i) {
      bits = bits * 10 + static_cast<unsigned>(v.size[i] - '0');
    }
    if (how == 2 && bits > 0) {
      name += '[';
      name += std::to_string((choice >> (c + 3)) % (bits + 1));
      name += ']';
    }
    names.push_back({c, name});
  }
  return names;
}

/// The names of declaredNames() that the command line would take, parsed.
inline std::vector<ChannelName> parsedNames(const std::vector<DeclaredName>& names) {
  std::vector<ChannelName> out;
  for (const DeclaredName& n : names) {
    if (std::optional<SignalName> s = parseSignalName(n.text)) out.push_back({n.channel, *s});
  }
  return out;
}

/// The same names as command-line options, for a whole run.
inline std::vector<std::string> nameOptions(const std::vector<DeclaredName>& names) {
  std::vector<std::string> out;
  for (const DeclaredName& n : names) {
    if (!parseSignalName(n.text)) continue;
    std::string option = n.channel == 16 ? "--state=" : "--pin=";
    if (n.channel != 16) option += std::to_string(n.channel) + '=';
    option += n.text;
    out.push_back(std::move(option));
  }
  return out;
}

}  // namespace tracedrive::testing
