// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ibis/ibis_model.h"

namespace tracedrive::ibis {

/// What reading an IBIS file gave: the file, or the first fault that
/// makes it unreadable as a whole.
struct ReadOutcome {
  File file;          ///< what was read; empty when `error` is set
  std::string error;  ///< "line N: ...", empty when the file was read
};

/// Reads the IBIS text `text`. Keywords are matched in any case, with `_`
/// and space alike; a keyword this reader does not know is named once in
/// File::leftOut and its section skipped. A fault inside a [Model]'s
/// sections (a bad number, an empty or non-monotonic table) is kept as that
/// model's fault, so that a file stays usable for its other models; a fault
/// outside the models is the outcome's error.
ReadOutcome readIbis(std::string_view text);

/// Reads one IBIS number: a decimal with an optional exponent, an optional
/// scale letter (T G M k m u n p f: M is mega, m is milli) and any unit
/// letters after it (1.5pF, 3.3V, 2nH, 50ohm); nothing for other text,
/// `NA` included.
std::optional<double> parseNumber(std::string_view text);

}  // namespace tracedrive::ibis
