// SPDX-License-Identifier: MIT
// The raw-file reader: hand-made binary and ASCII files, files ngspice
// writes itself, the faults it names, and that it streams.
#include "check/raw_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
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
std::string header(const std::string& plot, const std::string& flags, const std::vector<std::string>& names,
                   std::size_t points, bool binary) {
  std::string out = "Title: hand made\nDate: Sun Dec 20 10:00:00  2026\nPlotname: " + plot + "\nFlags: " + flags +
                    "\nNo. Variables: " + std::to_string(names.size()) + "\nNo. Points: " + std::to_string(points) +
                    "       \nVariables:\n";
  for (std::size_t i = 0; i < names.size(); ++i)
    out += "\t" + std::to_string(i) + "\t" + names[i] + "\t" + (i == 0 ? "time" : "voltage") + "\n";
  return out + (binary ? "Binary:\n" : "Values:\n");
}

std::string binaryRows(const std::vector<std::vector<double>>& rows) {
  std::string out;
  for (const auto& row : rows)
    for (double v : row) out.append(reinterpret_cast<const char*>(&v), sizeof v);
  return out;
}

// Rows as ngspice's batch mode writes them: "N\t\tvalue\n\tvalue\n...".
std::string asciiRows(const std::vector<std::vector<double>>& rows) {
  std::string out;
  char buf[64];
  for (std::size_t i = 0; i < rows.size(); ++i) {
    out += std::to_string(i) + "\t";
    for (double v : rows[i]) {
      std::snprintf(buf, sizeof buf, "\t%.15e\n", v);
      out += buf;
    }
  }
  return out;
}

struct Read {
  std::string error;
  std::vector<std::vector<double>> rows;
};

Read readAll(const std::string& file) {
  MemorySource source(file);
  RawReader reader(source);
  Read out;
  if (!reader.findTransient()) {
    out.error = reader.error();
    return out;
  }
  while (reader.next()) out.rows.emplace_back(reader.row().begin(), reader.row().end());
  out.error = reader.error();
  return out;
}

const std::vector<std::string> kNames = {"time", "v(1)", "V(Out)"};
const std::vector<std::vector<double>> kRows = {
    {0.0, 0.0, 3.2}, {1e-6, 1.5, -0.25}, {2.5e-6, 3.2, 1e-300}, {1e-3, 0.1, 123456.789}};

TEST(RawReader, ReadsHeaderAndRowsOfBothForms) {
  for (bool binary : {true, false}) {
    SCOPED_TRACE(binary ? "binary" : "ascii");
    std::string file = header("Transient Analysis", "real", kNames, 4, binary) +
                       (binary ? binaryRows(kRows) : asciiRows(kRows));
    MemorySource source(file);
    RawReader reader(source);
    ASSERT_TRUE(reader.findTransient()) << reader.error();
    EXPECT_EQ(reader.plotName(), "Transient Analysis");
    EXPECT_EQ(reader.isBinary(), binary);
    EXPECT_EQ(reader.pointCount(), 4U);
    ASSERT_EQ(reader.variables().size(), 3U);
    EXPECT_EQ(reader.variables()[2].name, "V(Out)");
    EXPECT_EQ(reader.variables()[0].type, "time");
    EXPECT_EQ(reader.find("v(out)"), 2);
    EXPECT_EQ(reader.find("v(2)"), -1);
    std::vector<std::vector<double>> rows;
    while (reader.next()) rows.emplace_back(reader.row().begin(), reader.row().end());
    EXPECT_EQ(reader.error(), "");
    // %.15e keeps every digit of these values, so both forms give them exactly.
    EXPECT_EQ(rows, kRows);
    EXPECT_EQ(reader.rowsRead(), 4U);
  }
}

TEST(RawReader, SkipsOtherPlotsBeforeTheTransientAnalysis) {
  std::vector<std::string> opNames = {"v(1)", "v(2)"};
  for (bool binary : {true, false}) {
    SCOPED_TRACE(binary ? "binary" : "ascii");
    std::string ac = header("AC Analysis", "complex", {"frequency", "v(1)"}, 2, binary);
    ac += binary ? binaryRows({{1e3, 0.0, 1.0, 0.5}, {1e4, 0.0, 0.5, 0.25}})
                 : "0\t\t1e3,0\n\t1,0.5\n\n1\t\t1e4,0\n\t0.5,0.25\n\n";
    std::string file = ac + header("Transient Analysis", "real", kNames, 4, binary) +
                       (binary ? binaryRows(kRows) : asciiRows(kRows));
    Read read = readAll(file);
    EXPECT_EQ(read.error, "");
    EXPECT_EQ(read.rows, kRows);
  }
}

TEST(RawReader, NamesWhatIsWrongWithAFile) {
  std::string bin = header("Transient Analysis", "real", kNames, 4, true);
  std::string asc = header("Transient Analysis", "real", kNames, 4, false);
  std::string ascRows = asciiRows(kRows);
  struct Case {
    const char* what;
    std::string file;
    const char* error;
  } cases[] = {
      {"empty", "", "it is empty"},
      {"text", "hello\nworld\n", "it is not a raw file (it does not begin with \"Title:\")"},
      {"binary junk", std::string("\x7f" "ELF\x02\x01", 6), "it is not a raw file (it does not begin with \"Title:\")"},
      {"header cut in a line", bin.substr(0, 40), "the header is cut short"},
      {"header cut in the variables", bin.substr(0, bin.find("\t2\t")), "the header is cut short"},
      {"header without data line", bin.substr(0, bin.size() - 8), "the header is cut short"},
      {"binary data cut", bin + binaryRows(kRows).substr(0, 3 * 24 + 5),
       "the data is cut short after 3 of 4 points"},
      {"binary no data", bin, "the data is cut short after 0 of 4 points"},
      {"ascii data cut", asc + ascRows.substr(0, ascRows.rfind("\t")), "the data is cut short after 3 of 4 points"},
      {"ascii bad value", asc + "0\t\t0.0\n\t1.0\n\tbanana\n", "a value of point 0 is \"banana\", no number"},
      {"ascii bad index", asc + "7\t\t0.0\n\t1.0\n\t2.0\n", "point 0 begins with \"7\""},
      {"ac analysis", header("AC Analysis", "complex", {"frequency", "v(1)"}, 0, true),
       "it holds no transient analysis, only AC Analysis"},
      {"complex transient", header("Transient Analysis", "complex", kNames, 0, true),
       "its transient analysis holds complex data"},
      {"bad point count", "Title: x\nPlotname: Transient Analysis\nNo. Variables: 2\nNo. Points: many\n",
       "its point count \"many\" is no count"},
      {"bad variable line", "Title: x\nPlotname: Transient Analysis\nNo. Variables: 2\nNo. Points: 1\n"
                            "Variables:\n\t0\ttime\ttime\n\t5\tv(1)\tvoltage\nBinary:\n",
       "variable 1 is listed as \"5?v(1)?voltage\""},
      {"no variable list", "Title: x\nPlotname: Transient Analysis\nNo. Variables: 2\nNo. Points: 1\nBinary:\n",
       "its header lacks the variable list or the point count"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Read read = readAll(c.file);
    EXPECT_EQ(read.error, c.error);
  }
}

// Serves a header and then `rows` rows of three doubles, made as they are
// asked for, and notes the largest read the reader asks for: a reader that
// held the file would have to ask for ever more.
class GeneratedRaw final : public ByteSource {
 public:
  explicit GeneratedRaw(std::size_t rows)
      : head_(header("Transient Analysis", "real", kNames, rows, true)), total_(head_.size() + rows * 24) {}
  std::ptrdiff_t read(char* out, std::size_t n) override {
    largest_ = std::max(largest_, n);
    std::size_t count = std::min(n, total_ - at_);
    for (std::size_t i = 0; i < count; ++i, ++at_) {
      if (at_ < head_.size()) {
        out[i] = head_[at_];
        continue;
      }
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
  ASSERT_TRUE(reader.findTransient()) << reader.error();
  std::size_t rows = 0;
  bool inOrder = true;
  while (reader.next()) {
    inOrder = inOrder && reader.time() == static_cast<double>(rows) && reader.row()[2] == static_cast<double>(rows);
    ++rows;
  }
  EXPECT_EQ(reader.error(), "");
  EXPECT_EQ(rows, kRowCount);
  EXPECT_TRUE(inOrder);
  EXPECT_LE(source.largest(), std::size_t{1} << 21);
}

// Runs `netlist` in ngspice from `dir`, with -r when `rawFlag` is set.
CommandResult runNgspice(const TempDir& dir, const std::string& netlist, bool rawFlag) {
  testing::writeFile(dir / "rc.cir", netlist);
  if (rawFlag) return runCommand({"ngspice", "-b", "-r", "out.raw", "rc.cir"}, dir.path(), true);
  return runCommand({"ngspice", "-b", "rc.cir"}, dir.path(), true);
}

// A step through 1 kOhm into 1 nF: the source node's value is known exactly
// at every time point, the capacitor's follows 1 - exp(-t / 1us).
constexpr const char* kCircuit =
    "rc\nV1 1 0 PWL(0 0 1u 0 1.001u 2 20u 2)\nR1 1 2 1k\nC1 2 0 1n\n";

void checkRcRun(const std::filesystem::path& raw, bool binary) {
  InputFile file;
  ASSERT_TRUE(file.open(raw.string())) << raw;
  FdSource source(file.fd());
  RawReader reader(source);
  ASSERT_TRUE(reader.findTransient()) << reader.error();
  EXPECT_EQ(reader.isBinary(), binary);
  EXPECT_EQ(reader.variables()[0].name, "time");
  int in = reader.find("v(1)"), out = reader.find("v(2)");
  ASSERT_GT(in, 0);
  ASSERT_GT(out, 0);
  EXPECT_EQ(reader.find("i(v1)"), 3);
  std::uint64_t rows = 0;
  double last = -1.0, worst = 0.0;
  while (reader.next()) {
    double t = reader.time();
    EXPECT_GT(t, last);
    last = t;
    if (t <= 1e-6) {
      EXPECT_EQ(reader.row()[in], 0.0) << t;
    }
    if (t >= 1.001e-6) {
      EXPECT_DOUBLE_EQ(reader.row()[in], 2.0) << t;
    }
    // The ramp's middle stands in for the step: the exact answer for t well after it.
    if (t >= 3e-6) worst = std::max(worst, std::abs(reader.row()[out] - 2.0 * (1.0 - std::exp(-(t - 1.0005e-6) / 1e-6))));
    ++rows;
  }
  EXPECT_EQ(reader.error(), "");
  EXPECT_EQ(rows, reader.pointCount());
  EXPECT_GT(rows, 100U);
  EXPECT_NEAR(last, 20e-6, 1e-12);
  EXPECT_LT(worst, 0.01);  // the trapezoidal rule's error at a 0.1 us step
}

TEST(ToolRawReader, ReadsNgspiceBatchFilesOfBothForms) {
  TRACEDRIVE_REQUIRE_TOOL("ngspice", "ngspice");
  for (bool binary : {true, false}) {
    SCOPED_TRACE(binary ? "binary" : "ascii");
    TempDir dir;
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
    std::string netlist = std::string(kCircuit) + ".tran 0.1u 20u\n.control\n" +
                          (binary ? "" : "set filetype=ascii\n") + "run\nwrite out.raw\n.endc\n.end\n";
    // ngspice -b with a control section exits 1 even when all went well.
    CommandResult run = runNgspice(dir, netlist, false);
    ASSERT_TRUE(std::filesystem::exists(dir / "out.raw")) << run.output;
    checkRcRun(dir / "out.raw", binary);
  }
}

TEST(ToolRawReader, RefusesAnAcAnalysisOfNgspice) {
  TRACEDRIVE_REQUIRE_TOOL("ngspice", "ngspice");
  TempDir dir;
  CommandResult run = runNgspice(dir, "rc\nV1 1 0 AC 1\nR1 1 2 1k\nC1 2 0 1n\n.ac dec 2 1k 1meg\n.end\n", true);
  ASSERT_EQ(run.status, 0) << run.output;
  Read read = readAll(testing::readFile(dir / "out.raw"));
  EXPECT_EQ(read.error, "it holds no transient analysis, only AC Analysis");
}

}  // namespace
}  // namespace tracedrive
