// SPDX-License-Identifier: MIT
/*
 * The conversion run: the command line, the files, and the order of the
 * work. Both files are opened before anything is read, input first, so that
 * a run with two bad paths reports both. An output that is the input file,
 * or the file the console goes to, is refused before anything is written.
 * The whole input is read before the first netlist line is written, and the
 * netlist (with any data files beside it) replaces what was at its path only
 * once every byte of it was written: a run that fails leaves every path as
 * it was. A run only ends with status 0 when the input was read to its end,
 * the console took every byte so far, and every output file is in place.
 */
#include "app/run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "app/options.h"
#include "capture/channel_table.h"
#include "capture/vcd_reader.h"
#include "io/byte_source.h"
#include "io/output_file.h"
#include "netlist/driver_writer.h"

#ifndef TRACEDRIVE_VERSION
#define TRACEDRIVE_VERSION "unknown"
#endif

namespace tracedrive {

namespace {

void error(TextSink& console, std::string_view what, std::string_view path) {
  console.put("Error, cannot ");
  console.put(what);
  console.put(' ');
  console.put(path);
  console.put('\n');
}

// Which file a path or a descriptor is, links followed; `known` is false
// when there is none.
struct FileId {
  bool known = false;
  dev_t device = 0;
  ino_t inode = 0;

  explicit FileId(const struct stat& st) : known(true), device(st.st_dev), inode(st.st_ino) {}
  FileId() = default;
  bool is(const FileId& other) const {
    return known && other.known && device == other.device && inode == other.inode;
  }
};

FileId pathId(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? FileId(st) : FileId();
}

// The files of one run. Whichever way the run ends, the input is closed and
// every output that was not committed is given up, leaving its path as it was.
struct RunFiles {
  InputFile fdIN;
  OutputFile fdOUT;
  std::vector<OutputFile> data;  ///< the netlist form's data files
};

}  // namespace

int runConversion(const std::vector<std::string_view>& args, TextSink& console) {
  CommandLine line = parseCommandLine(args);
  switch (line.command) {
    case Command::kHelp:
      console.put(usageText());
      return kExitOk;
    case Command::kVersion:
      console.put("tracedrive " TRACEDRIVE_VERSION "\n");
      return kExitOk;
    case Command::kUsage:
      console.put(line.message);
      console.put(usageText());
      return kExitUsage;
    case Command::kConvert:
      break;
  }
  const Options& options = line.options;
  const DriverSettings& settings = options.driver;

  ChannelTable table;
  table.nameChannels(options.names);
  const std::string& inPath = options.inputPath;
  const std::string& outPath = options.outputPath;
  RunFiles files;

  // Writing into the input would destroy the trace (or, for a FIFO, hold the
  // run's own writer on it so that its end never comes), and writing into
  // the console's file would mix both texts; the check needs no open file,
  // so it holds for an input that cannot be opened too.
  FileId input;
  if (inPath == "-") {
    struct stat st;
    if (::fstat(STDIN_FILENO, &st) == 0) input = FileId(st);
  } else {
    input = pathId(inPath);
  }
  FileId consoleFile;
  struct stat consoleStat;
  if (::fstat(STDOUT_FILENO, &consoleStat) == 0 && S_ISREG(consoleStat.st_mode)) {
    consoleFile = FileId(consoleStat);
  }
  // Refuses `path` when it is the input or the console's file, else opens it.
  auto openOutput = [&](OutputFile& file, const std::string& path) {
    struct stat st;
    if (path != "-" && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
      const char* refusal = nullptr;
      if (FileId(st).is(input)) {
        refusal = ": it is the input file\n";
      } else if (FileId(st).is(consoleFile)) {
        refusal = ": it is the console output\n";
      }
      if (refusal) {
        console.put("Error, cannot open ");
        console.put(path);
        console.put(refusal);
        return false;
      }
    }
    // "-" is no file: standard output already carries the console.
    if (path == "-" || !file.open(path)) {
      error(console, "open", path);
      return false;
    }
    return true;
  };

  // An input that will not be read is opened only to learn whether it can
  // be, without waiting for a writer when it is a FIFO.
  const bool outIsInput = outPath != "-" && pathId(outPath).is(input);
  bool inOpen = files.fdIN.open(inPath, !outIsInput);
  if (!inOpen) error(console, "open", inPath);
  bool outOpen = openOutput(files.fdOUT, outPath);
  // The data files of the netlist form, beside the netlist.
  const std::vector<std::string> dataPaths = dataFilePaths(settings, outPath);
  // The names by which the netlist refers to them.
  std::vector<std::string> dataNames;
  for (const std::string& path : dataPaths) dataNames.push_back(dataFileReference(path));
  files.data = std::vector<OutputFile>(dataPaths.size());
  bool dataOpen = true;
  if (inOpen && outOpen) {
    for (std::size_t i = 0; i < dataPaths.size(); ++i) {
      if (!referenceFitsNetlist(dataNames[i])) {
        console.put("Error, cannot open ");
        console.put(dataPaths[i]);
        console.put(": its name cannot stand in a netlist\n");
        dataOpen = false;
        continue;
      }
      dataOpen = openOutput(files.data[i], dataPaths[i]) && dataOpen;
    }
  }
  if (!inOpen || !outOpen || !dataOpen) return kExitFailed;

  FdSource source(files.fdIN.fd());
  VcdReader reader(table, console);
  ReadResult read = reader.read(source);
  if (!read.ok) {
    error(console, "read", inPath);
    return kExitFailed;
  }
  files.fdIN.close();
  // Samples beyond the memory budget went to temporary files; when those
  // could not be written the samples are incomplete.
  if (table.store().failed()) {
    error(console, "write", table.store().folder());
    return kExitFailed;
  }
  if (!levelsFit(table, settings, console)) return kExitFailed;

  console.put("INFO: Processed file [");
  console.put(inPath);
  console.put("] to table file [");
  console.put(outPath);
  console.put("],\n max time = ");
  console.putFixed(read.curTime, 6);
  console.put('\n');

  std::vector<DataFile> data;
  for (std::size_t i = 0; i < files.data.size(); ++i) {
    data.push_back({&files.data[i].sink(), dataNames[i]});
    if (data.back().name.find('/') == std::string::npos) {
      console.put("WARNING, ngspice reads data file names in lower case: the netlist names ");
      console.put(data.back().name);
      console.put(" without its folder, and ngspice finds it only beside the netlist it runs\n");
    }
  }
  writeDriver(files.fdOUT.sink(), table, settings, console, read.curTime, data);
  // A spilled sample that could not be read back cut a source short.
  if (table.store().failed()) {
    error(console, "write", table.store().folder());
    return kExitFailed;
  }

  // Every file is written out before any of them replaces what is at its
  // path, so that a write error leaves all of them as they were.
  for (std::size_t i = 0; i < files.data.size(); ++i) {
    if (!files.data[i].finish()) {
      error(console, "write", dataPaths[i]);
      return kExitFailed;
    }
  }
  if (!files.fdOUT.finish()) {
    error(console, "write", outPath);
    return kExitFailed;
  }
  // A run whose report was lost has failed, though every file was written:
  // it leaves them as they were too.
  if (!console.flush()) return kExitFailed;
  // The netlist comes last, once the data files it names are in place.
  for (std::size_t i = 0; i < files.data.size(); ++i) {
    if (!files.data[i].commit()) {
      error(console, "write", dataPaths[i]);
      return kExitFailed;
    }
  }
  if (!files.fdOUT.commit()) {
    error(console, "write", outPath);
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace tracedrive
