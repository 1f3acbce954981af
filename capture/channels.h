// SPDX-License-Identifier: MIT
#pragma once

// The channels a run extracts from a trace and how they are numbered: the
// pins first, then the processor state, then, when a run asks for them, one
// enable channel per pin. Every room numbers channels this way.

namespace tracedrive {

/// The pins a run drives unless told otherwise.
inline constexpr int kDefaultPins = 16;
/// The most pins a run can drive.
inline constexpr int kMaxPins = 64;

/// The numbering of a run's channels.
struct ChannelLayout {
  int pins = kDefaultPins;  ///< how many pins, 1 to kMaxPins
  bool enables = false;     ///< whether every pin has an enable channel after the state

  /// The processor state's channel, just after the pins.
  constexpr int state() const { return pins; }
  /// The enable channel of pin `pin` (only when `enables`).
  constexpr int enable(int pin) const { return pins + 1 + pin; }
  /// How many channels there are in all.
  constexpr int count() const { return pins + 1 + (enables ? pins : 0); }
  /// True when channel `c` is a pin.
  constexpr bool isPin(int c) const { return c >= 0 && c < pins; }
  /// True when channel `c` is an enable.
  constexpr bool isEnable(int c) const { return enables && c > pins && c < count(); }
};

/// The most channels any layout has: every pin, the state and every enable.
inline constexpr int kMaxChannels = ChannelLayout{kMaxPins, true}.count();

}  // namespace tracedrive
