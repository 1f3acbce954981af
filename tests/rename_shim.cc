// SPDX-License-Identifier: MIT
// A test's stand-in for renameat(2), preloaded into a run (LD_PRELOAD): it
// renames as the C library does, then, at the renameat the environment
// names, hits the run at that very moment.
//
//   TRACEDRIVE_SHIM_AT=N       the Nth renameat of the run (from 1)
//   TRACEDRIVE_SHIM_SIGNAL=S   another process sends signal number S and
//                              the shim waits until it was sent, or
//   TRACEDRIVE_SHIM_SIGNAL=fault  the run faults there on its own (a store
//                              through a null pointer)
#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

using Renameat = int (*)(int, const char*, int, const char*);

void hitTheRun() {
  const char* signal = std::getenv("TRACEDRIVE_SHIM_SIGNAL");
  if (!signal) return;
  if (std::strcmp(signal, "fault") == 0) {
    *static_cast<volatile int*>(nullptr) = 1;
    return;
  }
  const pid_t run = getpid();
  const pid_t sender = fork();
  if (sender == 0) {
    kill(run, std::atoi(signal));
    _exit(0);
  }
  if (sender > 0) {
    int status = 0;
    while (waitpid(sender, &status, 0) < 0) {
    }
  }
}

}  // namespace

extern "C" int renameat(int fromFolder, const char* from, int toFolder, const char* to) {
  static const auto real = reinterpret_cast<Renameat>(dlsym(RTLD_NEXT, "renameat"));
  static int calls = 0;
  const int result = real(fromFolder, from, toFolder, to);
  const char* at = std::getenv("TRACEDRIVE_SHIM_AT");
  if (at && ++calls == std::atoi(at)) hitTheRun();
  return result;
}
