// SPDX-License-Identifier: MIT
// tracedrive: converts a VCD trace into a SPICE driver netlist.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string_view>
#include <vector>

#include "app/run.h"
#include "io/signal_cleanup.h"
#include "io/text_sink.h"

namespace {

// A standard stream closed at start would hand its number to the first file
// the run opens, and the console text would land in that file: each closed
// one is opened on /dev/null instead, before anything else is opened.
void openClosedStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      int opened = open("/dev/null", O_RDWR);
      // The lowest free number is `fd`; anything else means none could be opened.
      if (opened != fd && opened >= 0) close(opened);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  openClosedStandardStreams();
  tracedrive::removeTemporariesOnSignals();
  std::vector<std::string_view> args(argv + 1, argv + argc);
  tracedrive::FileSink console(stdout);
  tracedrive::FileSink errors(stderr, 4096);
  int status = tracedrive::runConversion(args, console, errors);
  errors.flush();
  // A report that could not be written is a failure (a conversion checks
  // before its files replace anything); with standard output gone there is
  // nowhere to say so.
  if (!console.flush() && status == tracedrive::kExitOk) status = tracedrive::kExitFailed;
  return status;
}
