// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "io/signal_cleanup.h"
#include "io/text_sink.h"

namespace tracedrive {

// A file the run writes through a sink, so that it appears whole or not at
// all. A regular file, or a path where none exists yet, is written to a
// temporary file in the same folder (the folder of the file a symbolic link
// points to) that replaces the file only on commit(); the file keeps its
// permission bits and a link stays a link. Anything else (a device, a FIFO,
// a terminal) is written directly, as it cannot be replaced. A file that is
// never committed is given up: its temporary is removed, and the path is
// left as it was. The temporary is created, renamed and removed through a
// descriptor of its folder, so a folder that is moved meanwhile keeps none.
class OutputFile {
 public:
  OutputFile();
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  /// Prepares `path` for writing, creating its temporary file; false when
  /// it cannot be written there (a folder, a missing folder, a folder where
  /// no file can be created). With `hashed` the bytes written are hashed
  /// for contentHash().
  bool open(const std::string& path, bool hashed = false);
  /// Prepares a new file in the folder of `path`, to be put there by
  /// place(): `path` itself is neither looked at nor replaced (its name
  /// only names the temporary). False when no file can be created there.
  bool openBeside(const std::string& path, bool hashed = false);
  /// The sink for the file's bytes; only after a successful open().
  TextSink& sink();
  /// Writes out every byte, flushes it to the disk and closes the file,
  /// which does not yet replace the path; false when any of it failed.
  bool finish();
  /// Finishes the file if that is not done, then puts it in place of the
  /// path; false when it could not be finished or put in place, or when
  /// the folder's path no longer leads to the folder it was opened in.
  bool commit();
  /// Finishes the file and puts it in its folder under `name` instead of
  /// the path it was opened for. From then on a signal leaves it there;
  /// until keep() it still counts as not committed: discard() removes it
  /// again, unless `name` existed before (it is then left, as its old bytes
  /// are gone).
  bool place(const std::string& name);
  /// Keeps a placed file where it is.
  void keep();
  /// Gives the file up unfinished: the path is left as it was.
  void discard();

  /// True when the file is written directly rather than replaced.
  bool direct() const { return fd_ >= 0 && temp_.empty(); }
  /// The folder's descriptor (-1 for a file written directly).
  int folder() const { return folder_; }
  /// The name in folder() that commit() replaces.
  const std::string& targetName() const { return base_; }
  /// The 64-bit FNV-1a hash of every byte written, once finished (with `hashed`).
  std::uint64_t contentHash() const { return hash_; }

 private:
  class Sink;
  bool createTemporary(const std::string& target, bool hashed);
  bool folderStillThere() const;

  int fd_ = -1;
  int folder_ = -1;
  bool finished_ = false;
  bool written_ = false;
  std::uint64_t hash_ = 0;
  std::string folderPath_;  ///< the folder's absolute path when opened
  std::string base_;        ///< the name that commit() replaces
  std::string temp_;        ///< the temporary's name in the folder, empty when written directly
  std::string placed_;      ///< the name place() gave it, when discard() removes it
  std::unique_ptr<Sink> sink_;
  std::unique_ptr<CleanupEntry> pending_;  ///< the temporary in the list a signal removes
};

/// The path that `path` leads to once every symbolic link at its end is
/// followed: the file that OutputFile::open() replaces for it, which may not
/// exist yet. `path` itself when it is no link; empty for a loop of links.
std::string linkTarget(std::string path);

/// The process id in the name of a temporary that OutputFile makes
/// (`.NAME.tracedrive-PID-HEX`): a run whose process is gone left it. 0 when
/// `name` is no such temporary's.
long temporaryOwner(std::string_view name);

}  // namespace tracedrive
