// SPDX-License-Identifier: MIT
#pragma once

// The traces of the small designs in tests/sim, made by the real simulators,
// shared by every test that needs one. Each function builds and runs its
// design in `dir` and adds a test failure naming the step that failed; the
// caller checks for the tool first (TRACEDRIVE_REQUIRE_TOOL) and for
// HasFailure() after.

#include <filesystem>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace tracedrive::testing {

/// Runs `argv` in `cwd`, adding a test failure with its output unless it exits 0.
CommandResult mustRun(const std::vector<std::string>& argv, const std::filesystem::path& cwd);

/// A file of tests/sim.
std::filesystem::path simSource(const std::string& name);

/// Builds tests/sim/systemc_pins.cpp and runs it with `mode` (its time unit);
/// the trace is dir/systemc_pins.vcd.
void makeSystemCTrace(const std::filesystem::path& dir, const std::string& mode);

/// Builds tests/sim/verilator_pins.v with Verilator and runs it; the trace
/// is dir/verilator_pins.vcd, or with `fst` dir/verilator_pins.fst.
void makeVerilatorTrace(const std::filesystem::path& dir, bool fst = false);

/// Compiles tests/sim/icarus_pins.v with Icarus Verilog and runs it; the
/// trace is dir/icarus_pins.vcd. With `fst` the simulator writes FST into
/// that same file, as `vvp -fst` does with the design's $dumpfile name.
void makeIcarusTrace(const std::filesystem::path& dir, bool fst = false);

/// Analyses, elaborates and runs tests/sim/ghdl_weak.vhd with GHDL; the
/// trace is dir/ghdl_weak.vcd, or with `fst` dir/ghdl_weak.fst.
void makeGhdlTrace(const std::filesystem::path& dir, bool fst = false);

/// Compiles tests/sim/icarus_letgo.v with Icarus Verilog and runs it; the
/// trace is dir/icarus_letgo.vcd, with `fst` holding FST (see makeIcarusTrace()).
void makeIcarusLetGoTrace(const std::filesystem::path& dir, bool fst = false);

/// Analyses, elaborates and runs tests/sim/ghdl_letgo.vhd with GHDL; the
/// trace is dir/ghdl_letgo.vcd, or with `fst` dir/ghdl_letgo.fst.
void makeGhdlLetGoTrace(const std::filesystem::path& dir, bool fst = false);

/// Builds tests/sim/systemc_letgo.cpp and runs it; the trace is
/// dir/systemc_letgo.vcd.
void makeSystemCLetGoTrace(const std::filesystem::path& dir);

}  // namespace tracedrive::testing
