// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>

#include "ibis/ibis_reader.h"
#include "ibis/switching.h"
#include "tests/test_support.h"

namespace tracedrive::ibis {
namespace {

// Checks the path from IBIS text to switching curves: numbers are parsed, sections become a File,
// a model is tested for whether it can drive, and its tables then give currents and the
// coefficients that turn pull-up and pull-down on and off. Many tests share the file linear.ibs,
// whose tables are straight lines, so expected values follow from resistor dividers; the rest read
// short texts written in place. Each call reads the file afresh and returns a copy, which a test
// must keep in a local before taking references to its models. A read error is only recorded here,
// and the test goes on with an empty File.
File linearFile() {
  ReadOutcome read =
      readIbis(testing::readFile(testing::sourceDir() / "tests" / "ibis_files" / "linear.ibs"));
  EXPECT_EQ(read.error, "");
  return read.file;
}

TEST(IbisNumber, ReadsScaleLettersUnitsAndRefusesTheRest) {
  struct Case {
    const char* text;
    std::optional<double> value;
  };
  // A letter is tried as a scale before it is tried as a unit, so 7f is femto, not farads.
  // "+2.5e2mV" takes two special paths: the plus is skipped because from_chars refuses it, and the
  // exponent already there means 250 is multiplied by 1e-3. "1.2.3" stops after 1.2 and leaves
  // ".3", which is no unit. "inf" must be refused by its first character, since from_chars would
  // accept it.
  const Case cases[] = {
      {"3.3", 3.3},
      {"3.3V", 3.3},
      {"-165mA", -0.165},
      {"1.5pF", 1.5e-12},
      {"2nH", 2e-9},
      {"2MOhm", 2e6},
      {"4m", 4e-3},
      {"1e-3", 1e-3},
      {"+2.5e2mV", 0.25},
      {"50ohm", 50.0},
      {"10k", 1e4},
      {"7f", 7e-15},
      {".5u", 0.5e-6},
      {"3G", 3e9},
      {"1T", 1e12},
      {"NA", std::nullopt},
      {"", std::nullopt},
      {"abc", std::nullopt},
      {"1.2.3", std::nullopt},
      {"1x", std::nullopt},
      {"3.3Volt", std::nullopt},
      {"inf", std::nullopt},
      {"1/2", std::nullopt},
      {"-", std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<double> v = parseNumber(c.text);
    // Must be fatal: the comparison below dereferences the expected value, which is there only if
    // both sides agree.
    ASSERT_EQ(v.has_value(), c.value.has_value()) << c.text;
    if (v) {
      // The tolerance is relative because the values run from 7e-15 to 1e12; a fixed one would
      // pass anything small.
      EXPECT_NEAR(*v, *c.value, std::abs(*c.value) * 1e-12) << c.text;
    }
  }
}

TEST(IbisReader, ReadsComponentPackagePinsSelectorsAndModels) {
  const File f = linearFile();
  EXPECT_EQ(f.component, "LINBUF");
  ASSERT_TRUE(f.rPkg && f.lPkg && f.cPkg);
  EXPECT_DOUBLE_EQ(f.rPkg->min, 0.1);
  EXPECT_DOUBLE_EQ(f.lPkg->max, 2e-9);  // NA is typ
  EXPECT_DOUBLE_EQ(f.cPkg->max, 1.5e-12);
  ASSERT_EQ(f.pins.size(), 4u);
  EXPECT_EQ(f.pin("2")->signal, "OUT2");
  // No pin is numbered "out1", so the search falls through to the signal names, in any case.
  EXPECT_EQ(f.pin("out1")->name, "1");
  EXPECT_DOUBLE_EQ(*f.pin("2")->l, 3e-9);
  EXPECT_FALSE(f.pin("1")->r.has_value());
  ASSERT_EQ(f.selectors.size(), 1u);
  EXPECT_EQ(f.selector("LIN_SEL")->models, (std::vector<std::string>{"lin", "lin_ramp"}));
  ASSERT_EQ(f.models.size(), 3u);
  const Model& m = *f.model("lin");
  EXPECT_EQ(m.type, ModelType::kIo);
  EXPECT_DOUBLE_EQ(m.voltageRange->max, 3.6);
  EXPECT_EQ(m.pulldown.x, (std::vector<double>{-3.3, 0.0, 6.6}));
  EXPECT_DOUBLE_EQ(m.pulldown.y[2].max, 0.36);
  EXPECT_DOUBLE_EQ(m.gndClamp.y[0].min, -1.0);  // NA is typ
  ASSERT_EQ(m.waveforms.size(), 4u);
  EXPECT_TRUE(m.waveforms[1].rising);
  // The minimum and maximum are held aside while the waveform is read and applied when it ends, so
  // a V_fixture line, which sets all three corners, cannot overwrite them whatever the order.
  EXPECT_DOUBLE_EQ(m.waveforms[1].vFixture.min, 3.0);
  EXPECT_DOUBLE_EQ(m.waveforms[1].vFixture.max, 3.6);
  EXPECT_DOUBLE_EQ(m.waveforms[2].vFixture.max, 0.0);
  EXPECT_DOUBLE_EQ(m.waveforms[0].table.x[1], 0.5e-9);
  ASSERT_TRUE(m.ramp);
  EXPECT_DOUBLE_EQ(m.ramp->riseTime.max, 0.4e-9);
  EXPECT_DOUBLE_EQ(m.ramp->fallVolts.min, 1.41);
  EXPECT_EQ(f.model("lin_in")->type, ModelType::kInput);
  EXPECT_EQ(f.leftOut, std::vector<std::string>{});
}

TEST(IbisReader, MatchesKeywordsInAnyCaseAndNamesUnknownOnesOnce) {
  // The first line is parsed from its raw text, after which '|' is ordinary text. Folding makes
  // "voltage_range" match but keeps "PULL DOWN" apart from "pulldown", so that one is left out. An
  // unknown keyword does not close the model: [gnd_clamp] still lands in m1. Reading stops at
  // [end], so the bad [Pullup] row leaves no fault.
  const ReadOutcome r = readIbis(
      "[comment char] #_char\n"
      "# a comment | not one\n"
      "[COMPONENT] part # trailing comment\n"
      "[Driver Schedule]\n"
      "garbage that is skipped\n"
      "[model] m1\n"
      "model_type 3-state\n"
      "[voltage_range] 5 4.5 5.5\n"
      "[PULL DOWN]\n"
      "[gnd_clamp]\n"
      "-1 -1\n"
      "0 0\n"
      "[PULLDOWN]\n"
      "-5 -1 -1 -1\n"
      "5 1 1 1\n"
      "[Submodel] x\n"
      "[driver  schedule]\n"
      "[Algorithmic Model]\n"
      "[end]\n"
      "[Pullup]\n"
      "bad bad\n");
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(r.file.component, "part");
  // The spelling first met is the one kept; "[driver  schedule]" folds to the same name and adds
  // nothing.
  EXPECT_EQ(r.file.leftOut, (std::vector<std::string>{"[Driver Schedule]", "[PULL DOWN]",
                                                      "[Submodel]", "[Algorithmic Model]"}));
  ASSERT_EQ(r.file.models.size(), 1u);
  const Model& m = r.file.models[0];
  EXPECT_EQ(m.type, ModelType::kThreeState);
  EXPECT_DOUBLE_EQ(m.voltageRange->typ, 5.0);
  EXPECT_EQ(m.pulldown.x.size(), 2u);
  EXPECT_EQ(m.gndClamp.x.size(), 2u);
  EXPECT_EQ(m.fault, "");
}

TEST(IbisReader, KeepsATableFaultWithItsModelAndRefusesItForDriving) {
  struct Case {
    const char* table;
    const char* fault;
  };
  const Case cases[] = {
      {"[Pulldown]\n[Pullup]\n0 0\n", "line 4: [Pulldown] of model m has no rows"},
      {"[Pulldown]\n0 0\n1 1\n0.5 2\n",
       "line 4: [Pulldown] of model m is not monotonic in its first column"},
      {"[Pulldown]\n0 0\n0 1\n",
       "line 4: [Pulldown] of model m is not monotonic in its first column"},
      {"[Pulldown]\n0 0\n1 1x\n", "line 6: bad row in [Pulldown]: 1 1x"},
      {"[Pulldown]\n0 NA\n", "line 5: bad row in [Pulldown]: 0 NA"},
  };
  for (const Case& c : cases) {
    const ReadOutcome r = readIbis(std::string("[Component] c\n[Model] m\nModel_type Output\n") +
                                   c.table + "[Model] good\n");
    ASSERT_EQ(r.error, "") << c.table;
    ASSERT_EQ(r.file.models.size(), 2u);
    EXPECT_EQ(r.file.models[0].fault, c.fault) << c.table;
    EXPECT_EQ(drivingFault(r.file.models[0]), c.fault) << c.table;
    // The table is finished before the current model changes, so its fault must not spill over to
    // the next one.
    EXPECT_EQ(r.file.models[1].fault, "");
  }
  // A decreasing table is monotonic: it is turned round.
  const ReadOutcome r = readIbis("[Model] m\n[Pulldown]\n1 1\n0 0\n-1 -2\n");
  // Currents must be reversed along with voltages, or each would belong to the wrong row: -1 V
  // keeps its -2 A.
  EXPECT_EQ(r.file.models[0].pulldown.x, (std::vector<double>{-1, 0, 1}));
  EXPECT_DOUBLE_EQ(r.file.models[0].pulldown.y[0].typ, -2.0);
}

TEST(IbisReader, RefusesFaultsOutsideTheModels) {
  // With no model open, a fault becomes the error of the whole read and the File comes back empty.
  EXPECT_EQ(readIbis("[Pin]\n1 A\n").error,
            "line 2: a [Pin] row needs a pin, a signal and a model: 1 A");
  EXPECT_EQ(readIbis("[Package]\nR_pkg 0.1x\n").error, "line 2: bad value for R_pkg");
  EXPECT_EQ(readIbis("[Comment Char] |\n").error, "line 1: bad [Comment Char]: |");
}

TEST(IbisDriving, RefusesModelsThatCannotDrive) {
  const File f = linearFile();
  EXPECT_EQ(drivingFault(*f.model("lin")), "");
  EXPECT_EQ(drivingFault(*f.model("lin_ramp")), "");
  EXPECT_EQ(drivingFault(*f.model("lin_in")),
            "model lin_in is an Input model, which does not drive");
  // A falling waveform alone is not enough: with no ramp to fall back on, the rising edge has no
  // source.
  const ReadOutcome noEdges = readIbis(
      "[Model] m\nModel_type Output\n[Voltage Range] 3.3\n[Pulldown]\n0 0\n1 1\n[Pullup]\n0 0\n1 "
      "-1\n[Falling Waveform]\n0 3.3\n1n 0\n");
  EXPECT_EQ(drivingFault(noEdges.file.models[0]),
            "model m has no [Rising Waveform], [Falling Waveform] or [Ramp] for both edges");
  const ReadOutcome noRange =
      readIbis("[Model] m\nModel_type Output\n[Pullup]\n0 0\n1 -1\n[Ramp]\n");
  EXPECT_EQ(drivingFault(noRange.file.models[0]), "model m has no [Voltage Range]");
  const ReadOutcome terminator = readIbis("[Model] t\nModel_type Terminator\n");
  EXPECT_EQ(drivingFault(terminator.file.models[0]),
            "model t is an Terminator model, which does not drive");
}

TEST(IbisBuffer, TablesReferToTheirSuppliesWithTheClampsAdded) {
  const File f = linearFile();
  const Buffer typ = bufferOf(*f.model("lin"), Corner::kTyp);
  EXPECT_DOUBLE_EQ(typ.vPullup, 3.3);
  EXPECT_DOUBLE_EQ(typ.vPulldown, 0.0);
  // Pull-up alone at 1 V: 2.3 V across 25 ohm, sourcing.
  EXPECT_NEAR(typ.current(1.0, 1.0, 0.0), -2.3 / 25, 1e-12);
  // Positive current flows into the buffer: the 20 ohm pull-down sinks 50 mA at 1 V.
  EXPECT_NEAR(typ.current(1.0, 0.0, 1.0), 1.0 / 20, 1e-12);
  // Below ground the ground clamp adds its current; beyond the table's
  // end the end value holds.
  EXPECT_NEAR(typ.current(-0.8, 0.0, 0.0), -0.05, 1e-12);
  EXPECT_NEAR(typ.current(-10.0, 0.0, 0.0), -1.0, 1e-12);
  // The power clamp mirrors the ground clamp: 4.1 V is 0.8 V above the 3.3 V supply, and gives the
  // same 50 mA with the opposite sign.
  EXPECT_NEAR(typ.current(4.1, 0.0, 0.0), 0.05, 1e-12);
  const Buffer max = bufferOf(*f.model("lin"), Corner::kMax);
  EXPECT_DOUBLE_EQ(max.vPullup, 3.6);
  // The strong column holds 0.36 A at 6.6 V, so 1 V is interpolated to 0.36 / 6.6, about 55 mA.
  EXPECT_NEAR(max.current(1.0, 0.0, 1.0), 0.36 / 6.6, 1e-12);
  // 0.5 V into 50 ohm: a 20 ohm pull-down against a 50 ohm load to 3.3 V
  // settles at 3.3 * 20 / 70.
  EXPECT_NEAR(settledVoltage(typ, 0.0, 1.0, 50.0, 3.3), 3.3 * 20.0 / 70.0, 1e-9);
  // The 25 ohm pull-up against 50 ohm to ground settles at 2.2 V.
  EXPECT_NEAR(settledVoltage(typ, 1.0, 0.0, 50.0, 0.0), 3.3 * 50.0 / 75.0, 1e-9);
}

TEST(IbisSwitching, RecoversTheCoefficientsThatMadeTheWaveforms) {
  // The fixture's waveforms were computed for Ku = t / 1 ns, Kd = 1 - Ku.
  const File f = linearFile();
  const Model& lin = *f.model("lin");
  const Buffer typ = bufferOf(lin, Corner::kTyp);
  std::string error;
  std::optional<Switching> two = switchingOf(lin, typ, Corner::kTyp, error);
  ASSERT_TRUE(two) << error;
  EXPECT_EQ(two->method, "two waveforms");
  EXPECT_EQ(two->kuRise.t, (std::vector<double>{0.0, 0.5e-9, 1e-9, 2e-9}));
  // The last point, at 2 ns, lies past the end of the edge, where Ku stays at 1.
  const double ku[] = {0.0, 0.5, 1.0, 1.0};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(two->kuRise.k[i], ku[i], 1e-6) << i;
    EXPECT_NEAR(two->kdRise.k[i], 1.0 - ku[i], 1e-6) << i;
    EXPECT_NEAR(two->kuFall.k[i], 1.0 - ku[i], 1e-6) << i;
    EXPECT_NEAR(two->kdFall.k[i], ku[i], 1e-6) << i;
  }
  // One waveform of each direction: Kd = 1 - Ku from it alone.
  Model one = lin;
  one.waveforms.erase(one.waveforms.begin() + 1);
  // The first erase moved the later entries down, so index 2 is now the original fourth waveform;
  // the original first and third remain.
  one.waveforms.erase(one.waveforms.begin() + 2);
  std::optional<Switching> single = switchingOf(one, typ, Corner::kTyp, error);
  ASSERT_TRUE(single);
  EXPECT_EQ(single->method, "one waveform");
  EXPECT_NEAR(single->kuRise.at(0.5e-9), 0.5, 1e-6);
  EXPECT_NEAR(single->kdFall.at(0.5e-9), 0.5, 1e-6);
}

TEST(IbisSwitching, StretchesTheRampToTheWholeSwing) {
  const File f = linearFile();
  Model ramp = *f.model("lin");
  // With waveforms present they would be used; clearing this copy leaves the ramp as the only
  // source.
  ramp.waveforms.clear();
  const Buffer typ = bufferOf(ramp, Corner::kTyp);
  std::string error;
  std::optional<Switching> s = switchingOf(ramp, typ, Corner::kTyp, error);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->method, "ramp");
  // 20-80 % in 0.6 ns is 0-100 % in 1 ns; the die rises linearly from 0 to
  // 2.2 V into 50 ohm to ground, so at 0.5 ns it is at 1.1 V, where
  // 1.1 = 0.132 Ku / (0.07 - 0.01 Ku): Ku = 0.077 / 0.143.
  EXPECT_NEAR(s->kuRise.at(1e-9), 1.0, 1e-6);
  EXPECT_NEAR(s->kdRise.at(1e-9), 0.0, 1e-6);
  // About 0.538 rather than one half: the voltage is linear in time, but Ku is not linear in the
  // voltage.
  EXPECT_NEAR(s->kuRise.at(0.5e-9), 0.077 / 0.143, 1e-6);
  EXPECT_NEAR(s->kdRise.at(0.5e-9), 1.0 - 0.077 / 0.143, 1e-6);
  // The fast corner's 0.4 ns.
  std::optional<Switching> fast =
      switchingOf(ramp, bufferOf(ramp, Corner::kMax), Corner::kMax, error);
  // The whole swing takes 0.4 / 0.6 = 0.667 ns, so at 0.6 ns the edge is 90 % done. A ramp not
  // stretched would have ended at 0.4 ns and read 1 here.
  EXPECT_LT(fast->kuRise.at(0.6e-9), 0.97);
  EXPECT_NEAR(fast->kuRise.at(0.4e-9 / 0.6), 1.0, 1e-6);
}

TEST(IbisSwitching, OpenDrainHasNoPullUp) {
  // The low level 0.942857 V is 3.3 * 20 / 70: the 20 ohm pull-down against the 50 ohm fixture to
  // 3.3 V. There is no [Pullup] table, and the type must keep that from being a fault.
  const ReadOutcome r = readIbis(
      "[Model] od\nModel_type Open_drain\nC_comp 0\n[Voltage Range] 3.3\n"
      "[Pulldown]\n-3.3 -0.165\n0 0\n6.6 0.33\n"
      "[Rising Waveform]\nR_fixture = 50\nV_fixture = 3.3\n0 0.942857142857\n1n 3.3\n"
      "[Falling Waveform]\nR_fixture = 50\nV_fixture = 3.3\n0 3.3\n1n 0.942857142857\n");
  const Model& od = r.file.models[0];
  EXPECT_EQ(od.type, ModelType::kOpenDrain);
  ASSERT_EQ(drivingFault(od), "");
  std::string error;
  std::optional<Switching> s = switchingOf(od, bufferOf(od, Corner::kTyp), Corner::kTyp, error);
  ASSERT_TRUE(s);
  EXPECT_DOUBLE_EQ(s->kuRise.at(0.5e-9), 0.0);
  // The rising edge comes from releasing the pull-down, which starts fully on and lets the fixture
  // pull the pin up.
  EXPECT_NEAR(s->kdRise.at(0.0), 1.0, 1e-6);
  EXPECT_NEAR(s->kdRise.at(1e-9), 0.0, 1e-6);
  EXPECT_NEAR(s->kdFall.at(1e-9), 1.0, 1e-6);
}

TEST(IbisSwitching, SimplifiedKeepsTheShapeWithinItsTolerance) {
  Course c;
  for (int i = 0; i <= 100; ++i) {
    c.t.push_back(i * 1e-11);
    // Flat up to index 50, then a straight rise to 1 at index 100, so two ends and one corner
    // describe all 101 points.
    c.k.push_back(i < 50 ? 0.0 : (i - 50) / 50.0);
  }
  const Course s = simplified(c, 1e-3);
  ASSERT_EQ(s.t.size(), 3u);
  EXPECT_DOUBLE_EQ(s.t[1], 50e-11);
  // Compared at each original time, the dropped points included, since those are where a wrong
  // simplification would show.
  for (int i = 0; i <= 100; ++i) EXPECT_NEAR(s.at(c.t[i]), c.k[i], 1e-3);
}

}  // namespace
}  // namespace tracedrive::ibis
