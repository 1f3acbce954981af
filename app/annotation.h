// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/options.h"
#include "capture/channel_binder.h"

namespace tracedrive {

/// The comment block --annotate puts after the netlist's first line: the
/// trace's name, the version, the options of `args` (the command line after
/// the program name), and for each port the signal that drives it, from
/// `binder` once the trace is read, and its levels under `options`; then the
/// power sense's meaning. Every line begins "* "; a control character of a
/// path or a word is written '?', so that no text of the command line can
/// end a comment and start a netlist line.
std::string netlistAnnotation(const std::vector<std::string_view>& args, const Options& options,
                              const ChannelBinder& binder);

}  // namespace tracedrive
