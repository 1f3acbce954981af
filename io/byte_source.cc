/*
 * Byte sources for the trace reader: a stdio stream read in large blocks, or
 * a string in memory served in the same way, so tests and the fuzzer drive
 * exactly the code path that real files take.
 */
#include "io/byte_source.h"

#include <cstring>

namespace tracedrive {

std::ptrdiff_t MemorySource::read(char* out, std::size_t n) {
  std::size_t count = n < data_.size() ? n : data_.size();
  if (count > 0) std::memcpy(out, data_.data(), count);
  data_.remove_prefix(count);
  return static_cast<std::ptrdiff_t>(count);
}

std::ptrdiff_t FileSource::read(char* out, std::size_t n) {
  std::size_t count = std::fread(out, 1, n, file_);
  if (count == 0 && std::ferror(file_)) return -1;
  return static_cast<std::ptrdiff_t>(count);
}

}  // namespace tracedrive
