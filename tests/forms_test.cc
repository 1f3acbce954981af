// SPDX-License-Identifier: MIT
// The two netlist forms against real simulators: the PWL form and the event
// form of one trace must give the same waveform on every load node in
// ngspice, the event form's data files must be found wherever ngspice starts
// and whichever netlist includes the subcircuit, a first change within one
// rise time of 0 must start from the first state, and a wrapped netlist with
// more than a thousand edges must carry the traced levels in gnucap.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/event_files.h"
#include "tests/ngspice_support.h"
#include "tests/sim_traces.h"
#include "tests/test_support.h"

namespace tracedrive::testing {
namespace {

namespace fs = std::filesystem;

// The load nodes of the test bench: the 16 pins and the power sense.
std::vector<std::string> loadNodes() {
  std::vector<std::string> nodes;
  for (int n = 1; n <= 16; ++n) nodes.push_back(std::to_string(n));
  nodes.push_back("99");
  return nodes;
}

// Converts `vcd` with the test bench in both forms (each into its own
// folder, the event form's data files beside its netlist), runs each in
// ngspice from a third folder, and checks the event form against the PWL
// form within 1 mV + 0.1 % at every time point that both runs accepted.
// ngspice takes finer steps in a circuit with XSPICE devices (it lowers
// trtol), so both runs are held to steps of 10 ns: the comparison is then
// about the two netlists and not about how each run chose its steps.
void expectFormsAgree(const fs::path& vcd, const std::vector<std::string>& extra = {}) {
  TempDir dir;
  fs::create_directories(dir / "pwl");
  fs::create_directories(dir / "event");
  fs::create_directories(dir / "run-pwl");
  fs::create_directories(dir / "run-event");
  std::vector<std::string> pwlArgs = {vcd.string(), "pwl/bench.cir", "tb", "--stop=auto",
                                      "--tmax=10n"};
  pwlArgs.insert(pwlArgs.end(), extra.begin(), extra.end());
  std::vector<std::string> eventArgs = pwlArgs;
  eventArgs[1] = "event/bench.cir";
  eventArgs.push_back("--form=xspice");
  CommandResult pwl = runTracedrive(pwlArgs, dir.path());
  CommandResult event = runTracedrive(eventArgs, dir.path());
  ASSERT_EQ(pwl.status, 0) << pwl.output;
  ASSERT_EQ(event.status, 0) << event.output;
  // The console is the same apart from the netlist's name.
  std::string eventConsole = event.output;
  for (std::size_t at; (at = eventConsole.find("event/bench.cir")) != std::string::npos;) {
    eventConsole.replace(at, 15, "pwl/bench.cir");
  }
  EXPECT_EQ(eventConsole, pwl.output);
  const std::string eventNetlist = readFile(dir / "event" / "bench.cir");
  ASSERT_NE(eventNetlist.find("d_source(input_file="), std::string::npos) << eventNetlist;

  const std::vector<std::string> nodes = loadNodes();
  Waveforms a =
      simulateWaveforms(readFile(dir / "pwl" / "bench.cir"), nodes, (dir / "run-pwl").string());
  ASSERT_TRUE(a.ok) << a.log;
  Waveforms b = simulateWaveforms(eventNetlist, nodes, (dir / "run-event").string());
  ASSERT_TRUE(b.ok) << b.log;
  double worst = 0;
  int bad = 0;
  std::size_t shared = 0;
  for (std::size_t i = 0, j = 0; i < a.times.size(); ++i) {
    while (j < b.times.size() && b.times[j] < a.times[i] - 1e-14) ++j;
    if (j == b.times.size() || b.times[j] > a.times[i] + 1e-14) continue;
    ++shared;
    for (std::size_t n = 0; n < nodes.size(); ++n) {
      const double want = a.values[i][n];
      const double deviation = std::fabs(b.values[j][n] - want);
      worst = std::max(worst, deviation);
      if (deviation > 1e-3 + 1e-3 * std::fabs(want) && ++bad <= 5) {
        ADD_FAILURE() << "v(" << nodes[n] << ") at " << a.times[i] << " s: PWL " << want
                      << ", event " << b.values[j][n];
      }
    }
  }
  // The 10 ns steps put a good part of the two runs' time points on the same times.
  EXPECT_GT(shared, a.times.size() / 4);
  EXPECT_EQ(bad, 0);
  // Some node must have moved, or the comparison proves nothing.
  double swing = 0;
  for (const std::vector<double>& row : a.values) {
    for (double v : row) swing = std::max(swing, std::fabs(v));
  }
  EXPECT_GT(swing, 0.5);
  std::cout << "[ forms ] " << a.times.size() << " PWL and " << b.times.size()
            << " event time points, " << shared << " shared, largest deviation " << worst << " V\n";
}

// A trace with a digital pin, a vector pin (which keeps its PWL source in
// the event form), two pins that change together, same-time overwrites and
// every processor state, including one beyond the power table.
const char* kMixedTrace =
    "$timescale 100 ns $end\n"
    "$scope module SystemC $end\n"
    "$var wire    1  aaaaa  d0id_led       $end\n"
    "$var wire    4  aaaab  d5id_bus [3:0]  $end\n"
    "$var wire    1  aaaac  d15id_fast       $end\n"
    "$var wire    4  aaaad  app_stateid [3:0]  $end\n"
    "$upscope $end\n$enddefinitions  $end\n"
    "$dumpvars\n0aaaaa\nb0 aaaab\n0aaaac\nb0 aaaad\n$end\n"
    "#0\n1aaaac\n"
    "#1000\n1aaaaa\nb11 aaaab\nb10 aaaad\n1aaaac\n"
    "#2000\n0aaaaa\n0aaaac\n"
    "#3000\nb1 aaaab\nb1 aaaad\n0aaaac\n1aaaac\n0aaaac\n"
    "#4000\n1aaaaa\nb111 aaaad\n"
    "#5000\nb11 aaaad\n";

TEST(ToolNgspiceForms, MixedTraceAgrees) {
  TRACEDRIVE_REQUIRE_TOOL("ngspice", "ngspice");
  TempDir dir;
  writeFile(dir / "mixed.vcd", kMixedTrace);
  expectFormsAgree(dir / "mixed.vcd");
}

TEST(ToolNgspiceForms, ElectricalOptionsAgree) {
  TRACEDRIVE_REQUIRE_TOOL("ngspice", "ngspice");
  TempDir dir;
  writeFile(dir / "mixed.vcd", kMixedTrace);
  expectFormsAgree(dir / "mixed.vcd",
                   {"--vdd=1.8", "--rise=2n", "--rout=25", "--power=0.1,0.3,0.7,0.2,0.05"});
}

TEST(ToolNgspiceForms, BlinkExampleAgrees) {
  TRACEDRIVE_REQUIRE_TOOL("ngspice", "ngspice");
  expectFormsAgree(sourceDir() / "examples" / "blink" / "blink.vcd");
}

TEST(SlowToolForms, SystemCTraceAgrees) {
  TRACEDRIVE_REQUIRE_TOOL("g++", "g++");
  TRACEDRIVE_REQUIRE_TOOL("ngspice", "ngspice");
  if (!fs::exists("/usr/include/systemc.h")) {
    if (inCi()) FAIL() << "SystemC is missing (install the Debian package libsystemc-dev)";
    GTEST_SKIP() << "SystemC is missing; install the Debian package libsystemc-dev";
  }
  TempDir dir;
  makeSystemCTrace(dir.path(), "ns");
  ASSERT_FALSE(HasFailure());
  // The design raises pin 4 4 ns after the state's change at 5 us. Ramps
  // that overlap give the two forms different time grids (ngspice learns of
  // an event's ramp only when it starts), so they are kept apart with 2 ns
  // ramps.
  expectFormsAgree(dir / "systemc_pins.vcd", {"--rise=2n"});
}

TEST(SlowToolForms, VerilatorTraceAgrees) {
  TRACEDRIVE_REQUIRE_TOOL("verilator", "verilator");
  TRACEDRIVE_REQUIRE_TOOL("make", "make");
  TRACEDRIVE_REQUIRE_TOOL("g++", "g++");
  TRACEDRIVE_REQUIRE_TOOL("ngspice", "ngspice");
  TempDir dir;
  makeVerilatorTrace(dir.path());
  ASSERT_FALSE(HasFailure());
  expectFormsAgree(dir / "verilator_pins.vcd");
}

// Pins 0 to 14 of the Icarus design are wires and bind by their names; its
// reg pins are left to the explicit pin options.
TEST(SlowToolForms, IcarusTraceAgrees) {
  TRACEDRIVE_REQUIRE_TOOL("iverilog", "iverilog");
  TRACEDRIVE_REQUIRE_TOOL("vvp", "iverilog");
  TRACEDRIVE_REQUIRE_TOOL("ngspice", "ngspice");
  TempDir dir;
  makeIcarusTrace(dir.path());
  ASSERT_FALSE(HasFailure());
  expectFormsAgree(dir / "icarus_pins.vcd");
}

// The load node of a pin whose source ramps from 0 at `a` to `volts` at `b`
// and holds: 100 ohm into 300 ohm || 10 nF gives v' = (0.75 vs - v) / 750 ns,
// solved in closed form.
double rampResponse(double t, double a, double b, double volts) {
  const double tau = 750e-9, gain = 0.75 * volts;
  if (t <= a) return 0.0;
  if (t <= b) return gain / (b - a) * ((t - a) - tau * (1 - std::exp(-(t - a) / tau)));
  return gain * (1 - tau / (b - a) * (std::exp(-(t - b) / tau) - std::exp(-(t - a) / tau)));
}

// Pin 0 changes from 0 to 1 at 100 ps, well within one rise time of 0: both
// forms start from 0 and follow the load's exact answer for the PWL points
// (0 s, 0 V) and (100 ps, 3.2 V) within 0.1 V at every accepted time point.
TEST(ToolNgspiceForms, FirstChangeWithinOneRiseTimeStartsFromTheFirstState) {
  TRACEDRIVE_REQUIRE_TOOL("ngspice", "ngspice");
  TempDir dir;
  writeFile(dir / "early.vcd",
            "$timescale 1 ps $end\n$var wire 1 ! d0id_q $end\n$enddefinitions $end\n"
            "#0\n0!\n#100\n1!\n");
  for (const char* form : {"--form=pwl", "--form=xspice"}) {
    SCOPED_TRACE(form);
    const std::string name = std::string(form).substr(7);
    fs::create_directories(dir / name);
    CommandResult r =
        runTracedrive({"early.vcd", name + "/bench.cir", "tb", "--stop=3u", form}, dir.path());
    ASSERT_EQ(r.status, 0) << r.output;
    Waveforms w =
        simulateWaveforms(readFile(dir / name / "bench.cir"), {"1"}, (dir / name).string());
    ASSERT_TRUE(w.ok) << w.log;
    ASSERT_GT(w.times.size(), 3u);
    EXPECT_NEAR(w.values[0][0], 0.0, 1e-6) << "at " << w.times[0] << " s";
    int bad = 0;
    for (std::size_t i = 0; i < w.times.size(); ++i) {
      const double want = rampResponse(w.times[i], 0.0, 1e-10, 3.2);
      if (std::fabs(w.values[i][0] - want) > 0.1 && ++bad <= 5) {
        ADD_FAILURE() << "v(1) at " << w.times[i] << " s: " << w.values[i][0] << ", exact " << want;
      }
    }
    EXPECT_EQ(bad, 0);
    // The load settles towards 2.4 V.
    EXPECT_GT(w.values.back()[0], 2.0);
  }
}

// Pin 0 is 1 from 100 us to 200 us; the state is 1 from 50 us and 2 from 250 us.
const char* kWindowTrace =
    "$timescale 1 us $end\n"
    "$scope module top $end\n"
    "$var wire 1 ! d0id_led $end\n"
    "$var wire 2 \" app_stateid [1:0] $end\n"
    "$upscope $end\n$enddefinitions $end\n"
    "#0\n0!\nb0 \"\n#50\nb1 \"\n#100\n1!\n#200\n0!\n#250\nb10 \"\n#300\n";

// (node, time, level) checks of kWindowTrace on the test bench's loads.
struct Level {
  const char* node;
  double time;
  double volts;
};
const Level kWindowLevels[] = {
    {"1", 90e-6, 0.0},   {"1", 190e-6, 2.4},   {"1", 290e-6, 0.0},
    {"99", 40e-6, 0.01}, {"99", 150e-6, 0.05}, {"99", 290e-6, 0.22},
};

// Every level of kWindowLevels in a run that kept loadNodes(): the pins'
// nodes 1 to 16, then node 99.
void expectWindowLevels(const Waveforms& run) {
  for (const Level& level : kWindowLevels) {
    const std::vector<double> values = valuesAt(run, level.time);
    const std::size_t n = std::string(level.node) == "99" ? 16 : std::stoul(level.node) - 1;
    EXPECT_NEAR(values[n], level.volts, 1e-3 + 1e-3 * level.volts)
        << "v(" << level.node << ") at " << level.time;
  }
}

// The subcircuit alone, converted into a folder of its own, included by a
// netlist in a second folder, with ngspice started from a third.
TEST(ToolNgspiceForms, DataFilesFoundFromAnotherFolder) {
  TRACEDRIVE_REQUIRE_TOOL("ngspice", "ngspice");
  TempDir dir;
  fs::create_directories(dir / "conv" / "out");
  fs::create_directories(dir / "top");
  fs::create_directories(dir / "elsewhere");
  writeFile(dir / "conv" / "trace.vcd", kWindowTrace);
  ASSERT_EQ(runTracedrive({"--form=xspice", "trace.vcd", "out/driver.cir"}, dir / "conv").status,
            0);
  const EventFiles files = readEventFiles(dir / "conv" / "out" / "driver.cir");
  ASSERT_EQ(files.fault, "");
  ASSERT_EQ(files.references.size(), 2u);
  EXPECT_EQ(files.references[0].front(), '/') << "not named by its path";
  const std::string& driver = files.netlist;
  EXPECT_NE(driver.find(".options minbreak=1e-30\""), std::string::npos) << "no word on minbreak";
  EXPECT_EQ(driver.find("\n.control\n"), std::string::npos) << "a control block in an include";

  std::string top = "* top\nXdrv";
  for (int n = 1; n <= 16; ++n) top += " " + std::to_string(n);
  top += " 99 0 atmegadriver\n";
  for (int n = 1; n <= 16; ++n) {
    const std::string s = std::to_string(n);
    top += "Rl" + s + " " + s + " 0 300\nCl" + s + " " + s + " 0 10n\n";
  }
  top += "Rl99 99 0 100\n.include " + (dir / "conv" / "out" / "driver.cir").string() + "\n";
  for (std::size_t i = 0; i < std::size(kWindowLevels); ++i) {
    std::ostringstream line;
    line << ".measure tran m" << i << " FIND v(" << kWindowLevels[i].node
         << ") AT=" << kWindowLevels[i].time << "\n";
    top += line.str();
  }
  top += ".options minbreak=1e-30\n.control\ntran 1u 300u\nquit\n.endc\n.END\n";
  writeFile(dir / "top" / "top.cir", top);
  CommandResult run =
      runCommand({"ngspice", "-b", (dir / "top" / "top.cir").string()}, dir / "elsewhere", true);
  ASSERT_EQ(run.output.find("cannot open"), std::string::npos) << run.output;
  for (std::size_t i = 0; i < std::size(kWindowLevels); ++i) {
    const std::string key = "m" + std::to_string(i) + " ";
    std::size_t at = run.output.find("\n" + key);
    ASSERT_NE(at, std::string::npos) << key << "not measured:\n" << run.output;
    const double got = std::atof(run.output.c_str() + run.output.find('=', at) + 1);
    EXPECT_NEAR(got, kWindowLevels[i].volts, 1e-3 + 1e-3 * kWindowLevels[i].volts)
        << "v(" << kWindowLevels[i].node << ") at " << kWindowLevels[i].time;
  }
}

// The test bench itself, run by its path from another folder, as the README
// says to run it.
TEST(ToolNgspiceForms, TestBenchRunsFromAnotherFolder) {
  TRACEDRIVE_REQUIRE_TOOL("ngspice", "ngspice");
  TempDir dir;
  fs::create_directories(dir / "conv" / "out");
  fs::create_directories(dir / "elsewhere");
  writeFile(dir / "conv" / "trace.vcd", kWindowTrace);
  ASSERT_EQ(runTracedrive({"--form=xspice", "--stop=auto", "trace.vcd", "out/bench.cir", "tb"},
                          dir / "conv")
                .status,
            0);
  CommandResult run =
      runCommand({"ngspice", "-b", "-r", "out.raw", (dir / "conv" / "out" / "bench.cir").string()},
                 dir / "elsewhere", true);
  EXPECT_EQ(run.output.find("cannot open"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("rror"), std::string::npos) << run.output;
  EXPECT_NE(readFile(dir / "elsewhere" / "out.raw").find("Plotname: Transient Analysis"),
            std::string::npos)
      << run.output;
}

// ngspice reads a d_source file name in lower case: a folder and a netlist
// with capitals still give a test bench whose pins are driven, and the
// console says how the files are named.
TEST(ToolNgspiceForms, CapitalsInTheFolderAndTheName) {
  TRACEDRIVE_REQUIRE_TOOL("ngspice", "ngspice");
  TempDir dir;
  fs::create_directories(dir / "Runs");
  fs::create_directories(dir / "elsewhere");
  writeFile(dir / "trace.vcd", kWindowTrace);
  CommandResult conv = runTracedrive(
      {"--form=xspice", "--stop=auto", "trace.vcd", "Runs/Bench.cir", "tb"}, dir.path());
  ASSERT_EQ(conv.status, 0) << conv.output;
  const EventFiles files = readEventFiles(dir / "Runs" / "Bench.cir");
  ASSERT_EQ(files.fault, "");
  ASSERT_EQ(files.references.size(), 2u);
  // Each named without its folder, and the console says so.
  for (const std::string& reference : files.references) {
    EXPECT_EQ(reference.find('/'), std::string::npos) << reference;
    EXPECT_NE(conv.output.find("WARNING, ngspice reads data file names in lower case: the netlist "
                               "names " +
                               reference +
                               " without its folder, and ngspice finds it "
                               "only beside the netlist it runs\n"),
              std::string::npos)
        << conv.output;
  }
  const std::string& bench = files.netlist;

  // ngspice runs a copy of the netlist in the folder with capitals.
  Waveforms run = simulateWaveforms(bench, loadNodes(), (dir / "Runs").string());
  ASSERT_TRUE(run.ok) << run.log;
  ASSERT_EQ(run.log.find("cannot open"), std::string::npos) << run.log;
  expectWindowLevels(run);
}

// Every printable ASCII character in a folder's name, through ngspice: the
// netlist names the data files by their absolute path, found from another
// folder, except where ngspice 39 would not read that path inside
// input_file="..." (a capital, " ' ; = {, a space before $); there it names
// them alone, and they are found beside the netlist.
class ToolNgspiceDataFolders : public ::testing::TestWithParam<std::string> {};

TEST_P(ToolNgspiceDataFolders, DataFilesAreFound) {
  TRACEDRIVE_REQUIRE_TOOL("ngspice", "ngspice");
  const std::string folder = GetParam();
  const bool alone = folder == "a $b" ||
                     std::string_view("\"';={").find(folder[1]) != std::string_view::npos ||
                     (folder[1] >= 'A' && folder[1] <= 'Z');
  TempDir dir;
  fs::create_directories(dir / folder);
  fs::create_directories(dir / "elsewhere");
  writeFile(dir / "trace.vcd", kWindowTrace);
  CommandResult conv = runTracedrive(
      {"--form=xspice", "--stop=auto", "trace.vcd", folder + "/bench.cir", "tb"}, dir.path());
  ASSERT_EQ(conv.status, 0) << conv.output;
  const EventFiles files = readEventFiles(dir / folder / "bench.cir");
  ASSERT_EQ(files.fault, "");
  ASSERT_EQ(files.references.size(), 2u);
  EXPECT_EQ(files.references[0].find('/') == std::string::npos, alone) << files.references[0];
  EXPECT_EQ(conv.output.find("WARNING, ngspice") != std::string::npos, alone) << conv.output;

  // Where the netlist names the files by their paths, ngspice runs it from
  // another folder.
  Waveforms run = simulateWaveforms(files.netlist, loadNodes(),
                                    (alone ? dir / folder : dir / "elsewhere").string());
  ASSERT_TRUE(run.ok) << run.log;
  ASSERT_EQ(run.log.find("cannot open"), std::string::npos) << run.log;
  expectWindowLevels(run);
}

std::vector<std::string> folderNames() {
  std::vector<std::string> names;
  for (char c = ' '; c <= '~'; ++c) {
    if (c != '/') names.push_back(std::string("a") + c + "b");
  }
  names.push_back("a $b");
  return names;
}

INSTANTIATE_TEST_SUITE_P(Characters, ToolNgspiceDataFolders, ::testing::ValuesIn(folderNames()),
                         [](const auto& info) {
                           char name[32];
                           std::snprintf(name, sizeof name, "x%02x%s",
                                         static_cast<unsigned char>(info.param[1]),
                                         info.param.size() > 3 ? "_dollar" : "");
                           return std::string(name);
                         });

// A quote or a line end in the data files' names would end the quoted name
// and put the rest of it into the netlist as lines of its own: such an
// OUTPUT is refused, while a folder with them is left out of the names.
TEST(FormsDataFileNames, ThatCannotStandInANetlistAreRefused) {
  TempDir dir;
  writeFile(dir / "trace.vcd", kWindowTrace);
  for (const std::string name : {"a\"b", "a\nb", "a;b", "a'b"}) {
    SCOPED_TRACE(name);
    const std::string out = name + ".cir";
    CommandResult r = runTracedrive({"--form=xspice", "trace.vcd", out, "tb"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "Error, cannot open " + out +
                            ": the names of its data files cannot stand in a netlist\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

    fs::create_directories(dir / name);
    r = runTracedrive({"--form=xspice", "trace.vcd", name + "/bench.cir", "tb"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.output;
    const EventFiles files = readEventFiles(dir / name / "bench.cir");
    EXPECT_EQ(files.fault, "");
    ASSERT_EQ(files.references.size(), 2u);
    EXPECT_EQ(files.references[0].find('/'), std::string::npos) << files.references[0];
    fs::remove_all(dir / name);
  }
}

// ---------------------------------------------------------------------------
// gnucap

// Pin 0 toggles every 10 us, 1200 edges in all; pin 5 (a vector) and the
// state step every 1 ms.
std::string longTrace() {
  std::string vcd =
      "$timescale 1 ns $end\n$scope module top $end\n"
      "$var wire 1 ! d0id_clk $end\n$var wire 3 # d5id_bus [2:0] $end\n"
      "$var wire 2 $ app_stateid [1:0] $end\n$upscope $end\n$enddefinitions $end\n"
      "#0\n0!\nb0 #\nb0 $\n";
  for (int k = 1; k <= 1200; ++k) {
    vcd += "#" + std::to_string(k * 10000 - 5000) + "\n" + (k % 2 ? "1!\n" : "0!\n");
    if (k % 100 == 0) {
      const int step = k / 100;
      vcd += "b" + std::string(step % 2 ? "11" : "10") + " #\nb" +
             std::string(step % 4 == 1   ? "1"
                         : step % 4 == 2 ? "10"
                         : step % 4 == 3 ? "11"
                                         : "0") +
             " $\n";
    }
  }
  return vcd + "#12005000\n";
}

struct GnucapRun {
  std::string log;
  std::vector<double> times;
  std::vector<std::vector<double>> values;  // v(1), v(6), v(99)
};

GnucapRun runGnucap(const fs::path& dir, const std::string& benchName) {
  std::string netlist = readFile(dir / benchName);
  const std::size_t tran = netlist.find(".TRAN ");
  EXPECT_NE(tran, std::string::npos);
  netlist.insert(tran, ".print tran v(1) v(6) v(99)\n");
  writeFile(dir / "gnucap.cir", netlist);
  GnucapRun run;
  run.log = runCommand({"gnucap", "-b", "gnucap.cir"}, dir, true).output;
  GnucapTable printed = gnucapTable(run.log);
  for (std::size_t i = 0; i < printed.times.size(); ++i) {
    const std::vector<double>& row = printed.values[i];
    if (row.size() < 3) continue;
    run.times.push_back(printed.times[i]);
    run.values.push_back({row[0], row[1], row[2]});
  }
  return run;
}

TEST(ToolGnucapWrap, WrappedNetlistCarriesTheTracedLevels) {
  TRACEDRIVE_REQUIRE_TOOL("gnucap", "gnucap");
  TempDir dir;
  writeFile(dir / "long.vcd", longTrace());
  ASSERT_EQ(
      runTracedrive({"--wrap=200", "--stop=auto", "long.vcd", "wrapped.cir", "tb"}, dir.path())
          .status,
      0);
  std::istringstream lines(readFile(dir / "wrapped.cir"));
  for (std::string line; std::getline(lines, line);) {
    ASSERT_LE(line.size(), 200u) << line;
  }

  // Unwrapped, the same netlist is too long for gnucap, which must complain.
  ASSERT_EQ(runTracedrive({"--stop=auto", "long.vcd", "plain.cir", "tb"}, dir.path()).status, 0);
  EXPECT_NE(runGnucap(dir.path(), "plain.cir").log.find("need )"), std::string::npos)
      << "the unwrapped netlist fits gnucap: the test proves nothing";

  GnucapRun run = runGnucap(dir.path(), "wrapped.cir");
  ASSERT_EQ(run.log.find("need"), std::string::npos) << run.log.substr(0, 3000);
  ASSERT_GT(run.times.size(), 12000u) << run.log.substr(0, 3000);
  // At each print 1 us before an edge of pin 0 (9 us, 12 time constants,
  // after the one before) its load node has settled at 0.75 of its level;
  // the vector pin and the power sense hold their levels too.
  int checked = 0;
  for (std::size_t i = 0; i < run.times.size(); ++i) {
    const long us = std::lround(run.times[i] * 1e6);
    if (std::fabs(run.times[i] * 1e6 - static_cast<double>(us)) > 1e-3) continue;
    if (us % 10 != 4 || us > 12000) continue;
    const long k = us / 10;  // edges of pin 0 so far
    const double pin0 = k % 2 ? 3.2 : 0.0;
    const long step = k / 100;  // steps of pin 5 and the state so far
    const double pin5 = step == 0 ? 0.0 : (step % 2 ? 3 : 2) * 3.2;
    const double power[] = {0.01, 0.05, 0.22, 1.0};
    const double state = step == 0 ? 0.01 : power[step % 4];
    SCOPED_TRACE("at " + std::to_string(us) + " us");
    EXPECT_NEAR(run.values[i][0], 0.75 * pin0, 0.01);
    EXPECT_NEAR(run.values[i][1], 0.75 * pin5, 0.01);
    EXPECT_NEAR(run.values[i][2], state, 0.001);
    ++checked;
  }
  EXPECT_EQ(checked, 1200);
}

}  // namespace
}  // namespace tracedrive::testing
