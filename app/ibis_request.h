// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

#include "ibis/ibis_model.h"

namespace tracedrive {

/// A pin that --ibis-pin N=PIN[:MODEL] gives to the component's pin PIN.
struct IbisPinRequest {
  int pin = 0;          ///< N, the netlist's pin
  std::string ibisPin;  ///< PIN: the [Pin] row's number or signal name
  std::string model;    ///< MODEL, an entry of that pin's selector; "" for its default
  std::string given;    ///< the option's value as written
};

/// What the --ibis options ask for.
struct IbisRequest {
  std::string path;                          ///< --ibis
  std::string model;                         ///< --ibis-model
  std::vector<IbisPinRequest> pins;          ///< --ibis-pin, in pin order
  ibis::Corner corner = ibis::Corner::kTyp;  ///< --ibis-corner
  bool cornerGiven = false;
};

}  // namespace tracedrive
