// SPDX-License-Identifier: MIT
/*
 * Buffered text output with printf-exact number formatting.
 *
 * The converter prints hundreds of thousands of numbers on large traces, so
 * it formats them itself instead of with printf, to the same characters as
 * printf in the C locale ("%.6f", "%.10f"): the exact binary value rounded
 * to nearest, ties to even, with a leading '-' for negative values including
 * negative zero. Times and levels are worked out exactly in 128-bit integers;
 * the rare values beyond that range go to std::to_chars, which is defined to
 * match printf. The field width of "%10.10f" never pads, since ten decimals
 * already make at least twelve characters. A level that six decimals would
 * not carry to 1e-6 of its value is written in its shortest form instead.
 * Model parameters and stop times
 * are written by std::to_chars, in the shortest form that reads back as the
 * same double or with at most twelve significant digits.
 */
#include "io/text_sink.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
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

namespace {

__extension__ typedef unsigned __int128 Wide;

constexpr std::uint64_t kPowersOfFive[] = {1,     5,     25,     125,     625,    3125,
                                           15625, 78125, 390625, 1953125, 9765625};
constexpr std::uint64_t kPowersOfTen[] = {
    1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000, 10000000000};

// The common case of formatFixed: a finite value with at most ten decimals
// whose binary exponent e is below -decimals, that is below about
// 2^(52 - decimals) (2^46, some 7e13, for six decimals). The value is
// m * 2^e exactly, so value * 10^d is m * 5^d * 2^(e + d); with e + d below
// zero that is a 128-bit product shifted right, rounded to nearest with ties
// to even, as printf rounds. Returns 0 when the value is outside that case.
std::size_t formatFixedExact(double v, int decimals, char* out) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  const bool negative = bits >> 63;
  const int biased = static_cast<int>((bits >> 52) & 0x7ff);
  std::uint64_t mantissa = bits & ((1ull << 52) - 1);
  if (biased == 0x7ff) return 0;  // infinite or not a number
  int exponent = biased == 0 ? -1074 : biased - 1075;
  if (biased != 0) mantissa |= 1ull << 52;
  const int shift = -(exponent + decimals);
  if (shift <= 0) return 0;
  Wide scaled = 0;
  if (shift < 100) {
    const Wide product = static_cast<Wide>(mantissa) * kPowersOfFive[decimals];
    scaled = product >> shift;
    const Wide rest = product - (scaled << shift);
    const Wide half = static_cast<Wide>(1) << (shift - 1);
    if (rest > half || (rest == half && (scaled & 1))) ++scaled;
  }
  // Below 2^77 whatever the shift: the product of a 53-bit mantissa and 5^10.
  char digits[40];
  int count = 0;
  const std::uint64_t unit = kPowersOfTen[decimals];
  auto whole = static_cast<std::uint64_t>(scaled / unit);
  auto fraction = static_cast<std::uint64_t>(scaled % unit);
  for (int i = 0; i < decimals; ++i) {
    digits[count++] = static_cast<char>('0' + fraction % 10);
    fraction /= 10;
  }
  char* p = out;
  if (negative) *p++ = '-';
  auto result = std::to_chars(p, p + 24, whole);
  p = result.ptr;
  if (decimals > 0) {
    *p++ = '.';
    while (count > 0) *p++ = digits[--count];
  }
  return static_cast<std::size_t>(p - out);
}

}  // namespace

std::size_t formatFixed(double v, int decimals, char* out) {
  if (decimals >= 0 && decimals <= 10) {
    if (std::size_t n = formatFixedExact(v, decimals, out)) return n;
  }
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

namespace {

// True when "%.6f" carries `v` to 1e-6 of its value. From 0.5 up the six
// decimals' rounding error of at most 5e-7 always does, so only smaller
// levels are read back.
bool sixDecimalsCarry(double v, const char* text, std::size_t size) {
  if (v == 0 || !(std::fabs(v) < 0.5)) return true;
  double back = 0;
  std::from_chars(text, text + size, back);
  return std::fabs(back - v) <= 1e-6 * std::fabs(v);
}

std::size_t formatShortest(double v, char* out) {
  // Any double's shortest form fits in 32 bytes ("-2.2250738585072014e-308").
  std::to_chars_result r = std::to_chars(out, out + 32, v);
  return static_cast<std::size_t>(r.ptr - out);
}

}  // namespace

std::size_t formatSixDecimals(double v, char* out) {
  std::size_t size = formatFixed(v, 6, out);
  return sixDecimalsCarry(v, out, size) ? size : formatShortest(v, out);
}

void putSixDecimals(TextSink& out, double v) {
  // Levels from 0.5 up go straight to putFixed, without the text read back:
  // on bench/gen_changes 400000 (12.8 million points) the run takes 1.34 s
  // of user time with this, 1.52 s without (best of 5).
  if (v == 0 || !(std::fabs(v) < 0.5)) {
    out.putFixed(v, 6);
    return;
  }
  char text[64];
  out.put(std::string_view(text, formatSixDecimals(v, text)));
}

void putShortest(TextSink& out, double v) {
  char text[64];
  std::to_chars_result r = std::to_chars(text, text + sizeof text, v);
  out.put(std::string_view(text, static_cast<std::size_t>(r.ptr - text)));
}

void putGeneral(TextSink& out, double v) {
  char text[64];
  std::to_chars_result r =
      std::to_chars(text, text + sizeof text, v, std::chars_format::general, 12);
  out.put(std::string_view(text, static_cast<std::size_t>(r.ptr - text)));
}

}  // namespace tracedrive
