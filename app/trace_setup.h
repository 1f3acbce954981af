// SPDX-License-Identifier: MIT
#pragma once

#include "app/options.h"
#include "capture/channel_binder.h"
#include "capture/channels.h"
#include "capture/drive_rules.h"
#include "capture/trace_format.h"
#include "capture/vcd_reader.h"
#include "io/text_sink.h"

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


/// Prints "Error, cannot read PATH" for a trace read from `source` that
/// failed; when `source` refused it, with the reason and, where a decoder
/// turns it into VCD text, the command line that would read it: the
/// decoder's output piped into `rerun` ("tracedrive - OUT.cir").
void cannotReadTrace(TextSink& console, std::string_view path, const VcdTextSource& source,
                     std::string_view rerun);

/// Reads the trace open on `fd`, named `path`, with `reader` (which feeds
/// `binder`): an FST trace in a file through FstSource, reading only the
/// signals the binder binds; anything else, and standard input ("-")
/// always, as VCD text. On failure prints "Error, cannot read PATH..." on
/// `console` (see cannotReadTrace() for `rerun`) and returns a result that
/// is not ok.
ReadResult readTraceFrom(int fd, std::string_view path, VcdReader& reader,
                         const ChannelBinder& binder, TextSink& console, std::string_view rerun);

}  // namespace tracedrive
