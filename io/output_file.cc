/*
 * Output files of a run.
 */
#include "io/output_file.h"

namespace tracedrive {

OutputFile::~OutputFile() { discard(); }

bool OutputFile::open(const std::string& path) {
  file_ = std::fopen(path.c_str(), "w");
  if (!file_) return false;
  sink_ = std::make_unique<FileSink>(file_);
  return true;
}

bool OutputFile::commit() {
  if (!file_) return false;
  bool written = sink_->flush();
  sink_.reset();
  written = (std::fclose(file_) == 0) && written;
  file_ = nullptr;
  return written;
}

void OutputFile::discard() {
  sink_.reset();
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

}  // namespace tracedrive
