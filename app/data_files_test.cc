// SPDX-License-Identifier: MIT
#include "app/data_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tracedrive {
namespace {

constexpr std::uint64_t kHash = 0x0123456789abcdefull;

const std::string kCapitals =
    "WARNING, ngspice reads data file names in lower case: the netlist names ";
const std::string kFolder =
    "WARNING, ngspice cannot read the folder of the data files inside input_file=\"...\": the "
    "netlist names ";
const std::string kTail =
    " without its folder, and ngspice finds it only beside the netlist it runs\n";
const std::string kFromHere =
    " by its path from this folder, and ngspice finds it only from a board in this folder or "
    "when it runs here\n";

TEST(DataFileNames, NamedAfterTheWholeOutputAndTheirBytes) {
  const struct {
    const char* output;
    const char* kind;
    std::uint64_t hash;
    const char* path;
  } cases[] = {
      {"blink.cir", "pins", kHash, "blink.cir.0123456789abcdef.pins.dsrc"},
      {"blink.cir", "power", 0x42, "blink.cir.0000000000000042.power.dsrc"},
      {"out/run.1/bench", "pins", kHash, "out/run.1/bench.0123456789abcdef.pins.dsrc"},
      {"/tmp/a.b.cir", "power", kHash, "/tmp/a.b.cir.0123456789abcdef.power.dsrc"},
      // Outputs that share a stem get files of their own.
      {"board.inc", "pins", kHash, "board.inc.0123456789abcdef.pins.dsrc"},
      {"board.cir", "pins", kHash, "board.cir.0123456789abcdef.pins.dsrc"},
      // ngspice reads the name in lower case, so the files get such a name.
      {"Runs/Out.SP", "pins", kHash, "Runs/out.sp.0123456789abcdef.pins.dsrc"},
  };
  for (const auto& c : cases) {
    DataFileName name = nameDataFile(c.output, c.kind, c.hash);
    EXPECT_EQ(name.path, c.path) << c.output;
    EXPECT_EQ(name.folder + name.name, name.path) << c.output;
  }
  EXPECT_EQ(longestDataFileName("d/board.inc"),
            std::string("board.inc.0123456789abcdef.power.dsrc").size());
}

// Every byte of a folder's name that breaks input_file="..." in ngspice 39
// (found by running it: ToolNgspiceDataFolders) gives a path from the
// working folder or the name alone, with a warning; a file name that
// ngspice cannot read either is refused.
TEST(DataFileNames, WhatTheNetlistWrites) {
  const std::string h = ".cir.0123456789abcdef.pins.dsrc";
  const struct {
    const char* output;
    const char* workingFolder;
    bool topLevel;
    std::string reference;  // empty: refused
    std::string warning;
  } cases[] = {
      {"/tmp/x/../a.cir", "/tmp", false, "/tmp/a" + h, ""},
      {"/tmp/a b/x.cir", "/tmp", false, "/tmp/a b/x" + h, ""},
      {"a b/x.cir", "/tmp", false, "/tmp/a b/x" + h, ""},
      {"/tmp/\xc3\xa9t\xc3\xa9/x.cir", "/tmp", false, "/tmp/\xc3\xa9t\xc3\xa9/x" + h, ""},
      {"/tmp/a(b)c,d$e%f&g+h!i#j@k~l^m|n<o>p?q[r]s:t*u\\v}w`x/x.cir", "/tmp", false,
       "/tmp/a(b)c,d$e%f&g+h!i#j@k~l^m|n<o>p?q[r]s:t*u\\v}w`x/x" + h, ""},
      // A board in the working folder includes the netlist from a folder below.
      {"drivers/mcu.cir", "/home/U/My Board", false, "drivers/mcu" + h,
       kCapitals + "drivers/mcu" + h + kFromHere},
      {"../x/o.cir", "/tmp/Q/w", false, "../x/o" + h, kCapitals + "../x/o" + h + kFromHere},
      {"/tmp/a;b/w/x.cir", "/tmp/a;b", false, "w/x" + h, kFolder + "w/x" + h + kFromHere},
      // A path from there that ngspice cannot read either: the name alone.
      {"/tmp/Runs/a.cir", "/tmp", false, "a" + h, kCapitals + "a" + h + kTail},
      {"Drivers/mcu.cir", "/home/u", false, "mcu" + h, kCapitals + "mcu" + h + kTail},
      {"/tmp/a;b/x.cir", "/tmp", false, "x" + h, kFolder + "x" + h + kTail},
      {"/tmp/a;b/x.cir", "/tmp/a;b", false, "x" + h, kFolder + "x" + h + kTail},
      // With the test bench ngspice runs the netlist itself, and looks
      // the name up beside it first.
      {"drivers/mcu.cir", "/home/U/b", true, "mcu" + h, kCapitals + "mcu" + h + kTail},
      {"/tmp/a'b/x.cir", "/tmp", false, "x" + h, kFolder + "x" + h + kTail},
      {"/tmp/a=b/x.cir", "/tmp", false, "x" + h, kFolder + "x" + h + kTail},
      {"/tmp/a{b/x.cir", "/tmp", false, "x" + h, kFolder + "x" + h + kTail},
      {"/tmp/a\"b/x.cir", "/tmp", false, "x" + h, kFolder + "x" + h + kTail},
      {"/tmp/a $b/x.cir", "/tmp", false, "x" + h, kFolder + "x" + h + kTail},
      {"/tmp/a\nb/x.cir", "/tmp", false, "x" + h, kFolder + "x" + h + kTail},
      {"/tmp/a\x7f/x.cir", "/tmp", false, "x" + h, kFolder + "x" + h + kTail},
      {"/tmp/A'b/x.cir", "/tmp", false, "x" + h, kCapitals + "x" + h + kTail},
      {"/tmp/a/x'y.cir", "/tmp", false, "", ""},
      {"/tmp/a/x;y.cir", "/tmp", false, "", ""},
      {"/tmp/a/x y.cir", "/tmp", false, "/tmp/a/x y" + h, ""},
      {"/tmp/a/x $y.cir", "/tmp", false, "", ""},
      {"/tmp/A/x\ty.cir", "/tmp", false, "", ""},
  };
  for (const auto& c : cases) {
    DataFileName name = nameDataFile(c.output, "pins", kHash, {c.workingFolder, c.topLevel});
    if (c.reference.empty()) {
      EXPECT_EQ(name.refusal,
                "Error, cannot open " + name.path + ": its name cannot stand in a netlist\n")
          << c.output;
      continue;
    }
    EXPECT_EQ(name.refusal, "") << c.output;
    EXPECT_EQ(name.reference, c.reference) << c.output;
    EXPECT_EQ(name.warning, c.warning) << c.output;
  }
}

TEST(DataFileNames, OnesTheOutputHasOrHad) {
  const struct {
    const char* output;
    const char* name;
    bool is;      // a name of its files now or before
    bool is_now;  // the name this naming gives
  } cases[] = {
      {"o.cir", "o.cir.0123456789abcdef.pins.dsrc", true, true},
      {"d/O.cir", "o.cir.ffffffffffffffff.power.dsrc", true, true},
      {"o.cir", "o.pins.dsrc", true, false},
      {"o.cir", "o.power.dsrc", true, false},
      {"d/O.cir", "o.0123456789abcdef.pins.dsrc", true, false},
      {"o.cir", "o.ffffffffffffffff.power.dsrc", true, false},
      {"o.cir", "o.cir.pins.dsrc", false, false},
      {"o.cir", "o.inc.0123456789abcdef.pins.dsrc", false, false},
      {"o.cir", "o.0123456789ABCDEF.pins.dsrc", false, false},
      {"o.cir", "o.0123456789abcde.pins.dsrc", false, false},
      {"o.cir", "o.0123456789abcdef0.pins.dsrc", false, false},
      {"o.cir", "o.0123456789abcdefxpins.dsrc", false, false},
      {"o.cir", "oo.pins.dsrc", false, false},
      {"o.cir", "p.pins.dsrc", false, false},
      {"o.cir", "o.cir", false, false},
      {"o.cir", "o.pins.dsrc.bak", false, false},
      {"o.cir", "o.other.dsrc", false, false},
      {"a.b.cir", "a.b.pins.dsrc", true, false},
      {"a.b.cir", "a.pins.dsrc", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isDataFileName(c.output, c.name), c.is) << c.output << " " << c.name;
    EXPECT_EQ(isCurrentDataFileName(c.output, c.name), c.is_now) << c.output << " " << c.name;
  }
}

// The form of any netlist's data file, whatever its stem.
TEST(DataFileNames, AnyNetlistsDataFile) {
  const struct {
    const char* name;
    bool is;
  } cases[] = {
      {"o.pins.dsrc", true},   {"l.0123456789abcdef.power.dsrc", true},
      {"a b.pins.dsrc", true}, {".pins.dsrc", false},
      {"pins.dsrc", false},    {"o.pins.dsrc.bak", false},
      {"o.other.dsrc", false}, {"o.cir", false},
      {"o.pinsxdsrc", false},  {"o.PINS.dsrc", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isAnyDataFileName(c.name), c.is) << c.name;
}

// The names come whole however the text is cut; what is not done with is
// the start of the next piece.
TEST(DataFileNames, ReferencesOfANetlistInPieces) {
  const std::string text =
      "* x\n.model pinsrc d_source(input_file=\"/d/o.1.pins.dsrc\")\nA\n"
      ".model pwrsrc d_source(input_file=\"o.2.power.dsrc\")\ninput_file=\"\" input_file=\"tail";
  const std::vector<std::string> expected{"/d/o.1.pins.dsrc", "o.2.power.dsrc", ""};
  for (std::size_t size : {std::size_t{1}, std::size_t{5}, std::size_t{13}, text.size()}) {
    std::vector<std::string> found;
    std::string pending;
    for (std::size_t at = 0; at < text.size(); at += size) {
      pending += text.substr(at, size);
      pending.erase(0,
                    forEachReference(pending, [&](std::string_view r) { found.emplace_back(r); }));
    }
    EXPECT_EQ(found, expected) << size;
    EXPECT_EQ(pending, "input_file=\"tail") << size;
  }
}

}  // namespace
}  // namespace tracedrive
