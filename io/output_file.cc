// SPDX-License-Identifier: MIT
/*
 * Output files of a run, written so that a file appears whole or not at all.
 *
 * A regular file is written to a temporary file beside it, which is flushed
 * to the disk, closed and then renamed over it: a reader of the path sees the
 * old file or the new one, never a part, and two runs writing one path leave
 * one of the two whole. Every temporary that is not committed yet is listed
 * where a signal handler can reach it, so that an interrupted run removes it
 * before the signal ends the process (io/signal_cleanup.h).
 */
#include "io/output_file.h"

#include "io/signal_cleanup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <vector>

namespace tracedrive {

// Writes the sink's bytes to a descriptor, checking every write, and
// hashes them when asked to.
class OutputFile::Sink final : public TextSink {
 public:
  Sink(int fd, std::uint64_t* hash) : TextSink(1 << 20), fd_(fd), hash_(hash) {}

 protected:
  bool deliver(const char* data, std::size_t n) override {
    if (hash_) {
      std::uint64_t h = *hash_;
      for (std::size_t i = 0; i < n; ++i) {
        h = (h ^ static_cast<unsigned char>(data[i])) * 0x100000001b3ull;
      }
      *hash_ = h;
    }
    while (n > 0) {
      ssize_t written = ::write(fd_, data, n);
      if (written < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      data += written;
      n -= static_cast<std::size_t>(written);
    }
    return true;
  }

 private:
  int fd_;
  std::uint64_t* hash_;
};

namespace {

constexpr std::uint64_t kHashStart = 0xcbf29ce484222325ull;

// A fresh name for a temporary beside `base`: hidden, named after the file
// and the tool, unique per process.
std::string temporaryName(const std::string& base) {
  static unsigned long long counter = 0;
  struct timespec now = {};
  clock_gettime(CLOCK_REALTIME, &now);
  unsigned long long mix = (static_cast<unsigned long long>(now.tv_nsec) << 20) ^
                           static_cast<unsigned long long>(now.tv_sec) ^ (++counter << 44);
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, ".tracedrive-%ld-%llx", static_cast<long>(::getpid()),
                mix * 0x9E3779B97F4A7C15ull >> 24);
  // Room for the suffix within the 255 bytes a name may have.
  std::string name(1, '.');
  name.append(base, 0, 180);
  name.append(suffix);
  return name;
}

// The absolute path of `folder` ("" or ending in '/'); empty when the
// working folder is unknown.
std::string absoluteFolder(const std::string& folder) {
  if (!folder.empty() && folder.front() == '/') return folder;
  std::vector<char> cwd(4096);
  while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
    if (errno != ERANGE) return {};
    cwd.resize(cwd.size() * 2);
  }
  return std::string(cwd.data()) + "/" + folder;
}

}  // namespace

OutputFile::OutputFile() = default;

OutputFile::~OutputFile() {
  discard();
  if (folder_ >= 0) ::close(folder_);
}

TextSink& OutputFile::sink() { return *sink_; }

bool OutputFile::open(const std::string& path, bool hashed) {
  discard();
  if (folder_ >= 0) ::close(folder_);
  folder_ = -1;
  hash_ = kHashStart;
  if (path.empty()) return false;
  struct stat st;
  bool exists = ::stat(path.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return false;
  if (exists && !S_ISREG(st.st_mode)) {
    // A device, a FIFO or a terminal takes the bytes as they come.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd_ < 0) return false;
    base_ = path;
    sink_ = std::make_unique<Sink>(fd_, hashed ? &hash_ : nullptr);
    return true;
  }

  // A file that could not be written in place is not replaced either.
  if (exists && ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return false;
  std::string target = linkTarget(path);
  if (!createTemporary(target, hashed)) return false;
  if (exists) {
    // The replacement keeps the owner where the run may set it, and the mode.
    if (::fchown(fd_, st.st_uid, st.st_gid) != 0) {
      // A file of another owner becomes the run's own, as any rewrite would.
    }
    if (::fchmod(fd_, st.st_mode & 07777) != 0) {
      discard();
      return false;
    }
  }
  return true;
}

bool OutputFile::openBeside(const std::string& path, bool hashed) {
  discard();
  if (folder_ >= 0) ::close(folder_);
  folder_ = -1;
  hash_ = kHashStart;
  return createTemporary(path, hashed);
}

bool OutputFile::createTemporary(const std::string& target, bool hashed) {
  std::size_t slash = target.rfind('/');
  std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  std::string base = target.substr(slash == std::string::npos ? 0 : slash + 1);
  if (base.empty() || base == "." || base == "..") return false;
  const char* folderName = folder.empty() ? "." : folder.c_str();
  folder_ = ::open(folderName, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder that may be searched but not listed still takes files.
  if (folder_ < 0) folder_ = ::open(folderName, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder_ < 0) return false;
  folderPath_ = absoluteFolder(folder);

  pending_ = std::make_unique<CleanupEntry>();
  pending_->folder = folder_;
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    std::string name = temporaryName(base);
    int error = 0;
    {
      // Listed before it exists, so that no signal can leave it behind.
      SignalHold hold;
      temp_.swap(name);
      pending_->name = temp_.c_str();
      listForCleanup(pending_.get());
      // 0666 less the umask: the mode a new file gets.
      fd_ = ::openat(folder_, temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                     0666);
      error = errno;
      if (fd_ < 0) unlistFromCleanup(pending_.get());
    }
    if (fd_ < 0 && error != EEXIST) break;
  }
  if (fd_ < 0) {
    pending_.reset();
    temp_.clear();
    return false;
  }
  base_ = base;
  sink_ = std::make_unique<Sink>(fd_, hashed ? &hash_ : nullptr);
  return true;
}

bool OutputFile::finish() {
  if (finished_) return written_;
  if (fd_ < 0) return false;
  bool written = sink_->flush();
  sink_.reset();
  if (!temp_.empty()) written = ::fsync(fd_) == 0 && written;
  written = ::close(fd_) == 0 && written;
  fd_ = -1;
  finished_ = true;
  written_ = written;
  return written;
}

bool OutputFile::folderStillThere() const {
  if (folderPath_.empty()) return true;
  struct stat now, opened;
  return ::stat(folderPath_.c_str(), &now) == 0 && ::fstat(folder_, &opened) == 0 &&
         now.st_dev == opened.st_dev && now.st_ino == opened.st_ino;
}

bool OutputFile::commit() {
  if (!finish()) {
    discard();
    return false;
  }
  if (!temp_.empty()) {
    // A folder moved away would take the file where its path no longer leads.
    if (!folderStillThere() || ::renameat(folder_, temp_.c_str(), folder_, base_.c_str()) != 0) {
      discard();
      return false;
    }
    unlistFromCleanup(pending_.get());
  }
  pending_.reset();
  temp_.clear();
  return true;
}

bool OutputFile::place(const std::string& name) {
  if (!finish() || temp_.empty()) {
    discard();
    return false;
  }
  struct stat st;
  const bool existed = ::fstatat(folder_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (!folderStillThere() || ::renameat(folder_, temp_.c_str(), folder_, name.c_str()) != 0) {
    discard();
    return false;
  }
  // A signal no longer removes it: until keep() or discard() the file is
  // a data file that no netlist names yet, which is what a run that is
  // stopped there leaves, and the next run in the folder removes.
  unlistFromCleanup(pending_.get());
  pending_.reset();
  temp_.clear();
  if (!existed) placed_ = name;
  return true;
}

void OutputFile::keep() {
  if (pending_) unlistFromCleanup(pending_.get());
  pending_.reset();
  temp_.clear();
  placed_.clear();
}

void OutputFile::discard() {
  sink_.reset();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (pending_) {
    ::unlinkat(folder_, temp_.c_str(), 0);
    unlistFromCleanup(pending_.get());
  }
  if (!placed_.empty()) ::unlinkat(folder_, placed_.c_str(), 0);
  placed_.clear();
  pending_.reset();
  temp_.clear();
  base_.clear();
  finished_ = false;
  written_ = false;
}

long temporaryOwner(std::string_view name) {
  constexpr std::string_view kMark = ".tracedrive-";
  const std::size_t mark = name.rfind(kMark);
  if (name.empty() || name.front() != '.' || mark == 0 || mark == std::string_view::npos) return 0;
  std::string_view rest = name.substr(mark + kMark.size());
  const std::size_t dash = rest.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash > 9 || dash + 1 == rest.size()) return 0;
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  const auto isHex = [&](char c) { return isDigit(c) || (c >= 'a' && c <= 'f'); };
  if (!std::all_of(rest.begin(), rest.begin() + static_cast<long>(dash), isDigit) ||
      !std::all_of(rest.begin() + static_cast<long>(dash) + 1, rest.end(), isHex)) {
    return 0;
  }
  long pid = 0;
  for (char c : rest.substr(0, dash)) pid = pid * 10 + (c - '0');
  return pid;
}

std::string linkTarget(std::string path) {
  std::vector<char> text(4096);
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    ssize_t n;
    while ((n = ::readlink(path.c_str(), text.data(), text.size())) ==
           static_cast<ssize_t>(text.size())) {
      text.resize(text.size() * 2);
    }
    if (n <= 0) return {};
    std::string link(text.data(), static_cast<std::size_t>(n));
    if (link.front() == '/') {
      path = link;
    } else {
      std::size_t slash = path.rfind('/');
      path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + link;
    }
  }
  return {};
}

}  // namespace tracedrive
