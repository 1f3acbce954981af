// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

#include "app/option_registry.h"
#include "app/options.h"
#include "io/text_sink.h"

namespace tracedrive {

/// Applies --ibis, --ibis-model, --ibis-pin or --ibis-corner (named
/// `name`) with `value` to `options`; false for a bad value.
bool applyIbisOption(std::string_view name, std::string_view value, Options& options,
                     OptionsGiven& given);

/// The fault of the --ibis options taken together (one given without
/// --ibis, --ibis without a pin to drive, a test bench for gnucap), as
/// an error line; "" when none.
std::string ibisOptionsFault(const Options& options);

/// Reads the IBIS file that options.ibis names (when one is named) and
/// sets options.driver.ibis to the pins it drives, printing a warning for
/// the keywords it leaves out. Returns kExitOk, or, after an error line on
/// `console`, kExitFailed when the file cannot be read and kExitUsage when
/// it or the options are wrong (a model or pin it lacks, a model that
/// cannot drive, a bad table).
int loadIbis(Options& options, TextSink& console);

}  // namespace tracedrive
