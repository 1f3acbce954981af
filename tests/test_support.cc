/*
 * Test helpers: running commands with fork/exec and capturing their output,
 * temporary folders, and finding external tools.
 */
#include "tests/test_support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

namespace tracedrive::testing {

std::filesystem::path binaryPath() { return TRACEDRIVE_BIN; }
std::filesystem::path sourceDir() { return TRACEDRIVE_SOURCE_DIR; }

CommandResult runCommand(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                         bool mergeStderr) {
  CommandResult result;
  int pipeFds[2];
  if (argv.empty() || pipe(pipeFds) != 0) return result;
  pid_t pid = fork();
  if (pid < 0) {
    close(pipeFds[0]);
    close(pipeFds[1]);
    return result;
  }
  if (pid == 0) {
    int devNull = open("/dev/null", O_RDONLY);
    if (devNull >= 0) dup2(devNull, 0);
    dup2(pipeFds[1], 1);
    if (mergeStderr) dup2(pipeFds[1], 2);
    close(pipeFds[0]);
    close(pipeFds[1]);
    if (chdir(cwd.c_str()) != 0) _exit(127);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(pipeFds[1]);
  char buffer[65536];
  for (;;) {
    ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    result.output.append(buffer, static_cast<std::size_t>(n));
  }
  close(pipeFds[0]);
  int status = 0;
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

TempDir::TempDir() {
  std::random_device seed;
  std::filesystem::path base = std::filesystem::temp_directory_path();
  for (;;) {
    path_ = base / ("tracedrive-test-" + std::to_string(seed()));
    if (std::filesystem::create_directory(path_)) break;
  }
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::ptrdiff_t PieceSource::read(char* out, std::size_t n) {
  std::size_t count = std::min({n, step_, data_.size()});
  if (count > 0) std::memcpy(out, data_.data(), count);
  data_.remove_prefix(count);
  step_ = step_ * 5 % 23 + 1;
  return static_cast<std::ptrdiff_t>(count);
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

}  // namespace tracedrive::testing
