// SPDX-License-Identifier: MIT
/*
 * What a trace file is, told from its first bytes, and the source that
 * hands a VCD reader only VCD text.
 *
 * The signatures, each at the file's first byte:
 *
 *   gzip    1f 8b
 *   bzip2   'B' 'Z' 'h', a block size '1' to '9', then a block's marker
 *           31 41 59 26 53 59 or the end marker 17 72 45 38 50 90
 *   xz      fd '7' 'z' 'X' 'Z' 00
 *   zstd    28 b5 2f fd
 *   FST     the header block: its type 00, then its length 329
 *           (00 00 00 00 00 00 01 49, 64 bits big-endian); or, for a
 *           trace its writer gzip-wrapped whole (GHDL does), the
 *           wrapper's type fe, its length and the unwrapped length
 *           (64 bits each), then a gzip stream (1f 8b)
 *
 * None of them can start VCD text: the gzip, xz and zstd ones begin with a
 * byte no VCD word holds, the FST ones with a NUL or fe, and the bzip2 one is
 * followed by binary bytes.
 */
#include "capture/trace_format.h"

#include <algorithm>
#include <cstring>

namespace tracedrive {

namespace {

bool startsWith(std::string_view head, std::string_view signature) {
  return head.substr(0, signature.size()) == signature;
}

bool isBzip2(std::string_view head) {
  using namespace std::string_view_literals;
  if (head.size() < 10 || !startsWith(head, "BZh") || head[3] < '1' || head[3] > '9') return false;
  const std::string_view marker = head.substr(4, 6);
  return marker == "\x31\x41\x59\x26\x53\x59"sv || marker == "\x17\x72\x45\x38\x50\x90"sv;
}

}  // namespace

TraceFormat detectTraceFormat(std::string_view head) {
  using namespace std::string_view_literals;
  if (startsWith(head, "\x1f\x8b"sv)) return TraceFormat::kGzip;
  if (isBzip2(head)) return TraceFormat::kBzip2;
  if (startsWith(head,
                 "\xfd"
                 "7zXZ\x00"sv))
    return TraceFormat::kXz;
  if (startsWith(head, "\x28\xb5\x2f\xfd"sv)) return TraceFormat::kZstd;
  if (startsWith(head, "\x00\x00\x00\x00\x00\x00\x00\x01\x49"sv)) return TraceFormat::kFst;
  if (head.size() >= 19 && head[0] == '\xfe' && head.substr(17, 2) == "\x1f\x8b"sv) {
    return TraceFormat::kFst;
  }
  return TraceFormat::kVcd;
}

std::string_view traceFormatName(TraceFormat format) {
  switch (format) {
    case TraceFormat::kGzip:
      return "gzip-compressed";
    case TraceFormat::kBzip2:
      return "bzip2-compressed";
    case TraceFormat::kXz:
      return "xz-compressed";
    case TraceFormat::kZstd:
      return "zstd-compressed";
    case TraceFormat::kFst:
      return "an FST trace";
    case TraceFormat::kVcd:
      break;
  }
  return {};
}

std::string_view traceFormatDecoder(TraceFormat format) {
  switch (format) {
    case TraceFormat::kGzip:
      return "zcat";
    case TraceFormat::kBzip2:
      return "bzcat";
    case TraceFormat::kXz:
      return "xzcat";
    case TraceFormat::kZstd:
      return "zstdcat";
    case TraceFormat::kFst:
      return "fst2vcd";
    case TraceFormat::kVcd:
      break;
  }
  return {};
}

bool VcdTextSource::readHead() {
  if (headRead_) return !headFailed_;
  headRead_ = true;
  while (headSize_ < kTraceHeadSize) {
    const std::ptrdiff_t got = in_.read(head_ + headSize_, kTraceHeadSize - headSize_);
    if (got < 0) {
      headFailed_ = true;
      return false;
    }
    if (got == 0) break;
    headSize_ += static_cast<std::size_t>(got);
  }
  format_ = detectTraceFormat(std::string_view(head_, headSize_));
  if (format_ == TraceFormat::kVcd) watch(head_, headSize_);
  return true;
}

void VcdTextSource::watch(const char* data, std::size_t n) {
  if (!inDeclarations_ || n == 0) return;
  static constexpr std::string_view kEnd = "$enddefinitions";
  const std::string_view chunk(data, n);
  // The bytes of the chunk that lie before the end of the keyword, or all.
  std::size_t before = n;
  bool ended = false;
  // The keyword may have begun in the bytes kept from the last chunk.
  const std::string seam = tail_ + std::string(chunk.substr(0, kEnd.size() - 1));
  if (const std::size_t at = seam.find(kEnd); at != std::string::npos && at < tail_.size()) {
    before = 0;
    ended = true;
  } else if (const std::size_t in = chunk.find(kEnd); in != std::string_view::npos) {
    before = in;
    ended = true;
  }
  if (std::memchr(data, 0, before) != nullptr) nulFound_ = true;
  if (ended) {
    inDeclarations_ = false;
    tail_.clear();
    return;
  }
  const std::size_t keep = kEnd.size() - 1;
  if (n >= keep) {
    tail_.assign(chunk.substr(n - keep));
  } else {
    tail_.append(chunk);
    if (tail_.size() > keep) tail_.erase(0, tail_.size() - keep);
  }
}

std::ptrdiff_t VcdTextSource::read(char* out, std::size_t n) {
  if (!readHead() || format_ != TraceFormat::kVcd || nulFound_) return -1;
  // The head goes out with as much of what follows as fits, so that a NUL
  // byte in a reader's first block refuses the input before a word of it
  // is read.
  std::size_t count = 0;
  if (headGiven_ < headSize_) {
    count = std::min(n, headSize_ - headGiven_);
    std::memcpy(out, head_ + headGiven_, count);
    headGiven_ += count;
    if (count == n || headSize_ < kTraceHeadSize) return static_cast<std::ptrdiff_t>(count);
  }
  const std::ptrdiff_t got = in_.read(out + count, n - count);
  if (got < 0) return -1;
  watch(out + count, static_cast<std::size_t>(got));
  return nulFound_ ? -1 : static_cast<std::ptrdiff_t>(count) + got;
}

TraceFormat VcdTextSource::format() {
  readHead();
  return format_;
}

std::string VcdTextSource::refusal() const {
  if (format_ != TraceFormat::kVcd) {
    return "it is " + std::string(traceFormatName(format_)) + ", not a VCD trace";
  }
  if (nulFound_) return "it holds a NUL byte before $enddefinitions, so it is not a VCD trace";
  return {};
}

std::string_view VcdTextSource::decoder() const { return traceFormatDecoder(format_); }

}  // namespace tracedrive
