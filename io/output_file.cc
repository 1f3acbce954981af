// SPDX-License-Identifier: MIT
/*
 * Output files of a run, written so that a file appears whole or not at all.
 *
 * A regular file is written to a temporary file beside it, which is flushed
 * to the disk, closed and then renamed over it: a reader of the path sees the
 * old file or the new one, never a part, and two runs writing one path leave
 * one of the two whole. Every temporary that is not committed yet is listed
 * where a signal handler can reach it, so that an interrupted run removes it
 * before the signal ends the process. The list is only changed with those
 * signals blocked, so the handler never sees it half-changed.
 */
#include "io/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <vector>

namespace tracedrive {

// Writes the sink's bytes to a descriptor, checking every write.
class OutputFile::Sink final : public TextSink {
 public:
  explicit Sink(int fd) : TextSink(1 << 20), fd_(fd) {}

 protected:
  bool deliver(const char* data, std::size_t n) override {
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
};

// One temporary file in the list that the signal handler removes.
struct OutputFile::Pending {
  const char* path = nullptr;
  Pending* prev = nullptr;
  Pending* next = nullptr;
};

namespace {

constexpr int kCleanupSignals[] = {SIGHUP, SIGINT, SIGPIPE, SIGTERM, SIGABRT};

// The temporaries not committed yet; read by the signal handler.
OutputFile::Pending* pendingHead = nullptr;

sigset_t cleanupSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kCleanupSignals) sigaddset(&set, sig);
  return set;
}

// Holds the cleanup signals back for its lifetime.
class SignalBlock {
 public:
  SignalBlock() {
    sigset_t set = cleanupSignals();
    sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~SignalBlock() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
  SignalBlock(const SignalBlock&) = delete;
  SignalBlock& operator=(const SignalBlock&) = delete;

 private:
  sigset_t old_;
};

void list(OutputFile::Pending* entry) {
  entry->prev = nullptr;
  entry->next = pendingHead;
  if (pendingHead) pendingHead->prev = entry;
  pendingHead = entry;
}

void unlist(OutputFile::Pending* entry) {
  if (entry->prev) entry->prev->next = entry->next;
  if (entry->next) entry->next->prev = entry->prev;
  if (pendingHead == entry) pendingHead = entry->next;
  entry->prev = entry->next = nullptr;
}

void removeTemporaries(int sig) {
  for (OutputFile::Pending* p = pendingHead; p; p = p->next) ::unlink(p->path);
  // The signal is blocked while its handler runs: raised again with its
  // default action, it ends the process as soon as the handler returns.
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
  raise(sig);
}

// The file that `path` names once every symbolic link at its end is
// followed; the file itself may not exist. Empty for a loop of links.
std::string followLinks(std::string path) {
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

// A fresh name for a temporary beside `base` in `folder` ("" or ending in
// '/'): hidden, named after the file and the tool, unique per process.
std::string temporaryName(const std::string& folder, const std::string& base) {
  static unsigned long long counter = 0;
  struct timespec now = {};
  clock_gettime(CLOCK_REALTIME, &now);
  unsigned long long mix = (static_cast<unsigned long long>(now.tv_nsec) << 20) ^
                           static_cast<unsigned long long>(now.tv_sec) ^ (++counter << 44);
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, ".tracedrive-%ld-%llx", static_cast<long>(::getpid()),
                mix * 0x9E3779B97F4A7C15ull >> 24);
  // Room for the suffix within the 255 bytes a name may have.
  return folder + "." + base.substr(0, 180) + suffix;
}

}  // namespace

OutputFile::OutputFile() = default;

OutputFile::~OutputFile() { discard(); }

TextSink& OutputFile::sink() { return *sink_; }

bool OutputFile::open(const std::string& path) {
  discard();
  if (path.empty()) return false;
  struct stat st;
  bool exists = ::stat(path.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return false;
  if (exists && !S_ISREG(st.st_mode)) {
    // A device, a FIFO or a terminal takes the bytes as they come.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd_ < 0) return false;
    target_ = path;
    sink_ = std::make_unique<Sink>(fd_);
    return true;
  }

  // A file that could not be written in place is not replaced either.
  if (exists && ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return false;
  std::string target = followLinks(path);
  std::size_t slash = target.rfind('/');
  std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  std::string base = target.substr(slash == std::string::npos ? 0 : slash + 1);
  if (base.empty() || base == "." || base == "..") return false;

  pending_ = std::make_unique<Pending>();
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    temp_ = temporaryName(folder, base);
    int error = 0;
    {
      // Listed before it exists, so that no signal can leave it behind.
      SignalBlock block;
      pending_->path = temp_.c_str();
      list(pending_.get());
      // 0666 less the umask: the mode a new file gets.
      fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
      error = errno;
      if (fd_ < 0) unlist(pending_.get());
    }
    if (fd_ < 0 && error != EEXIST) break;
  }
  if (fd_ < 0) {
    pending_.reset();
    temp_.clear();
    return false;
  }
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
  target_ = target;
  sink_ = std::make_unique<Sink>(fd_);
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

bool OutputFile::commit() {
  if (!finish()) {
    discard();
    return false;
  }
  if (!temp_.empty()) {
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
      discard();
      return false;
    }
    SignalBlock block;
    unlist(pending_.get());
  }
  pending_.reset();
  temp_.clear();
  return true;
}

void OutputFile::discard() {
  sink_.reset();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (pending_) {
    ::unlink(temp_.c_str());
    SignalBlock block;
    unlist(pending_.get());
  }
  pending_.reset();
  temp_.clear();
  target_.clear();
  finished_ = false;
  written_ = false;
}

void removeTemporariesOnSignals() {
  for (int sig : kCleanupSignals) {
    struct sigaction old = {};
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction action = {};
    action.sa_handler = removeTemporaries;
    action.sa_mask = cleanupSignals();
    sigaction(sig, &action, nullptr);
  }
}

}  // namespace tracedrive
