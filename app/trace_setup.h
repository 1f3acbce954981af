// SPDX-License-Identifier: MIT
#pragma once

#include "app/options.h"
#include "capture/channel_binder.h"
#include "capture/channels.h"
#include "capture/drive_rules.h"

namespace tracedrive {

/// Exit statuses of a run.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

/// The channels a run of `options` records: its pins and the state, and an
/// enable channel for every pin when some pin has an --enable.
ChannelLayout channelLayout(const Options& options);

/// Readies `binder` (over a recording of channelLayout(options)) for a run
/// of `options`: names the channels the command line binds by name, each
/// --enable on its pin's enable channel, and has the channels that must keep
/// their `z` changes record them (every pin under --z=float, every enable).
void prepareBinder(const Options& options, ChannelBinder& binder);

/// How the pins of a run of `options` let go: --z, --open-drain and --enable.
ReleaseRules releaseRules(const Options& options);

}  // namespace tracedrive
