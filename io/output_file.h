#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "io/text_sink.h"

namespace tracedrive {

// A file the run writes through a sink. Its bytes count only once commit()
// has succeeded; a file that is never committed is given up.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  /// Prepares `path` for writing; false when it cannot be written there.
  bool open(const std::string& path);
  /// The sink for the file's bytes; only after a successful open().
  TextSink& sink() { return *sink_; }
  /// Writes out every byte and closes the file; false when any write failed.
  bool commit();
  /// Gives the file up unfinished.
  void discard();

 private:
  std::FILE* file_ = nullptr;
  std::unique_ptr<FileSink> sink_;
};

}  // namespace tracedrive
