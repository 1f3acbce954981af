// SPDX-License-Identifier: MIT
// Robustness of the tracedrive binary: every bad path or input gets a clear
// answer and the right exit status (the command line's are in
// command_line_test.cc), and nothing that was read
// before a cut or past garbage is lost. Big inputs are generated at test time
// in a scratch folder.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "capture/fst_source.h"
#include "tests/test_support.h"

namespace tracedrive::testing {
namespace {

using namespace std::string_literals;

// A small valid trace with two pins and the state.
const std::string kSmallTrace =
    "$timescale 1 ns $end\n"
    "$scope module top $end\n"
    "$var wire 1 ! d0id_q $end\n"
    "$var wire 1 \" d1id_q $end\n"
    "$var wire 4 # app_stateid [3:0] $end\n"
    "$upscope $end\n"
    "$enddefinitions $end\n"
    "#0\n$dumpvars\n0!\n1\"\nb0 #\n$end\n"
    "#100\n1!\nb10 #\n"
    "#2000\n0!\n0\"\nb1 #\n";

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::size_t countLines(const std::string& text, const std::string& prefix) {
  std::size_t n = 0;
  for (const std::string& line : lines(text)) n += line.rfind(prefix, 0) == 0;
  return n;
}

std::size_t countOf(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos;
       at = text.find(needle, at + needle.size())) {
    ++n;
  }
  return n;
}

// The sample trace lines ("D<channel> ****>>> at Time=... val=...") of a run's
// console, per channel, in the order they were printed.
std::vector<std::vector<std::string>> samplesByChannel(const std::string& console) {
  std::vector<std::vector<std::string>> channels(17);
  for (const std::string& line : lines(console)) {
    int channel = -1;
    if (std::sscanf(line.c_str(), "D%d ****>>> at Time=", &channel) == 1 && channel >= 0 &&
        channel < 17) {
      channels[static_cast<std::size_t>(channel)].push_back(line);
    }
  }
  return channels;
}

std::size_t sampleCount(const std::string& console) {
  std::size_t n = 0;
  for (const auto& channel : samplesByChannel(console)) n += channel.size();
  return n;
}

std::string summary(const std::string& in, const std::string& out) {
  return "INFO: Processed file [" + in + "] to table file [" + out + "],\n max time = ";
}

std::string fixed6(double v) {
  char text[400];
  std::snprintf(text, sizeof text, "%f", v);
  return text;
}

// The reading part of a run's console: everything before the summary.
std::string readingPart(const std::string& console) {
  return console.substr(0, console.find("INFO: Processed file ["));
}

// --- Bad paths ---------------------------------------------------------------

struct PathCase {
  const char* name;
  std::string input;
  std::string output;
  // The whole console.
  std::string console;
  // The output file was there with old text; the run must leave it as it was.
  bool outputKept = false;
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class RobustPaths : public ::testing::TestWithParam<PathCase> {};

TEST_P(RobustPaths, ReportsAndFails) {
  const PathCase& c = GetParam();
  TempDir work;
  writeFile(work / "good.vcd", kSmallTrace);
  std::filesystem::create_directory(work / "adir");
  if (c.outputKept) writeFile(work / c.output, "left over from an earlier run\n");

  CommandResult r = runTracedrive({c.input, c.output}, work.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, c.console);
  EXPECT_EQ(r.errors, "");
  if (c.outputKept) {
    EXPECT_EQ(readFile(work / c.output), "left over from an earlier run\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    RobustTable, RobustPaths,
    ::testing::Values(
        PathCase{"input_missing", "missing.vcd", "old.cir", "Error, cannot open missing.vcd\n",
                 true},
        // A folder opens, but cannot be read.
        PathCase{"input_directory", "adir", "old.cir", "Error, cannot read adir\n", true},
        PathCase{"output_folder_missing", "good.vcd", "nodir/out.cir",
                 "Error, cannot open nodir/out.cir\n"},
        PathCase{"output_directory", "good.vcd", "adir", "Error, cannot open adir\n"},
        PathCase{"both_bad", "missing.vcd", "nodir/out.cir",
                 "Error, cannot open missing.vcd\nError, cannot open nodir/out.cir\n"},
        // The input folder opens; the output cannot, so nothing is read.
        PathCase{"input_directory_output_directory", "adir", "adir", "Error, cannot open adir\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A full disk must never end in success, whether the first or a later block
// of the netlist fails.
class RobustFullDisk : public ::testing::TestWithParam<int> {};

TEST_P(RobustFullDisk, ReportsTheWriteError) {
  TRACEDRIVE_REQUIRE(std::filesystem::exists("/dev/full"), "/dev/full", "a Linux /dev has it");
  TempDir work;
  std::string trace = kSmallTrace;
  // Enough changes for a netlist of several megabytes.
  for (int i = 0; i < GetParam(); ++i) trace += "#" + std::to_string(3000 + 20 * i) + " 1! 0!\n";
  writeFile(work / "in.vcd", trace);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"in.vcd", "/dev/full"},
        std::vector<std::string>{"in.vcd", "/dev/full", "tb"}}) {
    CommandResult r = runTracedrive(args, work.path());
    EXPECT_EQ(r.status, 1);
    ASSERT_GE(r.output.size(), 30u);
    EXPECT_EQ(r.output.substr(r.output.size() - 30), "Error, cannot write /dev/full\n");
    EXPECT_EQ(countOf(r.output, "Error,"), 1u) << r.output.substr(r.output.size() - 300);
  }
}

INSTANTIATE_TEST_SUITE_P(RobustTable, RobustFullDisk, ::testing::Values(0, 100000),
                         [](const auto& info) {
                           return info.param == 0 ? "small_netlist"s : "large_netlist"s;
                         });

// An output path that names the input file (the same path, or a link to it)
// is refused: opening it for writing would destroy the trace before it is read.
TEST(RobustPaths, OutputThatIsTheInputIsRefused) {
  TempDir work;
  writeFile(work / "in.vcd", kSmallTrace);
  std::filesystem::create_symlink("in.vcd", work / "link.vcd");
  for (const char* out : {"in.vcd", "./in.vcd", "link.vcd"}) {
    CommandResult r = runTracedrive({"in.vcd", out}, work.path());
    EXPECT_EQ(r.status, 1) << out;
    EXPECT_EQ(r.output, "Error, cannot open "s + out + ": it is the input file\n");
    EXPECT_EQ(readFile(work / "in.vcd"), kSmallTrace) << out;
  }
}

// A console that cannot be written is a failed run too, though the netlist is
// complete: nothing else could tell the caller that the report was lost.
TEST(RobustFullDisk, ConsoleThatCannotBeWrittenFails) {
  TRACEDRIVE_REQUIRE(std::filesystem::exists("/dev/full"), "/dev/full", "a Linux /dev has it");
  TempDir work;
  writeFile(work / "in.vcd", kSmallTrace);
  CommandResult r = runCommand(
      {"sh", "-c", "\"$0\" in.vcd out.cir > /dev/full", binaryPath().string()}, work.path());
  EXPECT_EQ(r.status, 1);
  // A run whose report was lost has failed, and leaves no netlist behind.
  EXPECT_FALSE(std::filesystem::exists(work / "out.cir"));
}

// --- Garbage and huge inputs -------------------------------------------------

// Three megabytes of random bytes, NUL bytes included: no VCD text, so the
// run refuses it, and the older netlist stays.
TEST(RobustInput, RandomBytes) {
  TempDir work;
  std::mt19937_64 rng(20240611);
  std::string bytes(3 << 20, '\0');
  for (char& b : bytes) b = static_cast<char>(rng() & 0xff);
  ASSERT_GT(countOf(bytes, "\0"s), 1000u);
  writeFile(work / "random.bin", bytes);
  writeFile(work / "out.cir", "older\n");

  CommandResult r = runTracedrive({"random.bin", "out.cir", "tb"}, work.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output,
            "Error, cannot read random.bin: it holds a NUL byte before $enddefinitions, so it "
            "is not a VCD trace\n");
  EXPECT_EQ(r.errors, "");
  EXPECT_EQ(readFile(work / "out.cir"), "older\n");
}

// Files that are no VCD text are refused before anything is read or
// written, by tracedrive and tracedrive-check alike, with the command that
// reads them (an FST file that is none is named as such); the output stays
// as it was and no other file appears.
TEST(RobustInput, CompressedAndBinaryTracesAreRefused) {
  struct Case {
    const char* file;
    std::string bytes;
    std::string why;
  };
  const std::string text = kSmallTrace;
  const std::vector<Case> cases = {
      {"t.vcd.gz", "\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\xad\x90"s + text,
       "it is gzip-compressed, not a VCD trace (zcat t.vcd.gz | "},
      {"t.vcd.bz2", "BZh91AY&SY\x98\x9e\x83\x61"s + text,
       "it is bzip2-compressed, not a VCD trace (bzcat t.vcd.bz2 | "},
      {"t.vcd.xz",
       "\xfd"
       "7zXZ\x00\x00\x04\xe6\xd6\xb4\x46"s +
           text,
       "it is xz-compressed, not a VCD trace (xzcat t.vcd.xz | "},
      {"t.vcd.zst", "\x28\xb5\x2f\xfd\x24\x6e\x8d\x02"s + text,
       "it is zstd-compressed, not a VCD trace (zstdcat t.vcd.zst | "},
      // An FST header block's first bytes: read as FST, which this file is
      // too short for, or refused by a build without FST support.
      {"t.fst", "\x00\x00\x00\x00\x00\x00\x00\x01\x49\x00\x00"s + text,
       fstSupported() ? "it is cut short: the block at byte 0 claims more bytes than the file holds"
                      : "it is an FST trace, and this build of tracedrive has no FST support (see "
                        "README: FST traces)"},
      {"t.bin", "$var wire 1 ! d0id_q $end\n\x01\x00\x02"s + text,
       "it holds a NUL byte before $enddefinitions, so it is not a VCD trace"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const bool advised = c.why.ends_with("| ");
    TempDir work;
    writeFile(work / c.file, c.bytes);
    writeFile(work / "out.cir", "older\n");
    CommandResult r = runTracedrive({c.file, "out.cir", "tb"}, work.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "Error, cannot read " + std::string(c.file) + ": " + c.why +
                            (advised ? "tracedrive - out.cir)" : "") + "\n");
    EXPECT_EQ(r.errors, "");
    EXPECT_EQ(readFile(work / "out.cir"), "older\n");
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(work.path())) {
      (void)entry;
      ++files;
    }
    EXPECT_EQ(files, 2u);

    writeFile(work / "r.raw", "Title: x\n");
    CommandResult check = runCommand({TRACEDRIVE_CHECK_BIN, c.file, "r.raw"}, work.path());
    EXPECT_EQ(check.status, 2);  // a bad file is trouble, not a failing pin
    EXPECT_EQ(check.output, "Error, cannot read " + std::string(c.file) + ": " + c.why +
                                (advised ? "tracedrive-check - r.raw)" : "") + "\n");
  }
}

// From standard input the advice pipes the decoder's output, as there is no path to give it.
TEST(RobustInput, CompressedStandardInputIsRefused) {
  TempDir work;
  writeFile(work / "t.gz", "\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03"s + kSmallTrace);
  CommandResult r =
      runCommand({"sh", "-c", "\"$0\" - out.cir < t.gz", binaryPath().string()}, work.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output,
            "Error, cannot read -: it is gzip-compressed, not a VCD trace (zcat | tracedrive - "
            "out.cir)\n");
  EXPECT_FALSE(std::filesystem::exists(work / "out.cir"));
}

// NUL bytes after the declarations are ordinary word characters: a change
// only matches the whole code.
TEST(RobustInput, NulBytesInsideWords) {
  TempDir work;
  writeFile(work / "in.vcd",
            "$timescale 1 s $end\n"
            "$var wire 1 a d0id_q $end\n"
            "$var wire 1 b d1id_q $end\n"
            "$enddefinitions $end\n"
            "#2\n1a\0\n1a\n1b\n#3\n0a\0\n0\0a\n0a\n1\0b\n"s);
  CommandResult r = runTracedrive({"in.vcd", "out.cir"}, work.path());
  EXPECT_EQ(r.status, 0);
  auto samples = samplesByChannel(r.output);
  EXPECT_EQ(samples[0], (std::vector<std::string>{"D0 ****>>> at Time=2.000000 val=1",
                                                  "D0 ****>>> at Time=3.000000 val=0"}));
  EXPECT_EQ(samples[1], (std::vector<std::string>{"D1 ****>>> at Time=2.000000 val=1"}));
  EXPECT_EQ(sampleCount(r.output), 3u);
}

// A trace cut anywhere inside a declaration or a change: what came before the
// cut is read exactly as in the whole trace.
TEST(RobustInput, CutTraces) {
  // Built line by line, so that the test knows which line each change is on;
  // every change line records exactly one sample on a bound channel.
  std::vector<std::string> header = {
      "$timescale",
      "     1 ps",
      "$end",
      "$scope module SystemC $end",
      "$var wire    1  aaaaa  d0id_q       $end",
      "$var wire    1  aaaab  d1id_q       $end",
      "$var wire    1  aaaac  clk          $end",
      "$var wire    8  aaaad  d7id_bus [7:0]  $end",
      "$var wire   32  aaaae  app_stateid [31:0]  $end",
      "$upscope $end",
      "$enddefinitions  $end",
      "$dumpvars",
  };
  const std::size_t kMatching = 4;  // declarations above that bind a channel
  std::vector<std::string> body = {"0aaaaa", "0aaaab", "b0 aaaad", "b0 aaaae", "$end"};
  for (int i = 1; i <= 40; ++i) {
    body.push_back("#" + std::to_string(i * 1000));
    body.push_back((i % 2 ? "1" : "0") + "aaaaa"s);
    if (i % 3 == 0) body.push_back(((i / 3) % 2 ? "1" : "0") + "aaaab"s);
    if (i % 5 == 0)
      body.push_back("b" + std::string(static_cast<std::size_t>(i % 7 + 1), '1') + " aaaad");
    if (i % 4 == 0) body.push_back("b" + std::to_string(i % 2) + "1 aaaae");
  }
  std::vector<std::string> all = header;
  all.insert(all.end(), body.begin(), body.end());
  std::string whole;
  std::vector<std::size_t> lineStart;
  for (const std::string& line : all) {
    lineStart.push_back(whole.size());
    whole += line + "\n";
  }
  auto isChange = [](const std::string& line) {
    return line[0] == '0' || line[0] == '1' || line[0] == 'b';
  };

  TempDir work;
  writeFile(work / "whole.vcd", whole);
  CommandResult full = runTracedrive({"whole.vcd", "whole.cir"}, work.path());
  ASSERT_EQ(full.status, 0);
  auto fullSamples = samplesByChannel(full.output);
  std::size_t totalChanges = 0;
  for (const std::string& line : body) totalChanges += isChange(line);
  ASSERT_EQ(sampleCount(full.output), totalChanges);

  // Cut points: inside each declaration that binds, and inside changes.
  std::vector<std::pair<std::size_t, std::size_t>> cuts;  // line, column
  for (std::size_t l = 4; l <= 8; ++l) {
    for (std::size_t col : {1u, 5u, 9u, 14u, 18u, 21u, 25u, 36u}) {
      if (col < all[l].size()) cuts.push_back({l, col});
    }
  }
  for (std::size_t l = header.size(); l < all.size(); l += 7) {
    if (!isChange(all[l])) continue;
    for (std::size_t col = 1; col < all[l].size(); col += 2) cuts.push_back({l, col});
  }
  ASSERT_GT(cuts.size(), 50u);

  for (auto [line, col] : cuts) {
    SCOPED_TRACE("cut in line " + std::to_string(line + 1) + " \"" + all[line] +
                 "\" after column " + std::to_string(col));
    writeFile(work / "clean.vcd", whole.substr(0, lineStart[line]));
    writeFile(work / "cut.vcd", whole.substr(0, lineStart[line] + col));
    CommandResult clean = runTracedrive({"clean.vcd", "clean.cir"}, work.path());
    CommandResult cut = runTracedrive({"cut.vcd", "cut.cir"}, work.path());
    ASSERT_EQ(cut.status, 0);
    EXPECT_NE(cut.output.find(summary("cut.vcd", "cut.cir")), std::string::npos);
    EXPECT_EQ(countLines(cut.output, "Pin "), 16u);
    // Everything the trace held before the cut line was read as in a trace
    // that ends cleanly there.
    EXPECT_EQ(readingPart(cut.output).rfind(readingPart(clean.output), 0), 0u);
    std::size_t changesBefore = 0;
    for (std::size_t l = header.size(); l < line; ++l) changesBefore += isChange(all[l]);
    EXPECT_EQ(sampleCount(cut.output), changesBefore);
    if (line >= header.size()) {
      EXPECT_EQ(countLines(cut.output, "MATCH!!!"), kMatching);
    }
    // Each channel holds the start of what the whole trace gives it.
    auto cutSamples = samplesByChannel(cut.output);
    for (std::size_t c = 0; c < 17; ++c) {
      ASSERT_LE(cutSamples[c].size(), fullSamples[c].size());
      EXPECT_TRUE(std::equal(cutSamples[c].begin(), cutSamples[c].end(), fullSamples[c].begin()))
          << "channel " << c;
    }
  }
}

// 100 000 declarations, all offered to the binding; the later binding of a
// channel replaces the earlier one. Slow: 1.7 million compare lines.
TEST(SlowInput, HundredThousandDeclarations) {
  const int kCount = 100000;
  std::string trace = "$timescale 1 s $end\n";
  int matching = 0;
  for (int i = 0; i < kCount; ++i) {
    std::string name = "sig" + std::to_string(i);
    if (i % 25000 == 0) name = "d3id_n" + std::to_string(i);
    if (i == kCount - 1) name = "app_stateid";
    matching += name.rfind("d3id_", 0) == 0 || name == "app_stateid";
    trace += "$var wire 1 c" + std::to_string(i) + " " + name + " $end\n";
  }
  trace += "$enddefinitions $end\n#1\n1c75000\n1c0\nb101 c99999\n1c5\n";
  TempDir work;
  writeFile(work / "many.vcd", trace);
  CommandResult r = runTracedrive({"many.vcd", "out.cir"}, work.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(countLines(r.output, "VAR compare ["), 17u * kCount);
  EXPECT_EQ(countLines(r.output, "MATCH!!!"), static_cast<std::size_t>(matching));
  auto samples = samplesByChannel(r.output);
  EXPECT_EQ(samples[3], (std::vector<std::string>{"D3 ****>>> at Time=1.000000 val=1"}));
  EXPECT_EQ(samples[16], (std::vector<std::string>{"D16 ****>>> at Time=1.000000 val=5"}));
  EXPECT_EQ(sampleCount(r.output), 2u);
  EXPECT_NE(r.output.find(summary("many.vcd", "out.cir") + fixed6(1.0) + "\n"), std::string::npos);
}

}  // namespace
}  // namespace tracedrive::testing
