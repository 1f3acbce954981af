// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "capture/channel_binder.h"
#include "io/byte_source.h"

namespace tracedrive {

/// True when this build reads FST traces (it was built with the fstapi
/// sources and zlib).
bool fstSupported();

/// The FST block structure of the file open on `fd`, checked before any
/// library reads it: the header block comes first, every block's length
/// lies within the file, and each length a value change block or the
/// geometry block gives for its parts fits what the block holds. Returns
/// why the file is damaged ("it is cut short: ..."), or empty.
std::string fstStructureFault(int fd);

/// The identifier code an FST signal handle (1 and up) has in the VCD text
/// an FstSource hands on, as GTKWave's fst2vcd writes it.
std::string fstSignalCode(std::uint32_t handle);
/// The handle whose code is `code`, or 0 when `code` is no such code.
std::uint32_t fstSignalHandle(std::string_view code);

// The VCD text of an FST trace, with the value changes of the bound
// signals only: the declarations of every signal, then, once the reader
// has bound its channels to them, every time stamp and the changes of the
// signals bound to some channel of `binder`. The text is that of GTKWave's
// fst2vcd but for the changes of unbound signals, so a VcdReader reads
// from it the same recording as from fst2vcd's output.
//
// The FST library (fstapi) trusts the file it reads: damage can make it
// read out of bounds, allocate without limit, print, or end the process.
// So the file's block structure is checked first, and the library then
// runs in a child process of its own, with no console and, outside
// sanitizer builds, a memory limit; its text comes through a socket. A
// child that fails makes the read fail, and failure() says why.
class FstSource final : public ByteSource {
 public:
  /// A source over the FST trace open on `fd` (a regular file, which must
  /// stay open), whose bound signals `binder` tells once the declarations
  /// are read.
  FstSource(int fd, const ChannelBinder& binder) : fd_(fd), binder_(binder) {}
  ~FstSource() override;
  FstSource(const FstSource&) = delete;
  FstSource& operator=(const FstSource&) = delete;

  /// Hands on the text; 0 at its end, -1 once the trace proved damaged.
  std::ptrdiff_t read(char* out, std::size_t n) override;

  /// Why the trace could not be read ("it is cut short: ..."), or empty.
  const std::string& failure() const { return failure_; }

  /// The memory the child may map, in bytes, outside sanitizer builds: the
  /// library's largest allocation for a trace is a value change block's
  /// traversal memory, which its writers keep far below this.
  static constexpr std::uint64_t kChildMemory = std::uint64_t{2} << 30;

 private:
  enum class Phase : std::uint8_t { kStart, kHeaderLength, kHeader, kBody, kDone, kFailed };

  bool start();
  bool sendHandles();
  std::ptrdiff_t fail(std::string why);
  // Reads exactly n bytes from the child, false at its end or on an error.
  bool readExactly(char* out, std::size_t n) const;
  // Waits for the child and tells whether it ended well.
  bool childSucceeded();
  void stopChild();

  int fd_;
  const ChannelBinder& binder_;
  Phase phase_ = Phase::kStart;
  int unwrapped_ = -1;  // a gzip-wrapped trace, unwrapped into an unnamed file
  int socket_ = -1;
  int child_ = -1;
  std::uint64_t headerLeft_ = 0;
  std::string failure_;
};

}  // namespace tracedrive
