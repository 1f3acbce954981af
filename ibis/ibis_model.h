// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tracedrive::ibis {

/// Which column of the tables, and which voltages, a run uses.
enum class Corner {
  kTyp,  ///< the typical column
  kMin,  ///< the slow, weak column
  kMax,  ///< the fast, strong column
};

/// A value given for the three corners; a corner given as NA holds typ.
struct Triple {
  double typ = 0.0;
  double min = 0.0;
  double max = 0.0;
  /// The value of `corner`.
  double at(Corner corner) const {
    return corner == Corner::kMin ? min : corner == Corner::kMax ? max : typ;
  }
};

/// A table of voltages, strictly increasing, against a Triple each (a
/// current in a V-I table, a voltage in a waveform).
struct Table {
  std::vector<double> x;  ///< the first column, increasing
  std::vector<Triple> y;  ///< one row per x
  int line = 0;           ///< the line of its keyword, for messages
  bool empty() const { return x.empty(); }
};

/// One [Rising Waveform] or [Falling Waveform]: the die voltage against
/// time into its fixture.
struct Waveform {
  bool rising = true;
  double rFixture = 50.0;  ///< ohms from the pin to vFixture
  Triple vFixture;         ///< the fixture's voltage per corner
  double cFixture = 0.0;   ///< farads from the pin to ground
  double lFixture = 0.0;   ///< henries in series with rFixture (not modelled)
  Table table;             ///< time (x) against the die voltage
};

/// [Ramp]: the 20 %-80 % swing and its time per direction, into rLoad.
struct Ramp {
  Triple riseVolts, riseTime;  ///< dV/dt_r as dV and dt
  Triple fallVolts, fallTime;  ///< dV/dt_f as dV and dt
  double rLoad = 50.0;         ///< ohms
};

/// What a model's buffer is.
enum class ModelType {
  kInput,
  kOutput,
  kIo,
  kThreeState,
  kOpenDrain,   ///< Open_drain, Open_sink, I/O_open_drain, I/O_open_sink: no pull-up
  kOpenSource,  ///< Open_source, I/O_open_source: no pull-down
  kTerminator,
  kOther,  ///< a type this reader does not drive (Series, ECL, ...)
};

/// One [Model].
struct Model {
  std::string name;
  std::string typeText;  ///< Model_type as written
  ModelType type = ModelType::kOther;
  bool inverting = false;              ///< Polarity Inverting
  bool enableActiveLow = false;        ///< Enable Active-Low
  std::optional<Triple> cComp;         ///< C_comp, or the sum of its parts
  std::optional<Triple> voltageRange;  ///< [Voltage Range]
  std::optional<Triple> pullupRef, pulldownRef, powerClampRef, gndClampRef;
  Table pullup, pulldown, powerClamp, gndClamp;
  std::optional<Ramp> ramp;
  std::vector<Waveform> waveforms;  ///< in file order, rising and falling
  int line = 0;                     ///< the line of its [Model]
  /// The first fault found in its sections ("line N: ..."), "" when none:
  /// a model with a fault is refused where it is asked for.
  std::string fault;
};

/// A [Pin] row.
struct Pin {
  std::string name;               ///< the pin's number or name, first column
  std::string signal;             ///< signal_name
  std::string model;              ///< model_name (a [Model], a [Model Selector], POWER, GND, NC)
  std::optional<double> r, l, c;  ///< R_pin, L_pin, C_pin where given
};

/// A [Model Selector]: its entries' model names, the first the default.
struct Selector {
  std::string name;
  std::vector<std::string> models;
};

/// What an IBIS file holds of the keywords this reader knows.
struct File {
  std::string component;                   ///< the first [Component]
  std::optional<Triple> rPkg, lPkg, cPkg;  ///< [Package]
  std::vector<Pin> pins;
  std::vector<Selector> selectors;
  std::vector<Model> models;
  std::vector<std::string> leftOut;  ///< unknown keywords, each once, in file order

  /// The model named `name` (any case), or null.
  const Model* model(std::string_view name) const;
  /// The selector named `name` (any case), or null.
  const Selector* selector(std::string_view name) const;
  /// The pin whose number or signal name is `name` (any case), or null.
  const Pin* pin(std::string_view name) const;
};

}  // namespace tracedrive::ibis
