// SPDX-License-Identifier: MIT
#pragma once

// Running a test-bench netlist in ngspice and reading node voltages back.

#include <filesystem>
#include <string>
#include <vector>

namespace tracedrive::testing {

/// A node voltage to read: v(node) at `time` seconds.
struct Probe {
  std::string node;  ///< e.g. "xatsmega.105", "6", "99"
  double time;
};

/// What one ngspice run gave.
struct SpiceRun {
  bool ok = false;             ///< ngspice ran, printed every probe and no error
  std::string log;             ///< everything ngspice printed
  std::vector<double> values;  ///< one value per probe, in order
};

/// Simulates `testBenchNetlist` (a netlist written with the test bench) in
/// batch mode and measures every probe. With `stopTime` above 0 the
/// transient analysis ends there instead of at one second. A log that holds
/// "Panic", "aborted", "non-increasing" or "Error" makes the run not ok, and
/// so does a probe that was not measured; ngspice's exit status is not trusted.
SpiceRun simulateAt(const std::string& testBenchNetlist, const std::vector<Probe>& probes,
                    double stopTime = 0.0);

/// Every time point of one ngspice run and the nodes' voltages there.
struct Waveforms {
  bool ok = false;                          ///< ngspice ran and wrote the data, no error
  std::string log;                          ///< everything ngspice printed
  std::vector<double> times;                ///< the analysis' time points
  std::vector<std::vector<double>> values;  ///< per time point, one voltage per node
};

/// Simulates `testBenchNetlist` (ending in ".END", with its own analysis)
/// in batch mode from `runDir`, where it is written as run.cir, and reads back
/// v(node) of every node at every time point (15 significant digits).
Waveforms simulateWaveforms(const std::string& testBenchNetlist,
                            const std::vector<std::string>& nodes, const std::string& runDir);

/// Runs `ngspice -b -r out.raw` on the netlist at `netlist` (with its own
/// analysis and no control block) in the netlist's folder, and reads the
/// binary raw file it writes: every accepted time point and v(node) of each
/// of `nodes` there, at full precision. Not ok when ngspice reports a
/// failure, the raw file cannot be read or a node is missing from it.
Waveforms simulateRaw(const std::filesystem::path& netlist, const std::vector<std::string>& nodes);

/// The voltages of `run` at time `t`, linear between its time points.
std::vector<double> valuesAt(const Waveforms& run, double t);

}  // namespace tracedrive::testing
