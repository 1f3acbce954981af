// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "io/byte_source.h"

namespace tracedrive {

/// What the first bytes of a trace file show it to be.
enum class TraceFormat : std::uint8_t {
  kVcd,    ///< anything else: read as VCD text
  kGzip,   ///< gzip-compressed (1f 8b)
  kBzip2,  ///< bzip2-compressed ("BZh", a block size digit, a block or end marker)
  kXz,     ///< xz-compressed (fd "7zXZ" 00)
  kZstd,   ///< zstd-compressed (28 b5 2f fd)
  kFst,    ///< an FST trace: a header block (byte 0, then its length 329 as 64 bits
           ///< big-endian), or a whole trace gzip-wrapped (byte fe, two lengths, gzip)
};

/// How many first bytes detectTraceFormat() looks at; fewer only when the
/// file is shorter.
inline constexpr std::size_t kTraceHeadSize = 32;

/// The format whose signature `head` (a file's first bytes, up to
/// kTraceHeadSize of them) starts with; kVcd when it starts with none, also
/// for a head too short to hold one.
TraceFormat detectTraceFormat(std::string_view head);

/// How a message names a file of `format`: "gzip-compressed", "an FST
/// trace"; empty for kVcd.
std::string_view traceFormatName(TraceFormat format);

/// The command that writes a file of `format` out as VCD text on standard
/// output when given its path ("zcat", "fst2vcd"); empty for kVcd.
std::string_view traceFormatDecoder(TraceFormat format);

// The bytes of a trace as a VCD reader takes them, refused when they are no
// VCD text. The first kTraceHeadSize bytes are read ahead and looked at
// before any is handed on; a compressed file or an FST trace is refused
// there. Until the bytes "$enddefinitions" have passed, a NUL byte refuses
// the rest too: no text trace holds one among its declarations, a binary
// file almost always does. A refused source reads as a read error (-1), and
// refusal() says why.
class VcdTextSource final : public ByteSource {
 public:
  /// A source over `in`, which must outlive it.
  explicit VcdTextSource(ByteSource& in) : in_(in) {}

  /// Hands on the bytes of the input, the first ones once they were looked
  /// at; -1 on a read error of the input or once the input is refused.
  std::ptrdiff_t read(char* out, std::size_t n) override;

  /// The format the first bytes show (reading them when no read() has yet).
  /// Only kVcd is handed on by read().
  TraceFormat format();

  /// Why the input is no VCD text ("it is gzip-compressed, not a VCD
  /// trace"), or empty while it is not refused.
  std::string refusal() const;

  /// The command that turns the refused input into VCD text ("zcat"), or
  /// empty when there is none or it is not refused.
  std::string_view decoder() const;

 private:
  // Reads the head once; false on a read error.
  bool readHead();
  // Looks for a NUL byte in [data, data + n) while the declarations last.
  void watch(const char* data, std::size_t n);

  ByteSource& in_;
  char head_[kTraceHeadSize] = {};
  std::size_t headSize_ = 0;   // bytes of head_ read
  std::size_t headGiven_ = 0;  // bytes of head_ handed on
  bool headRead_ = false;
  bool headFailed_ = false;
  TraceFormat format_ = TraceFormat::kVcd;
  bool inDeclarations_ = true;  // "$enddefinitions" has not passed yet
  bool nulFound_ = false;
  // The last bytes seen while in the declarations, so that "$enddefinitions"
  // split between two reads is found.
  std::string tail_;
};

}  // namespace tracedrive
