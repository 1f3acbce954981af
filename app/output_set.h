// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/data_files.h"
#include "app/options.h"
#include "io/byte_source.h"
#include "io/output_file.h"
#include "io/text_sink.h"
#include "netlist/driver_writer.h"

namespace tracedrive {

// Every file of one run: the trace it reads, and the netlist and the event
// form's data files it writes, with the refusals that keep them apart and
// the one moment at which the run takes effect. Whichever way the run ends,
// the input is closed and every file that was not committed is given up.
class OutputSet {
 public:
  /// A set whose error lines go to `console`.
  explicit OutputSet(TextSink& console);
  ~OutputSet();
  OutputSet(const OutputSet&) = delete;
  OutputSet& operator=(const OutputSet&) = delete;

  /// Opens the input and every output that `options` names, or refuses
  /// them: an output that is the input or the console's file or a link to
  /// a data file (this netlist's or another's), an input
  /// that is the console's file or one of the data files, an event form
  /// without a folder for its data files. False, with one error line per
  /// file, when any is refused or cannot be opened; nothing is written yet.
  bool open(const Options& options);
  /// Opens only the netlist and data files that `options` names, with the
  /// refusals of open() against the input and console of `reading`, a set
  /// that opened them: one of several netlists a run writes from one input.
  bool openOutputs(const Options& options, const OutputSet& reading);
  /// The input's descriptor; only after a successful open().
  int input() const { return input_.fd(); }
  /// Closes the input once it is read.
  void closeInput() { input_.close(); }
  /// The netlist's sink; only after a successful open().
  TextSink& netlist() { return netlist_.sink(); }
  /// The event form's data files, pins then power, for writeDriver() (none
  /// in the PWL form). The name the netlist reads one by comes from its bytes.
  const std::vector<DataFile>& dataFiles() const { return dataFiles_; }

  /// Makes the run take effect. The folder is locked, waiting (open to
  /// every signal) for a run that holds it; from then to the exit the
  /// signals that would end the run are held back, so the run's status
  /// tells whether the new netlist is in place. The data files the netlist
  /// names are put beside it under their new names, the netlist's rename
  /// is the one moment of the change, and then the data files that the
  /// replaced netlist named, and this output's data files and temporaries
  /// that stopped runs left, are removed unless another netlist of the
  /// folder names them. False, with an error line, when anything failed
  /// before that rename; every path is then as it was.
  bool commit();
  /// The first half of commit(): writes out every file and flushes it to
  /// the disk, putting none in place; false, with an error line and every
  /// file given up, when that failed.
  bool finishFiles();
  /// The second half of commit(), once finishFiles() and the console's
  /// flush succeeded: holds the signals back and puts the files in place.
  bool putInPlace();

 private:
  struct Data;
  /// Identity of a file (device and inode); `known` false for none.
  struct FileId {
    bool known = false;
    dev_t device = 0;
    ino_t inode = 0;
    bool is(const FileId& other) const {
      return known && other.known && device == other.device && inode == other.inode;
    }
  };

  bool openInput();
  bool openNetlist();
  bool openDataFiles();
  void lockFolder() const;
  bool namesDataFile(const std::string& path) const;
  std::vector<std::string> replacedDataFiles() const;
  std::set<std::string> namedInFolder() const;
  void tidyFolder(const std::vector<std::string>& replaced) const;
  void refuse(const std::string& path, std::string_view why);
  bool failed(const std::string& path);
  bool placeFiles();

  TextSink& console_;
  std::string inPath_;
  std::string outPath_;
  bool events_ = false;
  NetlistPlace place_;
  FileId inputId_;
  FileId consoleId_;
  InputFile input_;
  OutputFile netlist_;
  int folder_ = -1;  ///< the folder beside the netlist, where its data files go
  std::vector<std::unique_ptr<Data>> data_;
  std::vector<DataFile> dataFiles_;
};

}  // namespace tracedrive
