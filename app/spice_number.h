// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string_view>

namespace tracedrive {

/// Reads a decimal number with an optional SPICE scale suffix (f p n u m k
/// meg g t, any case) and an optional `unit` after it (`s`, `v`, `ohm`, any
/// case): "10n", "10ns" and "1e-8" are one time. Nothing when the text is
/// anything else or the value is not finite. The suffix moves the decimal
/// exponent, so "2.5u" is the double nearest 2.5e-6.
std::optional<double> parseQuantity(std::string_view text, std::string_view unit);

}  // namespace tracedrive
