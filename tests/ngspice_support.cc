/*
 * Runs ngspice on a test-bench netlist. The netlist ends in ".END" and has no
 * output statements, so its last line is replaced by one ".measure tran"
 * statement per probe and a control block that runs the analysis and quits.
 * The measurements come back on standard output as "m<i> = <value>".
 */
#include "tests/ngspice_support.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "tests/test_support.h"

namespace tracedrive::testing {

namespace {

std::string number(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.12g", v);
  return text;
}

}  // namespace

SpiceRun simulateAt(const std::string& testBenchNetlist, const std::vector<Probe>& probes,
                    double stopTime) {
  SpiceRun run;
  std::string netlist = testBenchNetlist;
  std::size_t endPos = netlist.rfind(".END\n");
  if (endPos == std::string::npos || endPos + 5 != netlist.size()) {
    run.log = "netlist does not end in .END";
    return run;
  }
  netlist.erase(endPos);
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
  for (const char* bad : {"Panic", "aborted", "non-increasing", "Error", "error:"}) {
    if (run.log.find(bad) != std::string::npos) return run;
  }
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

}  // namespace tracedrive::testing
