// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <string>

#include "io/text_sink.h"

namespace tracedrive {

// A file the run writes through a sink, so that it appears whole or not at
// all. A regular file, or a path where none exists yet, is written to a
// temporary file in the same folder (the folder of the file a symbolic link
// points to) that replaces the file only on commit(); the file keeps its
// permission bits and a link stays a link. Anything else (a device, a FIFO,
// a terminal) is written directly, as it cannot be replaced. A file that is
// never committed is given up: its temporary is removed, and the path is
// left as it was.
class OutputFile {
 public:
  OutputFile();
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  /// Prepares `path` for writing, creating its temporary file; false when
  /// it cannot be written there (a folder, a missing folder, a folder where
  /// no file can be created).
  bool open(const std::string& path);
  /// The sink for the file's bytes; only after a successful open().
  TextSink& sink();
  /// Writes out every byte, flushes it to the disk and closes the file,
  /// which does not yet replace the path; false when any of it failed.
  bool finish();
  /// Finishes the file if that is not done, then puts it in place of the
  /// path; false when it could not be finished or put in place.
  bool commit();
  /// Gives the file up unfinished: the path is left as it was.
  void discard();

  /// An entry in the list of temporaries that a signal removes.
  struct Pending;

 private:
  class Sink;

  int fd_ = -1;
  bool finished_ = false;
  bool written_ = false;
  std::string target_;  ///< the file that commit() replaces
  std::string temp_;    ///< the temporary file, empty when written directly
  std::unique_ptr<Sink> sink_;
  std::unique_ptr<Pending> pending_;
};

/// Has SIGHUP, SIGINT, SIGPIPE, SIGTERM and SIGABRT remove the temporary
/// file of every output that is not committed yet, then end the process as
/// the signal would have. A signal that is ignored when this is called stays
/// ignored.
void removeTemporariesOnSignals();

}  // namespace tracedrive
