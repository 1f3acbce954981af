// SPDX-License-Identifier: MIT
// The results of the other simulators, each written here by a generator of
// its own from the format's description (gnucap's printed table, LTspice's
// UTF-16 raw file in both layouts, Xyce's raw file with bare node names),
// read through the reader the file's first bytes choose, against literal
// numbers.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "check/gnucap_table.h"
#include "check/ltspice_raw.h"
#include "check/result_reader.h"
#include "tests/piece_source.h"

namespace tracedrive {
namespace {

using testing::PieceSource;

struct Read {
  std::string error;                      ///< open()'s or next()'s fault
  std::vector<std::vector<double>> rows;  ///< each row: time, then the vectors asked for
  std::uint64_t analyses = 0;             ///< what the reader says the file holds, at its end
};

// Reads `file` through the reader its first bytes choose, in small pieces.
Read readAll(const std::string& file, const std::vector<std::string>& vectors,
             std::uint64_t analysis = 1) {
  PieceSource pieces(file, 7);
  PeekedSource source(pieces, 64);
  Read out;
  std::unique_ptr<ResultReader> reader = openResult(source, out.error);
  if (!reader) return out;
  if (!reader->open(ResultRequest{vectors, analysis})) {
    out.error = reader->error();
    return out;
  }
  for (;;) {
    const ReadStatus status = reader->next();
    if (status == ReadStatus::kEnd) {
      out.analyses = reader->analyses();
      break;
    }
    if (status == ReadStatus::kFault) {
      out.error = reader->error();
      break;
    }
    out.rows.emplace_back(reader->row().begin(), reader->row().end());
  }
  return out;
}

using Rows = std::vector<std::vector<double>>;

TEST(GnucapNumber, ScaleLettersAndExponents) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {{"0.", 0.0},
               {"2.4", 2.4},
               {"1.u", 1e-6},
               {"-845.f", -845e-15},
               {"3.168316828", 3.168316828},
               {"12.5m", 12.5e-3},
               {"5.K", 5e3},
               {"1.99999998Meg", 1.99999998e6},
               {"3.G", 3e9},
               {"2.T", 2e12},
               {"100.E+18", 100e18},
               {"1.5n", 1.5e-9},
               {"7.p", 7e-12},
               {"4.a", 4e-18}};
  for (const Case& c : cases) {
    const std::optional<double> v = gnucapNumber(c.text);
    ASSERT_TRUE(v) << c.text;
    EXPECT_DOUBLE_EQ(*v, c.value) << c.text;
  }
  for (const char* bad : {"", "u", "1.x", "1.5Mega", "--1", "1.u2", "nan"})
    EXPECT_FALSE(gnucapNumber(bad)) << bad;
}

// What `gnucap -b` prints for tracedrive's gnucap bench of two pins.
const std::string kGnucapBanner =
    "Gnucap : The Gnu Circuit Analysis Package\nNever trust any version less than 1.0\n"
    "main version: master 2017.10.03\n"
    "* schema.cir -- Simple Atmega SPICE model, driven by SystemC output \n";
const std::string kGnucapTable =
    "#Time            v(1)            v(2)            v(99)          \n"
    " 0.              0.              2.39999994      0.01           \n"
    " 100.n           1.2u            2.39999994      0.01           \n"
    " 100.01n         0.04750339206   -845.f          0.2199999604   \n"
    " 1.u             2.4             0.              1.             \n";

TEST(GnucapTable, ReadsTheRowsOfTheColumnsAskedFor) {
  const Read r = readAll(kGnucapBanner + kGnucapTable, {"v(2)", "V(1)"});
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(r.rows, (Rows{{0, 2.39999994, 0},
                          {100e-9, 2.39999994, 1.2e-6},
                          {100.01e-9, -845e-15, 0.04750339206},
                          {1e-6, 0, 2.4}}));
  // The table alone, without the banner, reads the same.
  EXPECT_EQ(readAll(kGnucapTable, {"v(2)", "V(1)"}).rows, r.rows);
}

TEST(GnucapTable, TheSecondAnalysisAndTablesOfOtherKinds) {
  const std::string ac = "#Freq       v(1)\n 1.K        0.5\n";
  const std::string second =
      "#Time       v(1)       v(2)       v(99)\n 0.         3.2        0.         1.\n";
  const std::string file = kGnucapBanner + ac + kGnucapTable + second;
  EXPECT_EQ(readAll(file, {"v(1)"}, 2).rows, (Rows{{0, 3.2}}));
  const Read first = readAll(file, {"v(1)"}, 1);
  EXPECT_EQ(first.rows.size(), 4u);
  EXPECT_EQ(first.analyses, 2u) << "the AC table is no transient analysis";
  EXPECT_EQ(readAll(file, {"v(1)"}, 3).error, "it holds 2 transient analyses, not 3");
  EXPECT_EQ(readAll(kGnucapBanner + ac, {"v(1)"}).error,
            "it holds no table of a transient analysis (no \"#Time\" heading)");
}

TEST(GnucapTable, FaultsAreNamedNeverGuessed) {
  const std::string head = "#Time       v(1)       v(2)\n";
  struct Case {
    std::string table;
    std::string error;
  } cases[] = {
      {head + " 0.  1.  2.\n 1.u  1.\n", "line 3 holds 1 of its 2 values"},
      {head + " 0.  1.  2.  3.\n", "line 2 holds more than its 2 values"},
      {head + " 0.  1.  2.x\n", "line 2 holds \"2.x\", no number"},
      {head + " 0.  1.  2.\nvery small step\n",
       "line 3 is no row of the table: \"very small step\""},
      // The last line has lost its line end: its last number may be cut.
      {head + " 0.  1.  2.\n 1.u  1.  2.", "it is cut short inside line 3"},
      {head + " 0.  1.  2.\n 1.u  1.  2\n 0.5u  1.  2.\n", "time goes back at point 2"},
  };
  for (const Case& c : cases) EXPECT_EQ(readAll(c.table, {"v(2)"}).error, c.error) << c.table;
  const Read missing = readAll(head + " 0. 1. 2.\n", {"v(3)"});
  EXPECT_EQ(missing.error, "it has no vector v(3)");
}

// LTspice's raw file, written from the format's description: a UTF-16LE
// header, then float64 times and float32 values (float64 with "double"),
// point after point or, with "fastaccess", vector after vector.
struct LtspiceFile {
  std::vector<std::string> names = {"time", "V(out)", "I(R1)", "V(in)"};
  std::string flags = "real forward";
  double offset = 0.0;
  Rows points;  // each: time, then one value per vector after it
};

std::string utf16(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c;
    out += '\0';
  }
  return out;
}

std::string ltspiceFile(const LtspiceFile& f) {
  std::string header =
      "Title: * C:\\board\\board.asc\nDate: Mon Dec 21 06:00:00 2026\nPlotname: Transient "
      "Analysis\n"
      "Flags: " +
      f.flags + "\nNo. Variables: " + std::to_string(f.names.size()) +
      "\nNo. Points: " + std::to_string(f.points.size()) +
      "\nOffset:   " + std::to_string(f.offset) +
      "\nCommand: Linear Technology Corporation LTspice XVII\nVariables:\n";
  for (std::size_t i = 0; i < f.names.size(); ++i) {
    const char* type = i == 0 ? "time" : (f.names[i][0] == 'I' ? "device_current" : "voltage");
    header += "\t" + std::to_string(i) + "\t" + f.names[i] + "\t" + type + "\n";
  }
  std::string out = utf16(header + "Binary:\n");
  const bool doubles = f.flags.find("double") != std::string::npos;
  auto put = [&](double v, bool wide) {
    if (wide) {
      out.append(reinterpret_cast<const char*>(&v), sizeof v);
    } else {
      const float x = static_cast<float>(v);
      out.append(reinterpret_cast<const char*>(&x), sizeof x);
    }
  };
  if (f.flags.find("fastaccess") != std::string::npos) {
    for (std::size_t c = 0; c < f.names.size(); ++c) {
      for (const auto& p : f.points) put(p[c], c == 0 || doubles);
    }
  } else {
    for (const auto& p : f.points) {
      for (std::size_t c = 0; c < p.size(); ++c) put(p[c], c == 0 || doubles);
    }
  }
  return out;
}

// Values a float32 holds exactly; the second time has its sign bit set, as
// LTspice's compression marks a point.
const Rows kLtPoints = {
    {0, 0.5, 1e-3, 3.25}, {-1e-6, 2.25, 0.0009765625, 3.25}, {2e-6, 3.125, -0.5, 0.0}};

TEST(LtspiceRaw, BothLayoutsAndDoubles) {
  for (const char* flags : {"real forward", "real forward fastaccess", "real forward double",
                            "real forward double fastaccess"}) {
    LtspiceFile f;
    f.flags = flags;
    f.points = kLtPoints;
    const Read r = readAll(ltspiceFile(f), {"v(out)", "i(r1)"});
    ASSERT_EQ(r.error, "") << flags;
    const bool doubles = std::string(flags).find("double") != std::string::npos;
    EXPECT_EQ(r.rows, (Rows{{0, 0.5, doubles ? 1e-3 : static_cast<double>(1e-3f)},
                            {1e-6, 2.25, 0.0009765625},
                            {2e-6, 3.125, -0.5}}))
        << flags;
  }
}

TEST(LtspiceRaw, StepsOffsetAndFaults) {
  LtspiceFile stepped;
  stepped.flags = "real forward stepped";
  stepped.points = {
      {0, 0.5, 0, 0}, {1e-6, 1.5, 0, 0}, {0, 2.5, 0, 0}, {1e-6, 3.5, 0, 0}, {0, 0.25, 0, 0}};
  EXPECT_EQ(readAll(ltspiceFile(stepped), {"V(OUT)"}, 2).rows, (Rows{{0, 2.5}, {1e-6, 3.5}}));
  const Read first = readAll(ltspiceFile(stepped), {"V(OUT)"}, 1);
  EXPECT_EQ(first.rows, (Rows{{0, 0.5}, {1e-6, 1.5}}));
  EXPECT_EQ(first.analyses, 3u);
  EXPECT_EQ(readAll(ltspiceFile(stepped), {"V(OUT)"}, 3).rows, (Rows{{0, 0.25}}));
  EXPECT_EQ(readAll(ltspiceFile(stepped), {"V(OUT)"}, 4).error, "it holds 3 steps, not 4");

  LtspiceFile shifted;
  shifted.offset = 1e-3;
  shifted.points = {{0, 0.5, 0, 0}, {1e-6, 1.5, 0, 0}};
  const Read r = readAll(ltspiceFile(shifted), {"v(out)"});
  ASSERT_EQ(r.rows.size(), 2u) << r.error;
  EXPECT_DOUBLE_EQ(r.rows[1][0], 1.001e-3);

  LtspiceFile plain;
  plain.points = kLtPoints;
  const std::string file = ltspiceFile(plain);
  EXPECT_EQ(readAll(file, {"v(gone)"}).error, "it has no vector v(gone)");
  EXPECT_EQ(readAll(file.substr(0, file.size() - 3), {"v(out)"}).error,
            "the data is cut short after 2 of 3 points");
  EXPECT_EQ(readAll(file.substr(0, 100), {"v(out)"}).error, "its header is cut short");
}

// Xyce's raw file (-r, and -a for ASCII): ngspice's layout, with each
// node's voltage named by the node alone.
TEST(XyceRaw, BareNodeNamesAreTheirVoltages) {
  const std::string header =
      "Title: Xyce bench\nDate: today\nPlotname: Transient Analysis\nFlags: real\nNo. Variables: "
      "3\n"
      "No. Points: 2\nVariables:\n\t0\tTIME\ttime\n\t1\tOUT\tvoltage\n\t2\tI(V1)\tcurrent\n";
  const std::string ascii = header + "Values:\n0\t0.0\n\t1.5\n\t-0.25\n\n1\t1e-6\n\t3.0\n\t0.5\n\n";
  EXPECT_EQ(readAll(ascii, {"v(out)", "i(v1)"}).rows, (Rows{{0, 1.5, -0.25}, {1e-6, 3.0, 0.5}}));
  std::string binary = header + "Binary:\n";
  for (double v : {0.0, 1.5, -0.25, 1e-6, 3.0, 0.5})
    binary.append(reinterpret_cast<const char*>(&v), sizeof v);
  EXPECT_EQ(readAll(binary, {"V(OUT)"}).rows, (Rows{{0, 1.5}, {1e-6, 3.0}}));
  // A current is never a node's voltage.
  EXPECT_EQ(readAll(ascii, {"v(i(v1))"}).error, "it has no vector v(i(v1))");
}

}  // namespace
}  // namespace tracedrive
