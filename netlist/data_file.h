// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <string>

#include "io/text_sink.h"

namespace tracedrive {

/// A data file of the netlist: where its bytes go and the name the netlist
/// reads it by; with `nameOnceWritten` set, that name is asked for once
/// every byte of the file is written (it may be made from them).
struct DataFile {
  TextSink* sink;
  std::string name;
  std::function<std::string()> nameOnceWritten = {};

  /// The name the netlist reads the file by.
  std::string reference() const { return nameOnceWritten ? nameOnceWritten() : name; }
};

}  // namespace tracedrive
