// SPDX-License-Identifier: MIT
/*
 * The levels the netlist writes for a sample: a pin's value scaled by the
 * output high level, the processor state looked up in the power-sense table.
 */
#include "netlist/driver_settings.h"

namespace tracedrive {

double pinLevel(std::int32_t value, const DriverSettings& settings) {
  return static_cast<double>(value) * settings.outputHigh;
}

double stateLevel(std::int32_t value, const DriverSettings& settings) {
  const std::vector<double>& levels = settings.powerLevels;
  if (value < 0 || static_cast<std::size_t>(value) >= levels.size()) return levels.back();
  return levels[static_cast<std::size_t>(value)];
}

}  // namespace tracedrive
