// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "capture/recording.h"
#include "ibis/ibis_model.h"
#include "ibis/switching.h"
#include "io/text_sink.h"
#include "netlist/driver_settings.h"
#include "netlist/written_samples.h"

namespace tracedrive {

/// One IBIS model as the netlist uses it, at the run's corner.
struct IbisModelUse {
  std::string name;           ///< as the file names it
  std::string typeText;       ///< its Model_type as written
  ibis::Buffer buffer;        ///< its tables and references at the corner
  ibis::Switching switching;  ///< its switching coefficients at the corner
};

/// A pin that the part's IBIS model drives.
struct IbisPinUse {
  int pin = 0;                       ///< the netlist's pin (port pin + 1)
  std::size_t model = 0;             ///< index into IbisDrive::models
  std::string ibisPin;               ///< the component's [Pin] it stands for; "" for the die alone
  std::string signal;                ///< that pin's signal name
  double r = 0.0, l = 0.0, c = 0.0;  ///< its package: series R and L, C to ground at the port
};

/// What the netlist needs to drive pins by IBIS models.
struct IbisDrive {
  std::string path;       ///< the IBIS file, as given
  std::string component;  ///< its [Component]
  ibis::Corner corner = ibis::Corner::kTyp;
  std::vector<IbisModelUse> models;
  std::vector<IbisPinUse> pins;  ///< in pin order

  /// The use of pin `pin`, or null when an IBIS model does not drive it.
  const IbisPinUse* find(int pin) const;
};

/// The IBIS drive of `settings`' pin `pin`, or null.
const IbisPinUse* ibisPin(const DriverSettings& settings, int pin);

/// A coefficient's target over the trace: 1 (its table fully on) or 0,
/// from `time` on.
struct Target {
  double time;
  bool on;
};

/// The targets of Ku and Kd of `pin` (which has samples): a pin that
/// drives a level other than 0 turns the pull-up on and the pull-down off,
/// a 0 the other way round, and a pin that lets go turns both off.
/// Changes that go back in time are reported on `console` (when not null)
/// as the other pins' are.
void ibisTargets(const Recording& recording, const DriverSettings& settings, int pin,
                 TextSink* console, std::vector<Target>& ku, std::vector<Target>& kd);

/// A coefficient's course over the trace from its targets: each change of
/// target starts the course of that direction (`up` to 1, `down` to 0) at
/// the change, from the value reached (the course's own start offset by
/// the difference, fading out over its duration): (time, value) points
/// in time order, the first at 0.
std::vector<std::pair<double, double>> coefficientPoints(const std::vector<Target>& targets,
                                                         const ibis::Course& up,
                                                         const ibis::Course& down);

/// Writes the comments naming the IBIS file, component, corner and models,
/// and each model's shared part: its supplies as ideal sources and its
/// V-I tables as functions (and, with `events`, the functions that turn
/// the event form's phase nodes into coefficients).
void writeIbisModels(TextSink& out, const IbisDrive& drive, bool events);

/// Writes pin `pin`'s buffer, die capacitance and package, with Ku and Kd
/// as PWL sources from its targets (the PWL form).
void writeIbisPwlPin(TextSink& out, const IbisPinUse& use, const IbisDrive& drive,
                     const std::vector<Target>& ku, const std::vector<Target>& kd,
                     std::size_t wrap);

/// Writes pin `pin`'s buffer, die capacitance and package, with Ku and Kd
/// made from its phase nodes (the event form): d_source columns dku<p> and
/// dkd<p> are the targets, whose dac_bridges the caller writes.
void writeIbisEventPin(TextSink& out, const IbisPinUse& use, const IbisDrive& drive);

/// Writes the dac_bridges of the event form's IBIS pins `pins`: per pin a
/// phase node per coefficient ramping over its course's duration, and a
/// direction node that follows the target at once.
void writeIbisBridges(TextSink& out, const IbisDrive& drive, const std::vector<int>& pins);

}  // namespace tracedrive
