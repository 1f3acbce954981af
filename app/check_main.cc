// SPDX-License-Identifier: MIT
// tracedrive-check: says whether a simulation's nodes followed a VCD trace.
#include <cstdio>
#include <string_view>
#include <vector>

#include "app/check_run.h"
#include "app/trace_setup.h"
#include "io/signal_cleanup.h"
#include "io/text_sink.h"

int main(int argc, char** argv) {
  tracedrive::removeTemporariesOnSignals();
  std::vector<std::string_view> args(argv + 1, argv + argc);
  tracedrive::FileSink console(stdout);
  int status = tracedrive::runCheck(args, console);
  // A report that could not be written is trouble: nobody was told the verdict.
  if (!console.flush() && status != tracedrive::kExitUsage) status = tracedrive::kExitUsage;
  return status;
}
