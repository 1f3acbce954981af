// SPDX-License-Identifier: MIT
/*
 * What both programs set up alike before they read a trace: the channels
 * it records, how the binder names them, and how each pin lets go. The
 * check reads the trace as the converter does, so it expects of each pin
 * what the netlist made it do.
 */
#include "app/trace_setup.h"
#include "io/refusal.h"

#include <string>
#include <utility>
#include <vector>

#include "capture/fst_source.h"
#include "io/byte_source.h"

namespace tracedrive {

ChannelLayout channelLayout(const Options& options) {
  return ChannelLayout{options.pinCount, !options.enables.empty()};
}

void prepareBinder(const Options& options, ChannelBinder& binder) {
  const ChannelLayout& layout = binder.recording().layout();
  std::vector<ChannelName> names = options.names;
  for (const PinEnable& e : options.enables) {
    if (e.pin >= layout.pins || !layout.enables) continue;
    names.push_back(ChannelName{layout.enable(e.pin), e.signal});
    // An enable that is z or x lets the pin go.
    binder.recordUnknown(layout.enable(e.pin));
  }
  binder.nameChannels(std::move(names));
  if (options.driver.z == ZRule::kFloat) {
    for (int p = 0; p < layout.pins; ++p) binder.recordZ(p);
  }
}

ReleaseRules releaseRules(const Options& options) {
  ReleaseRules rules;
  rules.floatOnZ = options.driver.z == ZRule::kFloat;
  rules.openDrain = options.driver.openDrain;
  rules.enabled = options.driver.enabled;
  rules.enabledLow = options.driver.enabledLow;
  return rules;
}

void cannotReadTrace(TextSink& console, std::string_view path, const VcdTextSource& source,
                     std::string_view rerun) {
  std::string why = source.refusal();
  if (!why.empty() && !source.decoder().empty()) {
    // The command that reads it: its decoder's output piped into this run.
    why.append(" (").append(source.decoder());
    if (path != "-") why.append(" ").append(path);
    why.append(" | ").append(rerun).append(")");
  }
  putCannot(console, "read", path, why);
}

ReadResult readTraceFrom(int fd, std::string_view path, VcdReader& reader,
                         const ChannelBinder& binder, TextSink& console, std::string_view rerun) {
  FdSource file(fd);
  VcdTextSource text(file);
  // Standard input cannot be read at any place, as FST needs: it stays
  // VCD text, and an FST trace there is refused with the command that reads it.
  if (path != "-" && text.format() == TraceFormat::kFst) {
    FstSource fst(fd, binder);
    ReadResult read = reader.read(fst);
    if (!read.ok) putCannot(console, "read", path, fst.failure());
    return read;
  }
  ReadResult read = reader.read(text);
  if (!read.ok) cannotReadTrace(console, path, text, rerun);
  return read;
}

}  // namespace tracedrive
