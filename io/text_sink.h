// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace tracedrive {

// A buffered text output that formats numbers exactly as printf does.
// Subclasses decide where the bytes go; once a write has failed the sink
// stays failed, so callers check ok() once at the end.
class TextSink {
 public:
  /// A sink that collects up to `capacity` bytes before handing them on.
  explicit TextSink(std::size_t capacity = 1 << 16);
  virtual ~TextSink();
  TextSink(const TextSink&) = delete;
  TextSink& operator=(const TextSink&) = delete;

  /// Appends the bytes of `s` as they are (NUL bytes included).
  void put(std::string_view s) {
    if (s.size() <= static_cast<std::size_t>(end_ - pos_)) {
      if (!s.empty()) std::memcpy(pos_, s.data(), s.size());
      pos_ += s.size();
    } else {
      putSlow(s);
    }
  }
  /// Appends one byte.
  void put(char c) {
    if (pos_ == end_) flush();
    *pos_++ = c;
  }
  /// Appends a signed integer as printf's "%d"/"%lld" writes it.
  void putInt(long long v);
  /// Appends an unsigned integer as printf's "%llu" writes it.
  void putUnsigned(unsigned long long v);
  /// Appends `v` as printf's "%.<decimals>f" writes it in the C locale.
  void putFixed(double v, int decimals);
  /// Hands the buffered bytes on; returns false once any write has failed.
  bool flush();
  /// True while every write so far has succeeded.
  bool ok() const { return ok_; }

 protected:
  /// Delivers `n` bytes; returns false when they could not all be written.
  virtual bool deliver(const char* data, std::size_t n) = 0;

 private:
  void putSlow(std::string_view s);

  std::vector<char> buffer_;
  char* pos_;
  char* end_;
  bool ok_ = true;
};

/// Writes the text of `v` as printf's "%.<decimals>f" would into `out`
/// (at least 330 + decimals bytes); returns the number of bytes written.
std::size_t formatFixed(double v, int decimals, char* out);

/// Writes `v` as printf's "%.6f" would into `out` (at least 336 bytes), or,
/// when six decimals would not carry it to 1e-6 of its value ("0.000003"
/// for 2.5e-6), in the shortest form that reads back as the same double
/// ("2.5e-06"); returns the number of bytes written.
std::size_t formatSixDecimals(double v, char* out);

/// Appends `v` as formatSixDecimals() writes it.
void putSixDecimals(TextSink& out, double v);

/// Appends `v` in the shortest form that reads back as the same double
/// ("3.2", "1e-08"), for model parameters.
void putShortest(TextSink& out, double v);

/// Appends `v` with at most 12 significant digits ("0.00162", "1e-12").
void putGeneral(TextSink& out, double v);

// Collects everything in memory, for tests and the fuzzer.
class StringSink final : public TextSink {
 public:
  /// An empty in-memory sink.
  StringSink() : TextSink(4096) {}
  /// Everything written so far (flushes first).
  const std::string& text() {
    flush();
    return text_;
  }

 protected:
  bool deliver(const char* data, std::size_t n) override {
    text_.append(data, n);
    return true;
  }

 private:
  std::string text_;
};

// Writes to a C stdio stream and checks every write.
class FileSink final : public TextSink {
 public:
  /// A sink over an open stream it does not own.
  explicit FileSink(std::FILE* file, std::size_t capacity = 1 << 20)
      : TextSink(capacity), file_(file) {}
  ~FileSink() override;

 protected:
  bool deliver(const char* data, std::size_t n) override;

 private:
  std::FILE* file_;
};

}  // namespace tracedrive
