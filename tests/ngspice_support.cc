// SPDX-License-Identifier: MIT
/*
 * Runs ngspice on a test-bench netlist. The netlist ends in ".END" and has no
 * output statements, so its last line is replaced by one ".measure tran"
 * statement per probe and a control block that runs the analysis and quits.
 * The measurements come back on standard output as "m<i> = <value>".
 * Or it runs a netlist as it is with "-r out.raw" and reads the binary raw
 * file: every accepted time point at full precision.
 */
#include "tests/ngspice_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "check/raw_reader.h"
#include "io/byte_source.h"
#include "tests/test_support.h"

namespace tracedrive::testing {

namespace {

std::string number(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.12g", v);
  return text;
}

// Drops the final ".END" line of a test bench so that lines can follow;
// false when the netlist does not end with it.
bool dropEnd(std::string& netlist) {
  std::size_t endPos = netlist.rfind(".END\n");
  if (endPos == std::string::npos || endPos + 5 != netlist.size()) return false;
  netlist.erase(endPos);
  return true;
}

// True when ngspice's output tells of a failure, whatever its exit status
// (it exits 0 after many of them, a data file it cannot open among them).
bool failedRun(const std::string& log) {
  for (const char* bad :
       {"Panic", "aborted", "non-increasing", "Error", "error:", "ERROR", "cannot open"}) {
    if (log.find(bad) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

SpiceRun simulateAt(const std::string& testBenchNetlist, const std::vector<Probe>& probes,
                    double stopTime) {
  SpiceRun run;
  std::string netlist = testBenchNetlist;
  if (!dropEnd(netlist)) {
    run.log = "netlist does not end in .END";
    return run;
  }
  if (stopTime > 0) {
    std::size_t tran = netlist.find(".TRAN 1US 1S\n");
    if (tran != std::string::npos) {
      netlist.replace(tran, 13, ".TRAN " + number(stopTime / 2000) + " " + number(stopTime) + "\n");
    }
  }
  for (std::size_t i = 0; i < probes.size(); ++i) {
    netlist += ".measure tran m" + std::to_string(i) + " FIND v(" + probes[i].node +
               ") AT=" + number(probes[i].time) + "\n";
  }
  netlist += ".control\nrun\nquit\n.endc\n.END\n";

  TempDir dir;
  writeFile(dir / "bench.cir", netlist);
  CommandResult result = runCommand({"ngspice", "-b", "bench.cir"}, dir.path(), true);
  run.log = result.output;
  if (failedRun(run.log)) return run;
  run.values.assign(probes.size(), 0.0);
  std::vector<bool> seen(probes.size(), false);
  std::istringstream lines(run.log);
  std::string line;
  while (std::getline(lines, line)) {
    unsigned index = 0;
    double value = 0;
    char eq = 0;
    std::istringstream fields(line);
    if (line.size() < 2 || line[0] != 'm') continue;
    fields.ignore(1);
    if (fields >> index >> eq >> value && eq == '=' && index < probes.size()) {
      run.values[index] = value;
      seen[index] = true;
    }
  }
  run.ok = true;
  for (bool s : seen) run.ok = run.ok && s;
  return run;
}

Waveforms simulateWaveforms(const std::string& testBenchNetlist,
                            const std::vector<std::string>& nodes, const std::string& runDir) {
  Waveforms run;
  std::string netlist = testBenchNetlist;
  if (!dropEnd(netlist)) {
    run.log = "netlist does not end in .END";
    return run;
  }
  netlist += ".control\nrun\nset wr_singlescale\nset numdgt=15\nwrdata waves.txt";
  for (const std::string& node : nodes) netlist += " v(" + node + ")";
  netlist += "\nquit\n.endc\n.END\n";
  const std::filesystem::path dir(runDir);
  std::filesystem::remove(dir / "waves.txt");
  writeFile(dir / "run.cir", netlist);
  CommandResult result = runCommand({"ngspice", "-b", "run.cir"}, dir, true);
  run.log = result.output;
  if (failedRun(run.log)) return run;
  std::istringstream lines(readFile(dir / "waves.txt"));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    double t = 0;
    if (!(fields >> t)) continue;
    std::vector<double> row;
    for (double v; fields >> v;) row.push_back(v);
    if (row.size() != nodes.size()) return run;
    run.times.push_back(t);
    run.values.push_back(std::move(row));
  }
  run.ok = !run.times.empty();
  return run;
}

Waveforms simulateRaw(const std::filesystem::path& netlist, const std::vector<std::string>& nodes) {
  Waveforms run;
  const std::filesystem::path dir = netlist.parent_path();
  std::filesystem::remove(dir / "out.raw");
  CommandResult result =
      runCommand({"ngspice", "-b", "-r", "out.raw", netlist.filename().string()}, dir, true);
  run.log = result.output;
  if (failedRun(run.log)) return run;
  InputFile file;
  if (!file.open((dir / "out.raw").string())) {
    run.log += "\n(no raw file)";
    return run;
  }
  FdSource source(file.fd());
  RawReader reader(source);
  ResultRequest request;
  for (const std::string& node : nodes) request.vectors.push_back("v(" + node + ")");
  if (!reader.open(request)) {
    run.log += "\n(raw file: " + reader.error() + ")";
    return run;
  }
  while (reader.next() == ReadStatus::kRow) {
    run.times.push_back(reader.row()[0]);
    run.values.emplace_back(reader.row().begin() + 1, reader.row().end());
  }
  if (!reader.error().empty()) {
    run.log += "\n(raw file: " + reader.error() + ")";
    return run;
  }
  run.ok = !run.times.empty();
  return run;
}

std::vector<double> valuesAt(const Waveforms& run, double t) {
  auto it = std::lower_bound(run.times.begin(), run.times.end(), t);
  std::size_t i = static_cast<std::size_t>(it - run.times.begin());
  if (i < run.times.size() && run.times[i] == t) return run.values[i];
  if (i == 0) return run.values.front();
  if (i == run.times.size()) return run.values.back();
  const double w = (t - run.times[i - 1]) / (run.times[i] - run.times[i - 1]);
  std::vector<double> out(run.values[i].size());
  for (std::size_t n = 0; n < out.size(); ++n) {
    out[n] = run.values[i - 1][n] + w * (run.values[i][n] - run.values[i - 1][n]);
  }
  return out;
}

}  // namespace tracedrive::testing
