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
  if (mustRun({"verilator", "--cc", "--exe", "--build", fst ? "--trace-fst" : "--trace", "-j",
               "4", "--Mdir", "obj",
               "-MAKEFLAGS", "OPT_FAST=-O0", "-MAKEFLAGS", "OPT_SLOW=-O0", "-MAKEFLAGS",
               "OPT_GLOBAL=-O0", "-o", "verilator_pins", "verilator_pins.v",
               "verilator_pins_main.cpp"},
              dir)
          .status == 0) {
    mustRun({"obj/verilator_pins"}, dir);
  }
}

void makeIcarusTrace(const fs::path& dir) {
  if (mustRun({"iverilog", "-o", "icarus_pins.vvp", simSource("icarus_pins.v").string()}, dir)
          .status == 0) {
    mustRun({"vvp", "-n", "icarus_pins.vvp"}, dir);
  }
}

}  // namespace tracedrive::testing
