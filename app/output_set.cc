// SPDX-License-Identifier: MIT
/*
 * The files of one run and the moment it takes effect.
 *
 *   open:    input, netlist temporary, data temporaries   (refusals first)
 *   write:   the netlist and the data files it names
 *   commit:  finish every file; lock the folder (a wait that any signal
 *            ends); hold the signals; data files -> their content names;
 *            netlist -> OUTPUT (the commit); tidy the folder; unlock
 *
 * A data file is named after its bytes, so it never replaces a file that
 * the netlist at OUTPUT still reads: until the netlist's rename every file
 * an existing netlist refers to is untouched, and after it the new netlist
 * and the files it names are all in place. The folder is locked (flock)
 * from reading the replaced netlist's names to tidying the folder, so two
 * runs committing at once each remove what the other left behind.
 *
 * Tidying removes the data files that the replaced netlist named, and the
 * data files named after OUTPUT that a run ended by SIGKILL left, unless a
 * netlist of the folder names them: every file of the folder whose first
 * line is the one tracedrive's netlists begin with is read for its
 * input_file="..." names (no index is kept beside them, so a netlist that
 * is copied, moved in or edited counts as it stands). It also removes the
 * temporaries of runs whose process is gone, which carry its id.
 */
#include "app/output_set.h"
#include "io/refusal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>

namespace tracedrive {

namespace {

constexpr std::string_view kKinds[] = {"pins", "power"};

// Gives `use` every input_file="..." name in the file open at `fd`; with
// `netlistsOnly` none unless the file begins as tracedrive's netlists do.
void forEachReferenceIn(int fd, bool netlistsOnly,
                        const std::function<void(std::string_view)>& use) {
  std::string text;
  std::vector<char> piece(1 << 16);
  bool checked = !netlistsOnly;
  for (ssize_t n; (n = ::read(fd, piece.data(), piece.size())) > 0;) {
    text.append(piece.data(), static_cast<std::size_t>(n));
    if (!checked) {
      if (text.size() < kNetlistFirstLine.size()) continue;
      if (!text.starts_with(kNetlistFirstLine)) return;
      checked = true;
    }
    std::size_t done = forEachReference(text, use);
    // A reference that never ends is no name.
    if (done == 0 && text.size() > piece.size()) done = 1;
    text.erase(0, done);
  }
  if (checked) forEachReference(text, use);
}

}  // namespace

// One data file: its kind, its file, and its name once its bytes are known.
struct OutputSet::Data {
  std::string_view kind;
  std::string temporaryPath;  ///< the folder and the name without the hash
  OutputFile file;
  bool named = false;  ///< the netlist asked for its name
  DataFileName name;
};

OutputSet::OutputSet(TextSink& console) : console_(console) {}

OutputSet::~OutputSet() {
  if (folder_ >= 0) ::close(folder_);
}

void OutputSet::refuse(const std::string& path, std::string_view why) {
  putCannot(console_, "open", path, why);
}

bool OutputSet::open(const Options& options) {
  inPath_ = options.inputPath;
  outPath_ = options.outputPath;
  events_ = options.driver.form == DriverForm::kXspice;
  place_.topLevel = options.driver.testBench;
  std::error_code ignored;
  place_.workingFolder = std::filesystem::current_path(ignored).string();
  struct stat st;
  if (inPath_ == "-" ? ::fstat(STDIN_FILENO, &st) == 0 : ::stat(inPath_.c_str(), &st) == 0) {
    inputId_ = {true, st.st_dev, st.st_ino};
  }
  if (::fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode)) {
    consoleId_ = {true, st.st_dev, st.st_ino};
  }
  // The input is refused or opened first, so a run with two bad paths
  // reports both; the data files only once both can be opened.
  const bool inOpen = openInput();
  const bool outOpen = openNetlist();
  return inOpen && outOpen && (!events_ || openDataFiles());
}

bool OutputSet::openInput() {
  // Reading the console's file would read the run's own report back.
  if (inputId_.is(consoleId_)) {
    refuse(inPath_, "it is the console output");
    return false;
  }
  // Checked by its name alone: a FIFO is not opened to learn it.
  if (events_ && inPath_ != "-" && namesDataFile(inPath_)) {
    refuse(inPath_, "it is also a data file of " + outPath_);
    return false;
  }
  // An input that will not be read is opened only to learn whether it can
  // be, without waiting for a writer when it is a FIFO.
  struct stat st;
  const bool outIsInput = outPath_ != "-" && ::stat(outPath_.c_str(), &st) == 0 &&
                          inputId_.is({true, st.st_dev, st.st_ino});
  if (!input_.open(inPath_, !outIsInput)) {
    putCannot(console_, "open", inPath_);
    return false;
  }
  return true;
}

bool OutputSet::openNetlist() {
  // Writing into the input would destroy the trace (or, for a FIFO, hold
  // the run's own writer on it so that its end never comes), and writing
  // into the console's file would mix both texts; the check needs no open
  // file, so it holds for an input that cannot be opened too.
  struct stat st;
  bool notRegular = false;
  if (outPath_ != "-" && ::stat(outPath_.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
    const FileId id{true, st.st_dev, st.st_ino};
    if (id.is(inputId_)) {
      refuse(outPath_, "it is the input file");
      return false;
    }
    if (id.is(consoleId_)) {
      refuse(outPath_, "it is the console output");
      return false;
    }
    notRegular = !S_ISREG(st.st_mode);
  }
  // A link at OUTPUT stays a link and the file it leads to is replaced:
  // when that is a data file, of this netlist or another, the netlist would
  // take the place of data that a netlist reads, and it is refused.
  // The link may lead nowhere yet, so the check goes by names; this run's
  // own data files are named after bytes not yet written.
  if (outPath_ != "-") {
    const std::string target = linkTarget(outPath_);
    if (!target.empty() && target != outPath_ &&
        isAnyDataFileName(std::filesystem::path(target).filename().string())) {
      std::error_code ignored;
      const std::filesystem::path full =
          std::filesystem::weakly_canonical(std::filesystem::absolute(target, ignored), ignored);
      refuse(outPath_, "it is also " + (full.empty() ? target : full.string()));
      return false;
    }
  }
  if (events_ && notRegular) {
    refuse(outPath_, "the event form writes its data files beside the netlist");
    return false;
  }
  // "-" is no file: standard output already carries the console.
  if (outPath_ == "-" || !netlist_.open(outPath_)) {
    putCannot(console_, "open", outPath_);
    return false;
  }
  if (!netlist_.direct()) {
    std::size_t slash = outPath_.rfind('/');
    std::string folder = slash == std::string::npos ? "." : outPath_.substr(0, slash + 1);
    folder_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  return true;
}

bool OutputSet::openDataFiles() {
  const DataFileName probe = nameDataFile(outPath_, kKinds[0], 0, place_);
  if (!probe.refusal.empty()) {
    refuse(outPath_, "the names of its data files cannot stand in a netlist");
    return false;
  }
  // Known now rather than after all the work: a name the folder cannot hold.
  const long longest = folder_ >= 0 ? ::fpathconf(folder_, _PC_NAME_MAX) : -1;
  if (longest > 0 && longestDataFileName(outPath_) > static_cast<std::size_t>(longest)) {
    refuse(outPath_, "the names of its data files would be longer than the " +
                         std::to_string(longest) + " bytes its folder allows");
    return false;
  }
  // The name the file would have without its hash names its temporary.
  const std::string stem = probe.name.substr(0, probe.name.find(".0000000000000000."));
  bool opened = true;
  for (std::string_view kind : kKinds) {
    auto data = std::make_unique<Data>();
    data->kind = kind;
    data->temporaryPath = probe.folder + stem + "." + std::string(kind) + ".dsrc";
    if (!data->file.openBeside(data->temporaryPath, true)) {
      putCannot(console_, "open", data->temporaryPath);
      opened = false;
      continue;
    }
    Data* file = data.get();
    dataFiles_.push_back({&file->file.sink(), {}, [this, file] {
                            // The hash covers every byte once the file is finished.
                            file->file.finish();
                            file->name = nameDataFile(outPath_, file->kind,
                                                      file->file.contentHash(), place_);
                            file->named = true;
                            return file->name.reference;
                          }});
    data_.push_back(std::move(data));
  }
  return opened;
}

void OutputSet::lockFolder() const {
  if (::flock(folder_, LOCK_EX | LOCK_NB) == 0) return;
  if (errno == EWOULDBLOCK) {
    const std::size_t slash = outPath_.rfind('/');
    const std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : outPath_.substr(0, slash));
    std::fprintf(stderr, "waiting for another run in %s\n", folder.c_str());
    std::fflush(stderr);
  }
  while (::flock(folder_, LOCK_EX) != 0 && errno == EINTR) {
  }
}

bool OutputSet::namesDataFile(const std::string& path) const {
  std::error_code ignored;
  const std::filesystem::path full = std::filesystem::weakly_canonical(path, ignored);
  if (full.empty() || !isDataFileName(outPath_, full.filename().string())) return false;
  std::size_t slash = outPath_.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : outPath_.substr(0, slash + 1);
  struct stat a, b;
  return ::stat(full.parent_path().c_str(), &a) == 0 && ::stat(folder.c_str(), &b) == 0 &&
         a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::vector<std::string> OutputSet::replacedDataFiles() const {
  std::vector<std::string> names;
  int fd = ::open(outPath_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return names;
  struct stat st, here;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fstat(folder_, &here) != 0) {
    ::close(fd);
    return names;
  }
  auto keep = [&](std::string_view reference) {
    std::size_t slash = reference.rfind('/');
    std::string name(reference.substr(slash == std::string_view::npos ? 0 : slash + 1));
    if (!isDataFileName(outPath_, name)) return;
    // A name alone is looked up beside the netlist; a path must lead to its folder.
    struct stat there;
    if (slash != std::string_view::npos &&
        (::stat(std::string(reference.substr(0, slash + 1)).c_str(), &there) != 0 ||
         there.st_dev != here.st_dev || there.st_ino != here.st_ino)) {
      return;
    }
    if (std::ranges::find(names, name) == names.end()) names.push_back(name);
  };
  forEachReferenceIn(fd, false, keep);
  ::close(fd);
  return names;
}

std::set<std::string> OutputSet::namedInFolder() const {
  std::set<std::string> named;
  const int listing = ::dup(folder_);
  DIR* folder = listing >= 0 ? ::fdopendir(listing) : nullptr;
  if (!folder) {
    if (listing >= 0) ::close(listing);
    return named;
  }
  ::rewinddir(folder);
  auto keep = [&](std::string_view reference) {
    const std::size_t slash = reference.rfind('/');
    named.emplace(reference.substr(slash == std::string_view::npos ? 0 : slash + 1));
  };
  while (const struct dirent* entry = ::readdir(folder)) {
    const std::string_view name = entry->d_name;
    struct stat st;
    // Temporaries and data files name nothing; a link is read through.
    if (name.front() == '.' || isAnyDataFileName(name) ||
        ::fstatat(folder_, entry->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) {
      continue;
    }
    const int fd = ::openat(folder_, entry->d_name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) continue;
    forEachReferenceIn(fd, true, keep);
    ::close(fd);
  }
  ::closedir(folder);
  return named;
}

void OutputSet::tidyFolder(const std::vector<std::string>& replaced) const {
  struct stat st;
  FileId netlist;
  if (::stat(outPath_.c_str(), &st) == 0) netlist = {true, st.st_dev, st.st_ino};
  // What may go: the data files the replaced netlist named, and data files
  // named after this output that a run stopped by SIGKILL left; never this
  // run's, nor the trace it read, whatever an old netlist said of it.
  std::vector<std::string> candidates;
  auto consider = [&](const std::string& name) {
    const bool ours = std::ranges::any_of(
        data_, [&](const std::unique_ptr<Data>& d) { return d->named && d->name.name == name; });
    if (ours || std::ranges::find(candidates, name) != candidates.end() ||
        ::fstatat(folder_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      return;
    }
    const FileId id{true, st.st_dev, st.st_ino};
    if (!id.is(inputId_) && !id.is(netlist)) candidates.push_back(name);
  };
  for (const std::string& name : replaced) consider(name);
  const int listing = ::dup(folder_);
  if (DIR* folder = listing >= 0 ? ::fdopendir(listing) : nullptr) {
    ::rewinddir(folder);
    while (const struct dirent* entry = ::readdir(folder)) {
      const std::string name = entry->d_name;
      // The temporary of a run whose process is gone (SIGKILL) goes.
      const long owner = temporaryOwner(name);
      if (owner > 0 && ::kill(static_cast<pid_t>(owner), 0) != 0 && errno == ESRCH) {
        ::unlinkat(folder_, name.c_str(), 0);
      } else if (isCurrentDataFileName(outPath_, name)) {
        consider(name);
      }
    }
    ::closedir(folder);
  } else if (listing >= 0) {
    ::close(listing);
  }
  if (candidates.empty()) return;
  // A file that another netlist of the folder names stays.
  const std::set<std::string> named = namedInFolder();
  for (const std::string& name : candidates) {
    if (!named.contains(name)) ::unlinkat(folder_, name.c_str(), 0);
  }
}

bool OutputSet::openOutputs(const Options& options, const OutputSet& reading) {
  inPath_ = reading.inPath_;
  outPath_ = options.outputPath;
  events_ = options.driver.form == DriverForm::kXspice;
  inputId_ = reading.inputId_;
  consoleId_ = reading.consoleId_;
  if (events_ && inPath_ != "-" && namesDataFile(inPath_)) {
    refuse(inPath_, "it is also a data file of " + outPath_);
    return false;
  }
  return openNetlist() && (!events_ || openDataFiles());
}

bool OutputSet::failed(const std::string& path) {
  putCannot(console_, "write", path);
  for (const std::unique_ptr<Data>& d : data_) d->file.discard();
  netlist_.discard();
  return false;
}

bool OutputSet::commit() {
  if (!finishFiles()) return false;
  // A run whose report was lost has failed, though every file was written:
  // it leaves them as they were too.
  if (!console_.flush()) return failed(outPath_);
  return putInPlace();
}

bool OutputSet::finishFiles() {
  for (const std::unique_ptr<Data>& d : data_) {
    if (d->named) console_.put(d->name.warning);
  }
  // Every file is written out before any of them is put in place, so that
  // a write error leaves all of them as they were.
  for (const std::unique_ptr<Data>& d : data_) {
    if (!d->named) {
      d->file.discard();  // a file the netlist does not name is not kept
    } else if (!d->file.finish()) {
      return failed(d->name.path);
    }
  }
  if (!netlist_.finish()) return failed(outPath_);
  return true;
}

bool OutputSet::putInPlace() {
  if (netlist_.direct()) {
    // From here to the exit a signal would only make the status lie.
    holdSignalsUntilExit();
    return netlist_.commit();
  }
  // Waiting for another run stays open to every signal; once the folder is
  // this run's, a signal would only make the status lie, and is held to
  // the exit. A folder that cannot be locked is committed to all the same.
  if (folder_ >= 0) lockFolder();
  holdSignalsUntilExit();
  const bool placed = placeFiles();
  // Let go at once, so that the next set of a run that writes several
  // netlists into one folder can take the lock.
  if (folder_ >= 0) ::flock(folder_, LOCK_UN);
  return placed;
}

bool OutputSet::placeFiles() {
  const std::vector<std::string> replaced =
      folder_ >= 0 ? replacedDataFiles() : std::vector<std::string>();
  // The new data files are in place before the netlist that names them,
  // and the old ones go only once it replaced the netlist that named them:
  // at every moment the netlist at OUTPUT finds every file it names.
  for (const std::unique_ptr<Data>& d : data_) {
    if (d->named && !d->file.place(d->name.name)) return failed(d->name.path);
  }
  if (!netlist_.commit()) return failed(outPath_);
  for (const std::unique_ptr<Data>& d : data_) d->file.keep();
  if (folder_ >= 0) tidyFolder(replaced);
  return true;
}

}  // namespace tracedrive
