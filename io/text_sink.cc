/*
 * Buffered text output with printf-exact number formatting.
 *
 * The converter prints hundreds of thousands of numbers on large traces, so
 * it formats them with std::to_chars instead of printf. For the fixed
 * notation with an explicit precision, to_chars is defined to produce the
 * same characters as printf in the C locale ("%.6f", "%.10f"): the exact
 * binary value rounded to nearest, ties to even, with a leading '-' for
 * negative values including negative zero. The field width of "%10.10f" never
 * pads, since ten decimals already make at least twelve characters.
 */
#include "io/text_sink.h"

#include <charconv>
#include <system_error>

namespace tracedrive {

TextSink::TextSink(std::size_t capacity) : buffer_(capacity < 512 ? 512 : capacity) {
  pos_ = buffer_.data();
  end_ = buffer_.data() + buffer_.size();
}

TextSink::~TextSink() = default;

void TextSink::putSlow(std::string_view s) {
  while (!s.empty()) {
    if (pos_ == end_) flush();
    std::size_t room = static_cast<std::size_t>(end_ - pos_);
    std::size_t n = s.size() < room ? s.size() : room;
    std::memcpy(pos_, s.data(), n);
    pos_ += n;
    s.remove_prefix(n);
  }
}

bool TextSink::flush() {
  std::size_t n = static_cast<std::size_t>(pos_ - buffer_.data());
  pos_ = buffer_.data();
  if (n > 0 && ok_ && !deliver(buffer_.data(), n)) ok_ = false;
  return ok_;
}

void TextSink::putInt(long long v) {
  char text[24];
  auto result = std::to_chars(text, text + sizeof text, v);
  put(std::string_view(text, static_cast<std::size_t>(result.ptr - text)));
}

void TextSink::putUnsigned(unsigned long long v) {
  char text[24];
  auto result = std::to_chars(text, text + sizeof text, v);
  put(std::string_view(text, static_cast<std::size_t>(result.ptr - text)));
}

std::size_t formatFixed(double v, int decimals, char* out) {
  // 309 integer digits for the largest double, a sign, a point and the decimals.
  auto result = std::to_chars(out, out + 330 + decimals, v, std::chars_format::fixed, decimals);
  return static_cast<std::size_t>(result.ptr - out);
}

void TextSink::putFixed(double v, int decimals) {
  char text[360];
  if (decimals > 20) decimals = 20;
  put(std::string_view(text, formatFixed(v, decimals, text)));
}

FileSink::~FileSink() { flush(); }

bool FileSink::deliver(const char* data, std::size_t n) {
  return std::fwrite(data, 1, n, file_) == n && std::fflush(file_) == 0;
}

}  // namespace tracedrive
