// SPDX-License-Identifier: MIT
/*
 * Test helpers: running commands with fork/exec and capturing their output,
 * temporary folders, and finding external tools.
 */
#include "tests/test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace tracedrive::testing {

// Starts external commands and gathers what they print, and supplies the files, environment
// settings and number parsing that go with such runs. A run of the tracedrive binary goes through
// the same fork, exec and pipe-draining path as any other command, and its texts and status come
// back together in one CommandResult. Commands inherit this process's environment, so a change to
// it must come before the run it is meant for. Gnucap's printed log is turned into numbers
// separately, from text already captured.
std::filesystem::path binaryPath() { return TRACEDRIVE_BIN; }
std::filesystem::path sourceDir() { return TRACEDRIVE_SOURCE_DIR; }

CommandResult runCommand(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                         bool mergeStderr) {
  CommandResult result;
  int outFds[2];
  int errFds[2];
  // An empty argv gives the same result as a failed pipe or fork: status -1 and no text.
  if (argv.empty() || pipe(outFds) != 0) return result;
  if (pipe(errFds) != 0) {
    close(outFds[0]);
    close(outFds[1]);
    return result;
  }
  pid_t pid = fork();
  if (pid < 0) {
    for (int fd : {outFds[0], outFds[1], errFds[0], errFds[1]}) close(fd);
    return result;
  }
  if (pid == 0) {
    int devNull = open("/dev/null", O_RDONLY);
    if (devNull >= 0) dup2(devNull, 0);
    dup2(outFds[1], 1);
    // When merged, both streams share one pipe. The error pipe then loses its last writer, so the
    // parent reads its end at once and `errors` stays empty.
    dup2(mergeStderr ? outFds[1] : errFds[1], 2);
    for (int fd : {outFds[0], outFds[1], errFds[0], errFds[1]}) close(fd);
    // A bad folder and a failed exec both end as status 127. _exit leaves the stdio buffers copied
    // from the parent unflushed.
    if (chdir(cwd.c_str()) != 0) _exit(127);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  // While the parent held a write end, read would never report end of file and the loop below
  // would not finish.
  close(outFds[1]);
  close(errFds[1]);
  // Both pipes are drained together, so that a command filling one of them
  // never waits on the other.
  pollfd fds[2] = {{outFds[0], POLLIN, 0}, {errFds[0], POLLIN, 0}};
  std::string* into[2] = {&result.output, &result.errors};
  char buffer[65536];
  int openPipes = 2;
  while (openPipes > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int k = 0; k < 2; ++k) {
      // Testing for any event, not just POLLIN, also catches a hang-up, whose read returns 0 and
      // closes the pipe.
      if (fds[k].fd < 0 || fds[k].revents == 0) continue;
      ssize_t n = read(fds[k].fd, buffer, sizeof buffer);
      if (n > 0) {
        into[k]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[k].fd);
        // poll ignores negative descriptors, so the other pipe can go on alone.
        fds[k].fd = -1;
        --openPipes;
      }
    }
  }
  for (const pollfd& p : fds) {
    if (p.fd >= 0) close(p.fd);
  }
  int status = 0;
  // Waiting comes after draining, since a command blocked on a full pipe would never exit.
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

CommandResult runTracedrive(const std::vector<std::string>& args,
                            const std::filesystem::path& cwd) {
  std::vector<std::string> argv{binaryPath().string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return runCommand(argv, cwd);
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::vector<std::string> renameShimEnvironment() {
  const std::filesystem::path shim = TRACEDRIVE_RENAME_SHIM;
  return {"LD_PRELOAD=" + shim.filename().string(),
          "LD_LIBRARY_PATH=" + shim.parent_path().string()};
}

void leaveSentFaultsToRuns() {
  const char* given = std::getenv("ASAN_OPTIONS");
  std::string options = given != nullptr ? given : "";
  if (!options.empty()) options += ':';
  // Appended last because the sanitizer lets later settings override earlier ones; the caller's
  // other options stay in force.
  options += "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0";
  setenv("ASAN_OPTIONS", options.c_str(), 1);
}

TempDir::TempDir() {
  std::random_device seed;
  std::filesystem::path base = std::filesystem::temp_directory_path();
  for (;;) {
    path_ = base / ("tracedrive-test-" + std::to_string(seed()));
    // False means the name already exists, so another number is drawn; other failures throw.
    if (std::filesystem::create_directory(path_)) break;
  }
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

bool haveTool(const std::string& tool) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::stringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (dir.empty()) continue;
    if (access((std::filesystem::path(dir) / tool).c_str(), X_OK) == 0) return true;
  }
  return false;
}

bool inCi() {
  const char* ci = std::getenv("CI");
  if (!ci || !*ci) return false;
  std::string value(ci);
  return value != "0" && value != "false";
}

double gnucapNumber(const std::string& text) {
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  // strtod stops at the scale letter: "12.5m" gives 12.5 and 'm', so 0.0125. A plain number stops
  // at the terminator and is returned unscaled.
  switch (*end) {
    case 'f':
      return v * 1e-15;
    case 'p':
      return v * 1e-12;
    case 'n':
      return v * 1e-9;
    case 'u':
      return v * 1e-6;
    case 'm':
      return v * 1e-3;
    case 'K':
      return v * 1e3;
    default:
      return v;
  }
}

GnucapTable gnucapTable(const std::string& log) {
  GnucapTable table;
  std::istringstream lines(log);
  bool inTable = false;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    if (line.rfind("#Time", 0) == 0) {
      std::string head;
      // Takes the "#Time" word itself, so that heads lines up with the values of a row.
      fields >> head;
      while (fields >> head) table.heads.push_back(head);
      inTable = true;
      continue;
    }
    if (!inTable) continue;
    std::string time;
    if (!(fields >> time)) continue;
    std::vector<double> row;
    for (std::string v; fields >> v;) row.push_back(gnucapNumber(v));
    // times and values grow together, so one index serves both: "1.u 2.4 12.5m" adds time 1e-6 and
    // the row 2.4, 0.0125.
    table.times.push_back(gnucapNumber(time));
    table.values.push_back(std::move(row));
  }
  return table;
}

}  // namespace tracedrive::testing
