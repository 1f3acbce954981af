// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string_view>

#include "capture/drive_rules.h"
#include "capture/recording.h"
#include "capture/sample_store.h"
#include "io/text_sink.h"
#include "netlist/driver_settings.h"
#include "netlist/written_samples.h"

namespace tracedrive {

/// How pin `pin` lets go under `settings`.
PinRelease pinRelease(const DriverSettings& settings, int pin);

/// Seconds over which a switch's enable ramps, ending at the pin's change:
/// one written time step, so that the switch, which closes where the enable
/// rises through 0.6 V and opens where it falls through 0.4 V, flips 40 ps
/// before the change, while the level keeps its own rise time.
inline constexpr double kEnableRamp = kShortestRiseTime;

/// `settings` with the enable's ramp for its rise time, for writing an enable.
DriverSettings enableSettings(const DriverSettings& settings);

/// The switch model that every switched pin names.
inline constexpr std::string_view kSwitchModel = "pinswitch";

/// Writes the model of the switch in series with the output resistance of
/// every pin that lets go: closed (1 mOhm) above 0.6 V on its enable node,
/// open (settings.offResistance) below 0.4 V.
void writeSwitchModel(TextSink& out, const DriverSettings& settings);

/// Writes the output resistor Rr<p> from the source node p + 100 to port p + 1.
void writeOutputResistor(TextSink& out, int pin, const DriverSettings& settings);

/// Writes the switch S<p> from sw<p> to port p + 1 under enable node en<p>,
/// and the output resistor Rr<p> from the source node p + 100 to sw<p>.
void writeSwitchedResistor(TextSink& out, int pin, const DriverSettings& settings);

/// The samples of the enable channel of `pin` in `recording`, when
/// settings.enabled names it and the recording has enable channels.
std::optional<SampleCursor> enableCursor(const Recording& recording, const DriverSettings& settings,
                                         int pin);

}  // namespace tracedrive
