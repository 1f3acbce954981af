// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tracedrive {

// Where the reader's bytes come from: a file descriptor or a block of memory.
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

// Reads an open file descriptor it does not own.
class FdSource final : public ByteSource {
 public:
  /// A source over `fd`.
  explicit FdSource(int fd) : fd_(fd) {}
  std::ptrdiff_t read(char* out, std::size_t n) override;

 private:
  int fd_;
};

// The trace a run reads: a file, or standard input for "-". Closes the file
// it opened when it goes away; standard input is left open.
class InputFile {
 public:
  InputFile() = default;
  ~InputFile() { close(); }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  /// Opens `path` for reading; false when it cannot be opened. With
  /// `waitForWriter` false a FIFO opens at once, without waiting for a
  /// program to write into it (only to learn whether it can be opened).
  bool open(const std::string& path, bool waitForWriter = true);
  /// Closes the file (not standard input).
  void close();
  /// True while a file is open.
  explicit operator bool() const { return fd_ >= 0; }
  /// The open file's descriptor.
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  bool owned_ = false;
};

}  // namespace tracedrive
