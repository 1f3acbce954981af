// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "io/text_sink.h"

namespace tracedrive {

/// A data file of the netlist: where its bytes go and the name the netlist reads it by.
struct DataFile {
  TextSink* sink;
  std::string name;
};

}  // namespace tracedrive
