#pragma once

// Running a test-bench netlist in ngspice and reading node voltages back.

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

}  // namespace tracedrive::testing
