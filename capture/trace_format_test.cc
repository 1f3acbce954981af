// SPDX-License-Identifier: MIT
#include "capture/trace_format.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tests/piece_source.h"

namespace tracedrive {
namespace {

using namespace std::string_literals;

struct HeadCase {
  const char* label;
  std::string head;
  TraceFormat format;
};

// The first bytes of real files (gzip -k, bzip2 -k, xz -k, zstd -k and
// vcd2fst of a small trace), and heads that only look like them.
TEST(TraceFormat, TellsEachFormatByItsFirstBytes) {
  const std::vector<HeadCase> cases = {
      {"gzip",
       "\x1f\x8b\x08\x08\xd5\xc1\x28\x6b\x00\x03"
       "a.vcd"s,
       TraceFormat::kGzip},
      {"bzip2", "BZh91AY&SY\x98\x9e\x83\x61\x00\x00"s, TraceFormat::kBzip2},
      {"bzip2 empty", "BZh9\x17\x72\x45\x38\x50\x90\x00\x00\x00\x00"s, TraceFormat::kBzip2},
      {"xz",
       "\xfd"
       "7zXZ\x00\x00\x04\xe6\xd6\xb4\x46\x02\x00\x21\x01"s,
       TraceFormat::kXz},
      {"zstd", "\x28\xb5\x2f\xfd\x24\x6e\x8d\x02\x00\xc2\xc4\x0f"s, TraceFormat::kZstd},
      {"fst", "\x00\x00\x00\x00\x00\x00\x00\x01\x49\x00\x00\x00\x00\x00\x00\x00"s,
       TraceFormat::kFst},
      {"vcd", "$date\n  today\n$end\n", TraceFormat::kVcd},
      {"empty", "", TraceFormat::kVcd},
      // A vector change may start with B; without a bzip2 block marker it is text.
      {"vector B", "BZh9 !\n#10\n", TraceFormat::kVcd},
      {"bzip2 cut", "BZh91AY", TraceFormat::kVcd},
      {"gzip's first byte only", "\x1f", TraceFormat::kVcd},
      // A header block of another length is no FST header.
      {"block of 0x148", "\x00\x00\x00\x00\x00\x00\x00\x01\x48\x00"s, TraceFormat::kVcd},
      {"fst cut", "\x00\x00\x00\x00\x00\x00\x00\x01"s, TraceFormat::kVcd},
  };
  for (const HeadCase& c : cases) {
    EXPECT_EQ(detectTraceFormat(c.head), c.format) << c.label;
  }
}

TEST(TraceFormat, NamesAndDecoders) {
  EXPECT_EQ(traceFormatName(TraceFormat::kGzip), "gzip-compressed");
  EXPECT_EQ(traceFormatDecoder(TraceFormat::kGzip), "zcat");
  EXPECT_EQ(traceFormatDecoder(TraceFormat::kBzip2), "bzcat");
  EXPECT_EQ(traceFormatDecoder(TraceFormat::kXz), "xzcat");
  EXPECT_EQ(traceFormatDecoder(TraceFormat::kZstd), "zstdcat");
  EXPECT_EQ(traceFormatName(TraceFormat::kFst), "an FST trace");
  EXPECT_EQ(traceFormatDecoder(TraceFormat::kFst), "fst2vcd");
  EXPECT_EQ(traceFormatName(TraceFormat::kVcd), "");
  EXPECT_EQ(traceFormatDecoder(TraceFormat::kVcd), "");
}

// Everything a source hands on, in reads of `block` bytes; `status` is the
// last read's result (0 at the end, -1 when refused).
struct Drained {
  std::string bytes;
  std::ptrdiff_t status = 0;
};

Drained drain(ByteSource& source, std::size_t block) {
  Drained d;
  std::vector<char> buffer(block);
  for (;;) {
    d.status = source.read(buffer.data(), block);
    if (d.status <= 0) return d;
    d.bytes.append(buffer.data(), static_cast<std::size_t>(d.status));
  }
}

// Whatever the pieces the input comes in and the blocks asked for, a VCD
// text passes whole, and a NUL byte refuses it exactly while it lies before
// the end of "$enddefinitions".
TEST(VcdTextSource, PassesTextWholeAndRefusesANulAmongTheDeclarations) {
  const std::string head = "$timescale 1ns $end\n$var wire 1 ! a $end\n";
  struct Case {
    const char* label;
    std::string text;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"text", head + "$enddefinitions $end\n#0\n1!\n#5\n0!\n", false},
      {"NUL after the keyword", head + "$enddefinitions $end\n#0\n1\0!\n"s, false},
      {"NUL right after the keyword", head + "$enddefinitions\0$end\n"s, false},
      {"NUL in a declaration", "$var wire 1 a\0b d0 $end\n$enddefinitions $end\n"s, true},
      {"NUL right before the keyword", head + "\0$enddefinitions $end\n"s, true},
      {"NUL in the keyword", head + "$enddefini\0tions $end\n"s, true},
      {"NUL without any keyword", head + "#0\n1!\n\0"s, true},
      {"NUL as the first byte", "\0$enddefinitions $end\n"s, true},
      {"short text", "#1", false},
      {"nothing", "", false},
  };
  for (const Case& c : cases) {
    for (std::size_t first : {1u, 3u, 7u}) {
      for (std::size_t block : {1u, 5u, 4096u}) {
        SCOPED_TRACE(std::string(c.label) + ", pieces from " + std::to_string(first) +
                     ", blocks of " + std::to_string(block));
        testing::PieceSource pieces(c.text, first);
        VcdTextSource source(pieces);
        const Drained d = drain(source, block);
        EXPECT_EQ(source.format(), TraceFormat::kVcd);
        if (c.refused) {
          EXPECT_EQ(d.status, -1);
          EXPECT_EQ(source.refusal(),
                    "it holds a NUL byte before $enddefinitions, so it is not a VCD trace");
          EXPECT_EQ(source.decoder(), "");
        } else {
          EXPECT_EQ(d.status, 0);
          EXPECT_EQ(d.bytes, c.text);
          EXPECT_EQ(source.refusal(), "");
        }
      }
    }
  }
}

TEST(VcdTextSource, RefusesACompressedFileBeforeHandingOnAByte) {
  const std::string gzip = "\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03$var wire 1 ! a $end\n"s;
  testing::PieceSource pieces(gzip, 1);
  VcdTextSource source(pieces);
  char byte = 0;
  EXPECT_EQ(source.read(&byte, 1), -1);
  EXPECT_EQ(source.format(), TraceFormat::kGzip);
  EXPECT_EQ(source.refusal(), "it is gzip-compressed, not a VCD trace");
  EXPECT_EQ(source.decoder(), "zcat");
  // It stays refused.
  EXPECT_EQ(source.read(&byte, 1), -1);
}

// format() may be asked first, to choose a reader; the bytes then still
// come whole.
TEST(VcdTextSource, FormatFirstThenTheBytes) {
  const std::string text = "$comment x $end\n$enddefinitions $end\n#3\n";
  MemorySource memory(text);
  VcdTextSource source(memory);
  EXPECT_EQ(source.format(), TraceFormat::kVcd);
  const Drained d = drain(source, 2);
  EXPECT_EQ(d.status, 0);
  EXPECT_EQ(d.bytes, text);
}

// A read error of the input is one of the source too, with no refusal.
TEST(VcdTextSource, ReadErrorIsNoRefusal) {
  struct Failing final : ByteSource {
    std::ptrdiff_t read(char*, std::size_t) override { return -1; }
  } failing;
  VcdTextSource source(failing);
  char byte = 0;
  EXPECT_EQ(source.read(&byte, 1), -1);
  EXPECT_EQ(source.refusal(), "");
}

}  // namespace
}  // namespace tracedrive
