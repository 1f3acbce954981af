#pragma once

#include <cstddef>
#include <cstdio>
#include <string_view>

namespace tracedrive {

// Where the reader's bytes come from: a file or a block of memory.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  /// Copies up to `n` bytes into `out`; returns how many, 0 at the end, -1 on a read error.
  virtual std::ptrdiff_t read(char* out, std::size_t n) = 0;
};

// Serves the bytes of a string it does not own.
class MemorySource final : public ByteSource {
 public:
  /// A source over `data`, which must outlive it.
  explicit MemorySource(std::string_view data) : data_(data) {}
  std::ptrdiff_t read(char* out, std::size_t n) override;

 private:
  std::string_view data_;
};

// Reads an open C stdio stream it does not own.
class FileSource final : public ByteSource {
 public:
  /// A source over `file`.
  explicit FileSource(std::FILE* file) : file_(file) {}
  std::ptrdiff_t read(char* out, std::size_t n) override;

 private:
  std::FILE* file_;
};

}  // namespace tracedrive
