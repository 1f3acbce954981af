// SPDX-License-Identifier: MIT
// The raw-file reader: hand-made binary and ASCII files, files ngspice
// writes itself, the faults it names, and that it streams.
#include "check/raw_reader.h"
#include "check/result_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "io/byte_source.h"
#include "tests/test_support.h"

namespace tracedrive {
namespace {

using testing::CommandResult;
using testing::runCommand;
using testing::TempDir;

// A header as ngspice's batch mode writes it, for `names` (the first is time).
std::string header(const std::string& plot, const std::string& flags,
                   const std::vector<std::string>& names, std::size_t points, bool binary) {
  // The point count is followed by blanks, so the reader has to drop them before it parses the
  // number. The variable count includes time: kNames gives 3.
  std::string out = "Title: hand made\nDate: Sun Dec 20 10:00:00  2026\nPlotname: " + plot +
                    "\nFlags: " + flags + "\nNo. Variables: " + std::to_string(names.size()) +
                    "\nNo. Points: " + std::to_string(points) + "       \nVariables:\n";
  // The first name gets the type "time" whatever it is called, so even "frequency" or "v(1)" is
  // listed as a time in the headers of other analyses.
  for (std::size_t i = 0; i < names.size(); ++i)
    out += "\t" + std::to_string(i) + "\t" + names[i] + "\t" + (i == 0 ? "time" : "voltage") + "\n";
  // Both endings are 8 bytes long, newline included; the case of a header without its data line
  // cuts exactly that many.
  return out + (binary ? "Binary:\n" : "Values:\n");
}

// Doubles go out as their bytes in memory, with nothing between values or rows, so a row of kRows
// takes 24 bytes. For complex data the caller lists the real and imaginary parts as neighbouring
// doubles.
std::string binaryRows(const std::vector<std::vector<double>>& rows) {
  std::string out;
  for (const auto& row : rows)
    for (double v : row) out.append(reinterpret_cast<const char*>(&v), sizeof v);
  return out;
}

// Rows as ngspice's batch mode writes them: "N\t\tvalue\n\tvalue\n...".
std::string asciiRows(const std::vector<std::vector<double>>& rows) {
  std::string out;
  // "%.15e" with its tab, sign, three-digit exponent, newline and terminator needs 26 bytes at
  // most.
  char buf[64];
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // This tab and the one each value starts with make the two tabs after the index; later values
    // of the row get one.
    out += std::to_string(i) + "\t";
    for (double v : rows[i]) {
      std::snprintf(buf, sizeof buf, "\t%.15e\n", v);
      out += buf;
    }
  }
  return out;
}

// What one pass over a file gave. Rows read before a fault stay in it, so callers must look at the
// error as well as the rows.
struct Read {
  std::string error;
  std::vector<std::vector<double>> rows;
  bool ended = false;  // next() gave kEnd
};

// "V(Out)" is in mixed case on purpose: requests for "v(out)" must find it, while the list of
// names shown to the user keeps the file's spelling.
const std::vector<std::string> kNames = {"time", "v(1)", "V(Out)"};
// Times rise from row to row, as the reader demands. The fault cases below count on four rows of
// three values when they work out where to cut or what to change.
const std::vector<std::vector<double>> kRows = {
    {0.0, 0.0, 3.2}, {1e-6, 1.5, -0.25}, {2.5e-6, 3.2, 1e-300}, {1e-3, 0.1, 123456.789}};

// Reads a file through openResult, as a caller that does not know the format would. Analyses count
// from 1. A failure to recognise, open or read the file comes back in the error, without a test
// failure here.
Read readAll(const std::string& file, const std::vector<std::string>& vectors = {"v(1)", "v(out)"},
             std::uint64_t analysis = 1) {
  MemorySource memory(file);
  // The reader refers to this source and the source stands on `memory`, so the three are declared
  // in this order and destroyed in reverse.
  PeekedSource source(memory, 64);
  Read out;
  // A null reader leaves its reason in out.error, which openResult was handed; from here on the
  // reason comes from the reader's own error().
  std::unique_ptr<ResultReader> reader = openResult(source, out.error);
  if (!reader) return out;
  if (!reader->open(ResultRequest{vectors, analysis})) {
    out.error = reader->error();
    return out;
  }
  ReadStatus status = ReadStatus::kRow;
  // The reader holds one row at a time, so each is copied before the next call replaces it.
  while ((status = reader->next()) == ReadStatus::kRow)
    out.rows.emplace_back(reader->row().begin(), reader->row().end());
  out.ended = status == ReadStatus::kEnd;
  // The text is taken before next() is called again, so it is that of the first fault.
  out.error = reader->error();
  // A fault stays raised: the next call says so again.
  if (status == ReadStatus::kFault) {
    EXPECT_EQ(reader->next(), ReadStatus::kFault);
  }
  // A clean end has no error text, and a fault must have one.
  EXPECT_EQ(out.ended, out.error.empty());
  return out;
}

// `points` changes only what the header declares; the data is the four rows of kRows either way.
std::string whole(bool binary, std::size_t points = 4) {
  return header("Transient Analysis", "real", kNames, points, binary) +
         (binary ? binaryRows(kRows) : asciiRows(kRows));
}

TEST(RawReader, ReadsHeaderAndRowsOfBothForms) {
  for (bool binary : {true, false}) {
    SCOPED_TRACE(binary ? "binary" : "ascii");
    std::string file = whole(binary);
    MemorySource source(file);
    RawReader reader(source);
    // The names are asked for in another case and in the reverse of file order, so both the lookup
    // and the placing of columns in a row are put to the test.
    ASSERT_TRUE(reader.open(ResultRequest{{"V(OUT)", "v(1)"}, 1})) << reader.error();
    EXPECT_EQ(reader.plotName(), "Transient Analysis");
    EXPECT_EQ(reader.isBinary(), binary);
    EXPECT_EQ(reader.pointCount(), 4U);
    EXPECT_EQ(reader.vectorCount(), 3U);
    std::vector<std::vector<double>> rows;
    while (reader.next() == ReadStatus::kRow)
      rows.emplace_back(reader.row().begin(), reader.row().end());
    EXPECT_EQ(reader.error(), "");
    // %.15e keeps every digit of these values, so both forms give them
    // exactly; the row holds time, then the vectors in the request's order.
    EXPECT_EQ(
        rows,
        (std::vector<std::vector<double>>{
            {0.0, 3.2, 0.0}, {1e-6, -0.25, 1.5}, {2.5e-6, 1e-300, 3.2}, {1e-3, 123456.789, 0.1}}));
    EXPECT_EQ(reader.rowsRead(), 4U);
    // The end is lasting: asking again after it gives kEnd once more.
    EXPECT_EQ(reader.next(), ReadStatus::kEnd);
  }
}

TEST(RawReader, SkipsOtherPlotsAndPicksTheAnalysisAskedFor) {
  for (bool binary : {true, false}) {
    SCOPED_TRACE(binary ? "binary" : "ascii");
    std::string ac = header("AC Analysis", "complex", {"frequency", "v(1)"}, 2, binary);
    // A complex value takes two doubles, so this plot's data is 2 points x 2 vectors x 16 = 64
    // bytes. A skip that counted 8 bytes a value would stop halfway and take data for the next
    // title.
    ac += binary ? binaryRows({{1e3, 0.0, 1.0, 0.5}, {1e4, 0.0, 0.5, 0.25}})
                 : "0\t\t1e3,0\n\t1,0.5\n\n1\t\t1e4,0\n\t0.5,0.25\n\n";
    // Time starts again at 0 here, though the analysis before it ended at 1e-3: time may not go
    // back within an analysis, but a new plot starts afresh.
    const std::vector<std::vector<double>> second = {{0.0, 7.0, 8.0}, {1.0, 9.0, 10.0}};
    std::string file = ac + whole(binary) +
                       header("Transient Analysis", "real", kNames, 2, binary) +
                       (binary ? binaryRows(second) : asciiRows(second));
    Read first = readAll(file);
    EXPECT_EQ(first.error, "");
    EXPECT_EQ(first.rows, kRows);
    Read next = readAll(file, {"v(1)", "v(out)"}, 2);
    EXPECT_EQ(next.error, "");
    EXPECT_EQ(next.rows, second);
    // The AC plot is not counted, so the file holds two analyses and the third is missing.
    EXPECT_EQ(readAll(file, {"v(1)"}, 3).error, "it holds 2 transient analyses, not 3");
  }
}

// Each fault is named, whatever rows came before it: an error, never a
// shorter result.
TEST(RawReader, NamesWhatIsWrongWithAFile) {
  // Headers that promise 4 points but carry none; each case adds the rows, whole or damaged, that
  // it needs.
  std::string bin = header("Transient Analysis", "real", kNames, 4, true);
  std::string asc = header("Transient Analysis", "real", kNames, 4, false);
  // Kept apart from the header so that cases can cut it from its end. Without its last 5 bytes,
  // "e+05" and the newline, the final value reads 1.234567890000000: a valid number, but the wrong
  // one, so the reader must not accept it.
  std::string ascRows = asciiRows(kRows);
  // Replaces one value of kRows, with row and column counted from 0. Column 0 is time and column 2
  // is V(Out), so binWith(2, 0, 0.5e-6) puts point 2 before point 1 at 1e-6.
  auto binWith = [&](std::size_t row, std::size_t column, double value) {
    std::vector<std::vector<double>> rows = kRows;
    rows[row][column] = value;
    return bin + binaryRows(rows);
  };
  const double inf = std::numeric_limits<double>::infinity();
  // Sizes are chosen at the edges of the limits. 1048577 variables is one more than
  // kMaxRawVectors. 1152921504606846976 points is 2^60; times 2 variables and 8 bytes that is
  // 2^64, which wraps to 0 in 64 bits, so an unchecked skip would move nowhere and read the good
  // plot behind it as if all were well.
  struct Case {
    const char* what;
    // The binary junk is split after "\x7f" because a hex escape takes in every hex digit that
    // follows, and the E of "ELF" is one. The case with a scale that is not time changes the type
    // column, 5 characters past the name, and leaves the name "time" alone.
    std::string file;
    // Compared in full, so a change of wording in the reader has to be made here too. Tabs in a
    // quoted line appear as "?".
    const char* error;
  } cases[] = {
      {"empty", "", "it is empty"},
      {"text", "hello\nworld\n", "it is not a raw file (it does not begin with \"Title:\")"},
      {"binary junk",
       std::string("\x7f"
                   "ELF\x02\x01",
                   6),
       "it is not a raw file (it does not begin with \"Title:\")"},
      {"only NULs", std::string(3 << 20, '\0'), "it holds only NUL bytes"},
      {"NULs then text", std::string(100, '\0') + "x",
       "it is not a simulation's result (it begins with NUL bytes)"},
      {"a long first line", std::string(2 << 20, 'T'), "its first line is longer than 1 MiB"},
      {"a long title", "Title: " + std::string(2 << 20, 'x') + "\n",
       "its first line is longer than 1 MiB"},
      {"a long later line", "Title: x\nDate: " + std::string(1 << 21, 'y'),
       "line 2 is longer than 1 MiB"},
      {"a VCD trace", "$date today $end\n$timescale 1ns $end\n",
       "it is a VCD trace, not a simulation's result (the trace comes first: tracedrive-check "
       "INPUT.vcd "
       "RESULT.raw)"},
      {"header cut in a line", bin.substr(0, 40), "the header is cut short"},
      {"header cut in the variables", bin.substr(0, bin.find("\t2\t")), "the header is cut short"},
      {"header without data line", bin.substr(0, bin.size() - 8), "the header is cut short"},
      {"binary data cut", bin + binaryRows(kRows).substr(0, 3 * 24 + 5),
       "the data is cut short after 3 of 4 points"},
      {"binary no data", bin, "the data is cut short after 0 of 4 points"},
      {"ascii data cut", asc + ascRows.substr(0, ascRows.rfind('\t')),
       "the data is cut short after 3 of 4 points"},
      // A number cut by the file's end is no shorter number.
      {"ascii cut inside the last number", asc + ascRows.substr(0, ascRows.size() - 5),
       "the data is cut short after 3 of 4 points"},
      {"ascii bad value", asc + "0\t\t0.0\n\t1.0\n\tbanana\n",
       "a value of point 0 is \"banana\", no number"},
      {"ascii bad index", asc + "7\t\t0.0\n\t1.0\n\t2.0\n", "point 0 begins with \"7\""},
      {"ascii long value", asc + "0\t\t" + std::string(2 << 20, '1'),
       "a value of point 0 is longer than 1 MiB"},
      {"time goes back", binWith(2, 0, 0.5e-6), "time goes back at point 2"},
      {"time not a number", binWith(1, 0, std::nan("")),
       "the time of point 1 is not a finite number"},
      {"a checked value infinite", binWith(3, 2, -inf), "v(out) at point 3 is not a finite number"},
      {"ascii nan", asc + "0\t\t0.0\n\tnan\n\t1.0\n", "v(1) at point 0 is not a finite number"},
      {"ac analysis", header("AC Analysis", "complex", {"frequency", "v(1)"}, 0, true),
       "it holds no transient analysis, only AC Analysis"},
      {"complex transient", header("Transient Analysis", "complex", kNames, 0, true),
       "its transient analysis holds complex data"},
      {"no points", header("Transient Analysis", "real", kNames, 0, true),
       "its transient analysis holds no points"},
      {"scale not time",
       header("Transient Analysis", "real", kNames, 1, true)
           .replace(bin.find("time\ttime") + 5, 4, "volt"),
       "its transient analysis does not begin with time"},
      {"bad point count",
       "Title: x\nPlotname: Transient Analysis\nNo. Variables: 2\nNo. Points: many\n",
       "its point count \"many\" is no count"},
      {"too many variables", "Title: x\nNo. Variables: 1048577\n",
       "its variable count 1048577 is over the limit of 1048576"},
      // The size of a skipped plot's data overflows: no later plot is read.
      {"skipped plot overflows",
       header("Operating Point", "real", {"v(1)", "v(2)"}, 1152921504606846976ULL, true) +
           whole(true),
       "its point count 1152921504606846976 times its 2 variables is more than any file holds"},
      {"bad variable line",
       "Title: x\nPlotname: Transient Analysis\nNo. Variables: 2\nNo. Points: 1\n"
       "Variables:\n\t0\ttime\ttime\n\t5\tv(1)\tvoltage\nBinary:\n",
       "variable 1 is listed as \"5?v(1)?voltage\""},
      {"no variable list",
       "Title: x\nPlotname: Transient Analysis\nNo. Variables: 2\nNo. Points: 1\nBinary:\n",
       "its header lacks the variable list or the point count"},
      {"a later plot cut short", whole(true) + bin.substr(0, 50), "the header is cut short"},
      {"junk after the rows", whole(false) + "\nhello\n",
       "it holds \"hello\" after plot 1, where a plot's \"Title:\" line or the file's end should "
       "be"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The defaults ask for v(1) and v(out) of analysis 1, so a case must fail for its own reason
    // before or while those are read.
    Read read = readAll(c.file);
    EXPECT_EQ(read.error, c.error);
    EXPECT_FALSE(read.ended);
  }
}

// A file cut at any length is an error, never a result: the whole file
// reads, and every shorter one fails, in both forms.
TEST(RawReader, AFileCutAtEveryLengthIsAnError) {
  for (bool binary : {true, false}) {
    SCOPED_TRACE(binary ? "binary" : "ascii");
    const std::string file = whole(binary);
    // The whole file has to read first; otherwise the failures below would prove nothing about
    // cutting.
    ASSERT_EQ(readAll(file).error, "");
    // The cuts run from an empty file to one that lacks a single byte. In the ASCII form that byte
    // is the newline after the last number, without which the number might have gone on.
    for (std::size_t n = 0; n < file.size(); ++n) {
      const Read read = readAll(file.substr(0, n));
      EXPECT_NE(read.error, "") << "cut at " << n << " of " << file.size();
      EXPECT_FALSE(read.ended) << "cut at " << n;
    }
  }
}

TEST(RawReader, NamesAMissingVectorAndWhatTheFileHolds) {
  std::vector<std::string> many = {"time"};
  // With time that makes 13 names, more than the message lists, so the shown text ends in the
  // total.
  for (int i = 1; i <= 12; ++i) many.push_back("v(" + std::to_string(i) + ")");
  struct Case {
    std::vector<std::string> names;
    // The first name is in the file and the second is not, so the missing one has index 1 in each
    // case.
    std::vector<std::string> wanted;
    const char* shown;
  } cases[] = {
      {kNames, {"v(1)", "v(99)"}, "time, v(1), V(Out)"},
      {many, {"v(12)", "v(99)"}, "time, v(1), v(2), v(3), v(4), v(5), v(6), v(7), ... (13 in all)"},
      {{"time", "v(1)", std::string(100, 'n')},
       {"V(1)", "v(99)"},
       "time, v(1), nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn..."},
  };
  for (const Case& c : cases) {
    // One complete point of zeros follows, which leaves the missing vector as the one thing wrong
    // with the file.
    std::string file = header("Transient Analysis", "real", c.names, 1, true) +
                       binaryRows({std::vector<double>(c.names.size(), 0.0)});
    MemorySource source(file);
    RawReader reader(source);
    EXPECT_FALSE(reader.open(ResultRequest{c.wanted, 1}));
    EXPECT_EQ(reader.error(), "it has no vector v(99)");
    // An assertion that stops the test, because the next line dereferences the optional.
    ASSERT_TRUE(reader.missingVector().has_value());
    EXPECT_EQ(*reader.missingVector(), 1U);
    EXPECT_EQ(reader.vectorsShown(), c.shown);
    // A fault stays raised.
    EXPECT_EQ(reader.next(), ReadStatus::kFault);
  }
}

// Serves a header and then `rows` rows of three doubles, made as they are
// asked for, and notes the largest read the reader asks for: a reader that
// held the file would have to ask for ever more.
class GeneratedRaw final : public ByteSource {
 public:
  // total_ is worked out from head_, which works because head_ is declared first and so
  // initialised first.
  explicit GeneratedRaw(std::size_t rows)
      : head_(header("Transient Analysis", "real", kNames, rows, true)),
        total_(head_.size() + rows * 24) {}
  std::ptrdiff_t read(char* out, std::size_t n) override {
    // Notes the size asked for before it is cut to what is left, since it is the reader's buffer
    // that is being measured.
    largest_ = std::max(largest_, n);
    // At the end nothing is left, so the count is 0, which tells the reader that the file is over.
    std::size_t count = std::min(n, total_ - at_);
    for (std::size_t i = 0; i < count; ++i, ++at_) {
      if (at_ < head_.size()) {
        out[i] = head_[at_];
        continue;
      }
      // Reads may start and stop inside a double, so each byte is worked out from its own
      // position. Byte 53 of the rows lies in row 53 / 24 = 2 and is byte 53 % 8 = 5 of the value
      // 2.0. All three columns hold the row's number, so time rises by 1 a row.
      std::size_t offset = at_ - head_.size();
      double value = static_cast<double>(offset / 24);
      out[i] = reinterpret_cast<const char*>(&value)[offset % 8];
    }
    return static_cast<std::ptrdiff_t>(count);
  }
  std::size_t largest() const { return largest_; }

 private:
  std::string head_;
  std::size_t total_;
  std::size_t at_ = 0;
  std::size_t largest_ = 0;
};

TEST(RawReader, StreamsAFileFarLargerThanItsBuffer) {
  constexpr std::size_t kRowCount = 1'000'000;  // 24 MB of rows
  GeneratedRaw source(kRowCount);
  RawReader reader(source);
  ASSERT_TRUE(reader.open(ResultRequest{{"v(out)"}, 1})) << reader.error();
  std::size_t rows = 0;
  // Gathered in one flag, so that a misplaced read gives one failure and not one for each of a
  // million rows. The comparison is exact, as whole numbers of this size are exact in a double.
  bool inOrder = true;
  while (reader.next() == ReadStatus::kRow) {
    inOrder = inOrder && reader.row()[0] == static_cast<double>(rows) &&
              reader.row()[1] == static_cast<double>(rows);
    ++rows;
  }
  EXPECT_EQ(reader.error(), "");
  EXPECT_EQ(rows, kRowCount);
  EXPECT_TRUE(inOrder);
  // 2 MiB is twice kMaxRawLine and less than a tenth of the rows' 24 MB.
  EXPECT_LE(source.largest(), std::size_t{1} << 21);
}

// Runs `netlist` in ngspice from `dir`, with -r when `rawFlag` is set.
CommandResult runNgspice(const TempDir& dir, const std::string& netlist, bool rawFlag) {
  // The command runs inside `dir`, so the plain names rc.cir and out.raw both refer to files
  // there.
  testing::writeFile(dir / "rc.cir", netlist);
  if (rawFlag) return runCommand({"ngspice", "-b", "-r", "out.raw", "rc.cir"}, dir.path(), true);
  // Without -r the netlist itself must write out.raw, through a control section.
  return runCommand({"ngspice", "-b", "rc.cir"}, dir.path(), true);
}

// A step through 1 kOhm into 1 nF: the source node's value is known exactly
// at every time point, the capacitor's follows 1 - exp(-t / 1us).
constexpr const char* kCircuit = "rc\nV1 1 0 PWL(0 0 1u 0 1.001u 2 20u 2)\nR1 1 2 1k\nC1 2 0 1n\n";

void checkRcRun(const std::filesystem::path& raw, bool binary) {
  InputFile file;
  ASSERT_TRUE(file.open(raw.string())) << raw;
  // The source reads from the descriptor that `file` opened, so `file` has to stay in scope until
  // the last row is read.
  FdSource source(file.fd());
  RawReader reader(source);
  ASSERT_TRUE(reader.open(ResultRequest{{"v(1)", "v(2)", "i(v1)"}, 1})) << reader.error();
  EXPECT_EQ(reader.isBinary(), binary);
  EXPECT_EQ(reader.vectorCount(), 4U);
  // Places in a row, not columns of the file: time is at 0 and the vectors follow in the order of
  // the request.
  const std::size_t in = 1, out = 2;
  std::uint64_t rows = 0;
  // Starting below zero lets the first point, at time 0, pass the check that time strictly rises.
  // `worst` gathers the largest error against the exact curve; at t = 3 us, for instance, that
  // curve is at 2 x (1 - exp(-1.9995)), about 1.729 V.
  double last = -1.0, worst = 0.0;
  while (reader.next() == ReadStatus::kRow) {
    double t = reader.row()[0];
    EXPECT_GT(t, last);
    last = t;
    if (t <= 1e-6) {
      EXPECT_EQ(reader.row()[in], 0.0) << t;
    }
    // Points inside the 1 ns ramp are covered by neither check, as the source is between 0 and 2 V
    // there.
    if (t >= 1.001e-6) {
      EXPECT_DOUBLE_EQ(reader.row()[in], 2.0) << t;
    }
    // The ramp's middle stands in for the step: the exact answer for t well after it.
    if (t >= 3e-6)
      worst = std::max(
          worst, std::abs(reader.row()[out] - 2.0 * (1.0 - std::exp(-(t - 1.0005e-6) / 1e-6))));
    ++rows;
  }
  EXPECT_EQ(reader.error(), "");
  // The rows delivered must match the count in the header that ngspice wrote.
  EXPECT_EQ(rows, reader.pointCount());
  EXPECT_GT(rows, 100U);
  // The last point lies at the end of the run, which also means that the curve was compared at
  // least once and `worst` is not just its starting 0.
  EXPECT_NEAR(last, 20e-6, 1e-12);
  EXPECT_LT(worst, 0.01);  // the trapezoidal rule's error at a 0.1 us step
}

TEST(ToolRawReader, ReadsNgspiceBatchFilesOfBothForms) {
  TRACEDRIVE_REQUIRE_TOOL("ngspice", "ngspice");
  for (bool binary : {true, false}) {
    SCOPED_TRACE(binary ? "binary" : "ascii");
    // A new directory for each form, so the file of one can not be taken for the other's.
    TempDir dir;
    // kCircuit ends after its elements, so options, analyses and ".end" are added here. The ".op"
    // asks for an operating point as well, which is no transient analysis, so the transient is
    // still analysis 1.
    std::string netlist = std::string(kCircuit) + (binary ? "" : ".options filetype=ascii\n") +
                          ".op\n.tran 0.1u 20u\n.end\n";
    CommandResult run = runNgspice(dir, netlist, true);
    ASSERT_EQ(run.status, 0) << run.output;
    checkRcRun(dir / "out.raw", binary);
  }
}

TEST(ToolRawReader, ReadsFilesOfTheWriteCommand) {
  TRACEDRIVE_REQUIRE_TOOL("ngspice", "ngspice");
  for (bool binary : {true, false}) {
    SCOPED_TRACE(binary ? "binary" : "ascii");
    TempDir dir;
    // Here the form is chosen by "set filetype" within the control section, ahead of the "write"
    // that it governs.
    std::string netlist = std::string(kCircuit) + ".tran 0.1u 20u\n.control\n" +
                          (binary ? "" : "set filetype=ascii\n") +
                          "run\nwrite out.raw\n.endc\n.end\n";
    // ngspice -b with a control section exits 1 even when all went well.
    CommandResult run = runNgspice(dir, netlist, false);
    // The file's existence stands in for the exit status, which works because the directory was
    // new and empty before the run.
    ASSERT_TRUE(std::filesystem::exists(dir / "out.raw")) << run.output;
    checkRcRun(dir / "out.raw", binary);
  }
}

TEST(ToolRawReader, RefusesAnAcAnalysisOfNgspice) {
  TRACEDRIVE_REQUIRE_TOOL("ngspice", "ngspice");
  TempDir dir;
  CommandResult run =
      runNgspice(dir, "rc\nV1 1 0 AC 1\nR1 1 2 1k\nC1 2 0 1n\n.ac dec 2 1k 1meg\n.end\n", true);
  ASSERT_EQ(run.status, 0) << run.output;
  // Goes through openResult with the default vectors; the plot is refused for its kind, and the
  // message repeats the name ngspice gave it.
  Read read = readAll(testing::readFile(dir / "out.raw"));
  EXPECT_EQ(read.error, "it holds no transient analysis, only AC Analysis");
}

}  // namespace
}  // namespace tracedrive
