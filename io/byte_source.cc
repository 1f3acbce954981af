// SPDX-License-Identifier: MIT
/*
 * Byte sources for the trace reader: a file descriptor read in large blocks,
 * or a string in memory served in the same way, so tests and the fuzzer drive
 * exactly the code path that real files take; and the input file of a run.
 */
#include "io/byte_source.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tracedrive {

std::ptrdiff_t MemorySource::read(char* out, std::size_t n) {
  std::size_t count = n < data_.size() ? n : data_.size();
  if (count > 0) std::memcpy(out, data_.data(), count);
  data_.remove_prefix(count);
  return static_cast<std::ptrdiff_t>(count);
}

std::ptrdiff_t FdSource::read(char* out, std::size_t n) {
  for (;;) {
    ssize_t count = ::read(fd_, out, n);
    if (count >= 0) return count;
    if (errno != EINTR) return -1;
  }
}

bool InputFile::open(const std::string& path, bool waitForWriter) {
  close();
  if (path == "-") {
    fd_ = STDIN_FILENO;
    return true;
  }
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | (waitForWriter ? 0 : O_NONBLOCK));
  owned_ = fd_ >= 0;
  return fd_ >= 0;
}

void InputFile::close() {
  if (owned_) ::close(fd_);
  fd_ = -1;
  owned_ = false;
}

}  // namespace tracedrive
