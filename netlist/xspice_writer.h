// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <vector>

#include "capture/recording.h"
#include "io/text_sink.h"
#include "netlist/data_file.h"
#include "netlist/driver_settings.h"
#include "netlist/pin_drive.h"

namespace tracedrive {

/// A change of one data-file column: from `time` (the start of its ramp) on,
/// the column holds `level`.
struct ColumnEvent {
  double time;
  double level;
};

/// The changes of `channel` as the PWL form takes them (the same written
/// times; the last of several at one written time wins; a change earlier than
/// the one before it is reported on `console` and left out), each at the
/// start of its ramp, one rise time before the change. The first entry is
/// the level from time 0 (the first state); the others are the changes of
/// level only, none before 2e-10 s, the first time after 0 that d_source
/// plays. A pin's level is its sample value, the state's its
/// power-sense level.
std::vector<ColumnEvent> columnEvents(const Recording& recording, int channel,
                                      const DriverSettings& settings, TextSink& console);

/// The same for the samples `next` gives: a pin's levels (`state` false) or
/// the state's power-sense levels; warnings name `channel`.
std::vector<ColumnEvent> columnEvents(const SampleSource& next, int channel, bool state,
                                      const DriverSettings& settings, TextSink& console);

/// Writes one state per column of a row: `levels` holds each column's level.
using RowWriter = std::function<void(TextSink& out, const std::vector<double>& levels)>;

/// Writes the rows of a d_source data file: one row per distinct written
/// start time, holding every column's level after the events at that time
/// (written by `row`), and no row where no level changes. Each column's
/// events must be in time order, the first at time 0.
void writeRows(TextSink& out, const std::vector<std::vector<ColumnEvent>>& columns,
               const RowWriter& row);

/// Writes the event form's sources: a PWL source for every pin that takes
/// another value than 0 and 1, one d_source and one dac_bridge for the
/// others, with their rows in `pins`, and the power sense as a one-hot
/// d_source with one dac_bridge per level in series from 998 to 999, with its
/// rows in `power`. Prints the sample count lines and the time-going-back
/// warnings in the same order as the PWL form.
void writeXspiceSources(TextSink& out, const Recording& recording, const DriverSettings& settings,
                        TextSink& console, const DataFile& pins, const DataFile& power);

}  // namespace tracedrive
