// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tracedrive {

// A signal named on the command line: `led`, `dut.led`, `portb[3]`.
struct SignalName {
  std::string given;                ///< the text as the user wrote it
  std::vector<std::string> scopes;  ///< the dotted scopes before the name, outermost first
  std::string name;                 ///< the reference name, without any bit select
  std::optional<unsigned> bit;      ///< k of a `[k]` bit select
};

/// Splits `text` into scopes, name and bit select; nothing when it is no valid name.
std::optional<SignalName> parseSignalName(std::string_view text);

// A channel that the command line binds by name instead of by pattern.
struct ChannelName {
  int channel;        ///< the channel, numbered as ChannelLayout numbers them
  SignalName signal;  ///< what it binds to
};

}  // namespace tracedrive
