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
  console.flush();
  return status;
}
