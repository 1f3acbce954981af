// SPDX-License-Identifier: MIT
// The FST source: the identifier codes it gives handles, the block
// structure it checks before the library reads a file, and whole runs of
// both programs' reading on FST traces that fstapi's own writer made from
// the events of a literal VCD trace, whole, damaged and cut.
#include "capture/fst_source.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/run.h"
#include "io/text_sink.h"
#include "tests/test_support.h"

#if TRACEDRIVE_TEST_FST_WRITER
#include "fstapi.h"
#endif

namespace tracedrive {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

TEST(FstSignalCode, CountsInBase94FromTheExclamationMark) {
  struct Case {
    std::uint32_t handle;
    const char* code;
  } cases[] = {{1, "!"},    {2, "\""},    {94, "~"},    {95, "!!"},   {96, "\"!"},
               {188, "~!"}, {189, "!\""}, {8930, "~~"}, {8931, "!!!"}};
  for (const Case& c : cases) {
    EXPECT_EQ(fstSignalCode(c.handle), c.code) << c.handle;
    EXPECT_EQ(fstSignalHandle(c.code), c.handle) << c.code;
  }
  // Codes no handle has: empty, outside ! to ~, or beyond 32 bits.
  for (const char* code : {"", " ", "a b", "\x7f", "~~~~~~", "~~~~~"}) {
    EXPECT_EQ(fstSignalHandle(code), 0u) << code;
  }
}

#if TRACEDRIVE_TEST_FST_WRITER

// The literal trace every FST of these tests holds: 10 ns a step, and
// time zero at step 5, which a VCD reader passes over as it does $timezero.
const char* const kTrace =
    "$timezero 5 $end\n"
    "$timescale 10ns $end\n"
    "$scope module top $end\n"
    "$var wire 1 ! d0id_a $end\n"
    "$var wire 8 \" bus [7:0] $end\n"
    "$var reg 100 # wide [99:0] $end\n"
    "$var wire 1 ! d2id_alias $end\n"
    "$var wire 4 $ app_stateid [3:0] $end\n"
    "$var real 64 % level $end\n"
    "$var wire 1 & d3id_weak $end\n"
    "$upscope $end\n"
    "$enddefinitions $end\n"
    "#0\n$dumpvars\n0!\nb00000000 \"\nb0 #\nb0000 $\nr1.5 %\nl&\n$end\n"
    "#3\n1!\nb1x0z0101 "
    "\"\nb10000000000000000000000000000000000000000000000000000000000000000000000 #\n"
    "b0011 $\n"
    "#7\nz!\nbzzzzzzzz \"\nh&\n"
    "#9\nx!\nbxx01 $\nr-2.25 %\n"
    "#12\n0!\n";

// Writes kTrace's events with fstapi's writer to `path`; with `wrapped`,
// the writer gzip-wraps the finished file, as GHDL has it do.
void writeFst(const fs::path& path, bool wrapped) {
  void* w = fstWriterCreate(path.c_str(), 1);
  ASSERT_NE(w, nullptr);
  if (wrapped) fstWriterSetRepackOnClose(w, 1);
  fstWriterSetTimescale(w, -8);
  fstWriterSetTimezero(w, 5);
  fstWriterSetScope(w, FST_ST_VCD_MODULE, "top", nullptr);
  const fstHandle a = fstWriterCreateVar(w, FST_VT_VCD_WIRE, FST_VD_IMPLICIT, 1, "d0id_a", 0);
  const fstHandle bus = fstWriterCreateVar(w, FST_VT_VCD_WIRE, FST_VD_IMPLICIT, 8, "bus [7:0]", 0);
  const fstHandle wide =
      fstWriterCreateVar(w, FST_VT_VCD_REG, FST_VD_IMPLICIT, 100, "wide [99:0]", 0);
  fstWriterCreateVar(w, FST_VT_VCD_WIRE, FST_VD_IMPLICIT, 1, "d2id_alias", a);
  const fstHandle state =
      fstWriterCreateVar(w, FST_VT_VCD_WIRE, FST_VD_IMPLICIT, 4, "app_stateid [3:0]", 0);
  const fstHandle level = fstWriterCreateVar(w, FST_VT_VCD_REAL, FST_VD_IMPLICIT, 8, "level", 0);
  const fstHandle weak = fstWriterCreateVar(w, FST_VT_VCD_WIRE, FST_VD_IMPLICIT, 1, "d3id_weak", 0);
  fstWriterSetUpscope(w);
  std::string digits(100, '0');
  double real = 1.5;
  fstWriterEmitTimeChange(w, 0);
  fstWriterEmitValueChange(w, a, "0");
  fstWriterEmitValueChange(w, bus, "00000000");
  fstWriterEmitValueChange(w, wide, digits.c_str());
  fstWriterEmitValueChange(w, state, "0000");
  fstWriterEmitValueChange(w, level, &real);
  fstWriterEmitValueChange(w, weak, "l");
  fstWriterEmitTimeChange(w, 3);
  digits[99 - 70] = '1';
  fstWriterEmitValueChange(w, a, "1");
  fstWriterEmitValueChange(w, bus, "1x0z0101");
  fstWriterEmitValueChange(w, wide, digits.c_str());
  fstWriterEmitValueChange(w, state, "0011");
  fstWriterEmitTimeChange(w, 7);
  fstWriterEmitValueChange(w, a, "z");
  fstWriterEmitValueChange(w, bus, "zzzzzzzz");
  fstWriterEmitValueChange(w, weak, "h");
  fstWriterEmitTimeChange(w, 9);
  fstWriterEmitValueChange(w, a, "x");
  fstWriterEmitValueChange(w, state, "xx01");
  real = -2.25;
  fstWriterEmitValueChange(w, level, &real);
  fstWriterEmitTimeChange(w, 12);
  fstWriterEmitValueChange(w, a, "0");
  fstWriterClose(w);
}

struct Outcome {
  int status;
  std::string console;
  std::map<std::string, std::string> files;  // what the run left in its output folder, by name
  std::string netlist;
};

// Runs tracedrive on `trace` with `options`, writing into the folder `out`.
Outcome convert(const fs::path& trace, const fs::path& out,
                const std::vector<std::string>& options) {
  fs::remove_all(out);
  fs::create_directories(out);
  std::vector<std::string> words = options;
  words.push_back(trace.string());
  words.push_back((out / "out.cir").string());
  words.emplace_back("tb");
  std::vector<std::string_view> args(words.begin(), words.end());
  StringSink console, errors;
  Outcome r{runConversion(args, console, errors), console.text() + errors.text(), {}, {}};
  for (const fs::directory_entry& e : fs::directory_iterator(out)) {
    r.files[e.path().filename().string()] = readFile(e.path());
  }
  if (fs::exists(out / "out.cir")) r.netlist = readFile(out / "out.cir");
  return r;
}

class FstRead : public ::testing::TestWithParam<bool> {};

TEST_P(FstRead, GivesWhatTheSameEventsAsVcdTextGive) {
  TempDir dir;
  writeFst(dir / "trace.fst", GetParam());
  writeFile(dir / "trace.vcd", kTrace);
  const std::vector<std::vector<std::string>> optionSets = {
      {},
      {"--z=float"},
      {"--form=xspice", "--stop=auto", "--z=float"},
      {"--pin", "4=top.wide[70]", "--pin", "5=bus[1]", "--pin", "6=bus[2]", "--state", "bus"},
      {"--enable", "3=d0id_a", "--pins=48", "--pin", "40=wide[70]"},
      {"--from=20ns", "--to=80ns", "--z=float"},
      // A real value is passed over; a weak level is a level.
      {"--pin", "7=level", "--pin", "8=d3id_weak"},
  };
  for (const std::vector<std::string>& options : optionSets) {
    SCOPED_TRACE(options.empty() ? "no options" : options[0] + " " + options.back());
    // One output folder for both: the event form names its data files by their full path.
    Outcome fromVcd = convert(dir / "trace.vcd", dir / "out", options);
    Outcome fromFst = convert(dir / "trace.fst", dir / "out", options);
    ASSERT_EQ(fromVcd.status, 0) << fromVcd.console;
    EXPECT_EQ(fromFst.status, 0) << fromFst.console;
    EXPECT_GE(fromVcd.files.size(), 1u);
    EXPECT_TRUE(fromFst.files == fromVcd.files) << "the netlists or data files differ";
  }
  // Both names of the aliased signal bind it, and the time scale holds.
  Outcome fst = convert(dir / "trace.fst", dir / "fst", {"--pin", "4=top.wide[70]"});
  EXPECT_NE(fst.console.find("TIMESCALE == 10 [ns]\n"), std::string::npos) << fst.console;
  EXPECT_NE(fst.console.find("MATCH!!!, key = !\nVAR compare [d0id_a] to [d1id_], key=[!]"),
            std::string::npos);
  EXPECT_NE(fst.console.find("VAR compare [d2id_alias] to [d2id_], key=[!]\nMATCH!!!, key = !"),
            std::string::npos);
  EXPECT_NE(fst.console.find("MAP pin 4 = top.wide[70], key = #\n"), std::string::npos);
  // Pin 4 follows bit 70 of the wide vector: high at step 3, 30 ns, its
  // ramp starting where the step before ends.
  EXPECT_NE(fst.netlist.find("VPin4  104  0 PWL(0.0000000000 0.000000  0.0000000200 0.000000  "
                             "0.0000000300 3.200000  )"),
            std::string::npos)
      << fst.netlist;
  EXPECT_NE(fst.console.find(" max time = 0.000000\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(, FstRead, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "GzipWrapped" : "Plain"; });

// The console tells every recorded change, z included, in the order the
// library hands them on.
TEST(FstConsole, TellsEveryChange) {
  TempDir dir;
  writeFst(dir / "trace.fst", false);
  Outcome fst = convert(dir / "trace.fst", dir / "fst", {"--z=float"});
  ASSERT_EQ(fst.status, 0) << fst.console;
  // The declarations and every recorded change, in the order fst2vcd
  // writes them: the values at time 0 from the highest handle down.
  EXPECT_NE(fst.console.find("\nD3 ****>>> at Time=0.000000 val=0\n\nD16 ****>>> at Time=0.000000 "
                             "val=0\n\nD0 ****>>> at Time=0.000000 val=0\n\nD2 ****>>> at "
                             "Time=0.000000 val=0\n"),
            std::string::npos)
      << fst.console;
  EXPECT_NE(fst.console.find("\nD0 ****>>> at Time=0.000000 val=z\n"), std::string::npos);
}

// Faults of the block structure, each written into a whole trace at the
// place it names; the run must say what it found and write nothing.
struct Damage {
  const char* name;
  // Changes the trace's bytes; `blocks` holds each block's offset by type.
  void (*apply)(std::string& bytes, const std::vector<std::pair<int, std::size_t>>& blocks);
  const char* message;
};

void putU64(std::string& bytes, std::size_t at, std::uint64_t v) {
  for (int i = 7; i >= 0; --i, v >>= 8)
    bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(v & 0xff);
}

// The first block of `type`; for type 1, of any of the value change types 1, 5 and 8.
std::size_t blockAt(const std::vector<std::pair<int, std::size_t>>& blocks, int type) {
  for (const auto& [t, at] : blocks) {
    if (t == type || (type == 1 && (t == 5 || t == 8))) return at;
  }
  ADD_FAILURE() << "no block of type " << type;
  return 0;
}

std::vector<std::pair<int, std::size_t>> blocksOf(const std::string& bytes) {
  std::vector<std::pair<int, std::size_t>> blocks;
  for (std::size_t p = 0; p + 9 <= bytes.size();) {
    std::uint64_t length = 0;
    for (int i = 1; i <= 8; ++i)
      length = length << 8 | static_cast<unsigned char>(bytes[p + static_cast<std::size_t>(i)]);
    blocks.emplace_back(static_cast<unsigned char>(bytes[p]), p);
    p += 1 + length;
  }
  return blocks;
}

std::uint64_t lengthOf(const std::string& bytes, std::size_t block) {
  std::uint64_t length = 0;
  for (std::size_t i = 1; i <= 8; ++i)
    length = length << 8 | static_cast<unsigned char>(bytes[block + i]);
  return length;
}

const Damage kDamages[] = {
    {"BlockLongerThanTheFile",
     [](std::string& b, const auto& blocks) { putU64(b, blockAt(blocks, 4) + 1, 1u << 20); },
     "it is cut short: the block at byte "},
    {"TimeTableLongerThanItsBlock",
     [](std::string& b, const auto& blocks) {
       const std::size_t p = blockAt(blocks, 1);
       putU64(b, p + 1 + lengthOf(b, p) - 16, 1u << 16);
     },
     "it is a damaged FST trace: the value change block at byte "},
    {"NoTimes",
     [](std::string& b, const auto& blocks) {
       const std::size_t p = blockAt(blocks, 1);
       putU64(b, p + 1 + lengthOf(b, p) - 8, 0);
     },
     "claims a wrong number of times"},
    {"TraversalMemoryWithoutBound",
     [](std::string& b, const auto& blocks) {
       putU64(b, blockAt(blocks, 1) + 1 + 8 + 16, std::uint64_t{1} << 40);
     },
     "claims more memory than any trace needs"},
    {"FrameOfMoreSignalsThanTheTrace",
     [](std::string& b, const auto& blocks) {
       // The frame's third varint, its highest handle: 6 signals, made 100.
       const std::size_t p = blockAt(blocks, 1) + 1 + 8 + 24;
       std::size_t at = p;
       for (int k = 0; k < 2; ++k) {
         while (static_cast<unsigned char>(b[at]) & 0x80) ++at;
         ++at;
       }
       ASSERT_EQ(b[at], 6);
       b[at] = 100;
     },
     "names more signals than the trace holds"},
    {"GeometryOfMoreSignalsThanBytes",
     [](std::string& b, const auto& blocks) { putU64(b, blockAt(blocks, 3) + 1 + 16, 1u << 30); },
     "the geometry block at byte "},
};

class FstDamage : public ::testing::TestWithParam<Damage> {};

TEST_P(FstDamage, IsNamedAndNothingIsWritten) {
  TempDir dir;
  writeFst(dir / "whole.fst", false);
  std::string bytes = readFile(dir / "whole.fst");
  GetParam().apply(bytes, blocksOf(bytes));
  writeFile(dir / "bad.fst", bytes);
  Outcome r = convert(dir / "bad.fst", dir / "out", {});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.files.empty());
  const std::string head = "Error, cannot read " + (dir / "bad.fst").string() + ": ";
  EXPECT_NE(r.console.find(head), std::string::npos) << r.console;
  EXPECT_NE(r.console.find(GetParam().message), std::string::npos) << r.console;
}

INSTANTIATE_TEST_SUITE_P(, FstDamage, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

// Every cut of a whole trace, plain and wrapped, fails with the error and
// writes nothing; so does a wrapped trace whose gzip stream is damaged.
// Any damage of a byte anywhere either reads or fails that way: the
// library's faults stay in its own process.
TEST(FstDamagedAnywhere, CutsAndDamagedBytesAtManyPlaces) {
  TempDir dir;
  for (bool wrapped : {false, true}) {
    SCOPED_TRACE(wrapped ? "wrapped" : "plain");
    writeFst(dir / "whole.fst", wrapped);
    const std::string whole = readFile(dir / "whole.fst");
    const std::string head = "Error, cannot read " + (dir / "bad.fst").string() + ": ";
    for (std::size_t n = 32; n < whole.size(); n += 11) {
      writeFile(dir / "bad.fst", whole.substr(0, n));
      Outcome r = convert(dir / "bad.fst", dir / "out", {});
      EXPECT_EQ(r.status, 1) << "cut at " << n;
      EXPECT_TRUE(r.files.empty()) << "cut at " << n;
      EXPECT_NE(r.console.find(head), std::string::npos) << "cut at " << n << "\n" << r.console;
    }
    for (std::size_t at = 1; at < whole.size(); at += 9) {
      std::string bytes = whole;
      bytes[at] = static_cast<char>(bytes[at] ^ 0x5a);
      writeFile(dir / "bad.fst", bytes);
      Outcome r = convert(dir / "bad.fst", dir / "out", {});
      ASSERT_TRUE(r.status == 0 || r.status == 1) << "byte " << at;
      if (r.status == 1) {
        EXPECT_TRUE(r.files.empty()) << "byte " << at;
        EXPECT_NE(r.console.find(head), std::string::npos) << "byte " << at << "\n" << r.console;
      } else {
        EXPECT_NE(r.netlist.find(".END\n"), std::string::npos) << "byte " << at;
      }
    }
  }
}

// An FST trace on standard input cannot be read at any place: it stays
// refused as no VCD text, with the command that reads it.
TEST(FstOnStandardInput, IsRefusedWithTheCommandThatReadsIt) {
  TempDir dir;
  writeFst(dir / "trace.fst", false);
  const std::string out = (dir / "out.cir").string();
  testing::CommandResult r =
      testing::runCommand({"bash", "-c",
                           "'" + testing::binaryPath().string() + "' - '" + out + "' < '" +
                               (dir / "trace.fst").string() + "'"},
                          dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output,
            "Error, cannot read -: it is an FST trace, not a VCD trace (fst2vcd | tracedrive - " +
                out + ")\n");
  EXPECT_FALSE(fs::exists(dir / "out.cir"));
}

#else  // a build without FST support

TEST(FstWithoutSupport, IsRefusedInABuildWithoutFstSupport) {
  TempDir dir;
  // An FST header block's first bytes, and more.
  writeFile(dir / "trace.fst", std::string("\0\0\0\0\0\0\0\x01\x49", 9) + std::string(400, '\0'));
  const std::string in = (dir / "trace.fst").string(), out = (dir / "out.cir").string();
  std::vector<std::string_view> args{in, out};
  StringSink console, errors;
  EXPECT_EQ(runConversion(args, console, errors), 1);
  EXPECT_EQ(console.text(), "Error, cannot read " + in +
                                ": it is an FST trace, and this build of tracedrive has no FST "
                                "support (see README: FST traces)\n");
  EXPECT_FALSE(fs::exists(dir / "out.cir"));
}

#endif

}  // namespace
}  // namespace tracedrive
