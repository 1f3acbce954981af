// SPDX-License-Identifier: MIT
#include "tests/sim_traces.h"

#include <gtest/gtest.h>

namespace tracedrive::testing {

namespace fs = std::filesystem;

CommandResult mustRun(const std::vector<std::string>& argv, const fs::path& cwd) {
  CommandResult result = runCommand(argv, cwd, true);
  EXPECT_EQ(result.status, 0) << argv[0] << " failed:\n" << result.output;
  return result;
}

fs::path simSource(const std::string& name) { return sourceDir() / "tests" / "sim" / name; }

void makeSystemCTrace(const fs::path& dir, const std::string& mode) {
  if (mustRun({"g++", "-std=c++17", "-O0", "-o", "systemc_pins",
               simSource("systemc_pins.cpp").string(), "-lsystemc"},
              dir)
          .status == 0) {
    mustRun({"./systemc_pins", mode}, dir);
  }
}

void makeVerilatorTrace(const fs::path& dir, bool fst) {
  // Verilator's makefile names the sources as given, and make cannot take a
  // name with a space: the sources are copied beside the build, so the
  // checkout's path never reaches it.
  for (const char* name : {"verilator_pins.v", "verilator_pins_main.cpp"}) {
    fs::copy_file(simSource(name), dir / name, fs::copy_options::overwrite_existing);
  }
  // Unoptimised and in four jobs, the build takes a few seconds.
  if (mustRun({"verilator", "--cc", "--exe", "--build", fst ? "--trace-fst" : "--trace", "-j", "4",
               "--Mdir", "obj", "-MAKEFLAGS", "OPT_FAST=-O0", "-MAKEFLAGS", "OPT_SLOW=-O0",
               "-MAKEFLAGS", "OPT_GLOBAL=-O0", "-o", "verilator_pins", "verilator_pins.v",
               "verilator_pins_main.cpp"},
              dir)
          .status == 0) {
    mustRun({"obj/verilator_pins"}, dir);
  }
}

void makeIcarusTrace(const fs::path& dir, bool fst) {
  if (mustRun({"iverilog", "-o", "icarus_pins.vvp", simSource("icarus_pins.v").string()}, dir)
          .status == 0) {
    mustRun(fst ? std::vector<std::string>{"vvp", "-n", "icarus_pins.vvp", "-fst"}
                : std::vector<std::string>{"vvp", "-n", "icarus_pins.vvp"},
            dir);
  }
}

void makeGhdlTrace(const fs::path& dir, bool fst) {
  // GHDL keeps its work library in the folder it runs in, so the source is
  // given by its full path and nothing of the checkout's path matters.
  if (mustRun({"ghdl", "-a", "--std=08", simSource("ghdl_weak.vhd").string()}, dir).status == 0 &&
      mustRun({"ghdl", "-e", "--std=08", "ghdl_weak"}, dir).status == 0) {
    mustRun({"ghdl", "-r", "--std=08", "ghdl_weak",
             fst ? "--fst=ghdl_weak.fst" : "--vcd=ghdl_weak.vcd", "--stop-time=50ns"},
            dir);
  }
}

void makeIcarusLetGoTrace(const fs::path& dir, bool fst) {
  if (mustRun({"iverilog", "-o", "icarus_letgo.vvp", simSource("icarus_letgo.v").string()}, dir)
          .status == 0) {
    mustRun(fst ? std::vector<std::string>{"vvp", "-n", "icarus_letgo.vvp", "-fst"}
                : std::vector<std::string>{"vvp", "-n", "icarus_letgo.vvp"},
            dir);
  }
}

void makeGhdlLetGoTrace(const fs::path& dir, bool fst) {
  if (mustRun({"ghdl", "-a", "--std=08", simSource("ghdl_letgo.vhd").string()}, dir).status == 0 &&
      mustRun({"ghdl", "-e", "--std=08", "ghdl_letgo"}, dir).status == 0) {
    mustRun({"ghdl", "-r", "--std=08", "ghdl_letgo", "--stop-time=140us",
             fst ? "--fst=ghdl_letgo.fst" : "--vcd=ghdl_letgo.vcd"},
            dir);
  }
}

void makeSystemCLetGoTrace(const fs::path& dir) {
  if (mustRun({"g++", "-std=c++17", "-O0", "-o", "systemc_letgo",
               simSource("systemc_letgo.cpp").string(), "-lsystemc"},
              dir)
          .status == 0) {
    mustRun({"./systemc_letgo"}, dir);
  }
}

}  // namespace tracedrive::testing
