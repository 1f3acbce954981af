// tracedrive: converts a VCD trace into a SPICE driver netlist.
#include <cstdio>
#include <string_view>
#include <vector>

#include "app/run.h"
#include "io/text_sink.h"

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  tracedrive::FileSink console(stdout);
  int status = tracedrive::runConversion(args, console);
  // A report that could not be written is a failure even when the netlist is
  // complete; with standard output gone there is nowhere to say so.
  if (!console.flush() && status == tracedrive::kExitOk) status = tracedrive::kExitFailed;
  return status;
}
