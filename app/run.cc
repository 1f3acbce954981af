/*
 * The conversion run: the command line, the two files, and the order of the
 * work. Both files are opened before anything is read, input first, so that
 * a run with two bad paths reports both and a run whose input is missing
 * still leaves an empty output file; an output that is the input file itself
 * is refused before it is emptied. The whole input is read before the first
 * netlist line is written. A run only ends with status 0 when the input was
 * read to its end and every byte of the netlist reached the output file.
 */
#include "app/run.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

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
  const std::string& inPath = options.inputPath;
  const std::string& outPath = options.outputPath;

  std::FILE* fdIN = std::fopen(inPath.c_str(), "r");
  if (!fdIN) error(console, "open", inPath);
  // Opening the output empties it, so an output that is the input file
  // itself (the same path, a link to it) would destroy the trace unread.
  std::error_code notTheSame;
  OutputFile fdOUT;
  bool outOpen = false;
  if (fdIN && std::filesystem::is_regular_file(inPath, notTheSame) &&
      std::filesystem::equivalent(inPath, outPath, notTheSame)) {
    console.put("Error, cannot open ");
    console.put(outPath);
    console.put(": it is the input file\n");
  } else {
    outOpen = fdOUT.open(outPath);
    if (!outOpen) error(console, "open", outPath);
  }
  // The data files of the netlist form, beside the netlist.
  const std::vector<std::string> dataPaths = dataFilePaths(settings, outPath);
  std::vector<OutputFile> dataFiles(dataPaths.size());
  bool dataOpen = true;
  if (fdIN && outOpen) {
    for (std::size_t i = 0; i < dataPaths.size(); ++i) {
      if (!dataFiles[i].open(dataPaths[i])) {
        error(console, "open", dataPaths[i]);
        dataOpen = false;
      }
    }
  }
  if (!fdIN || !outOpen || !dataOpen) {
    if (fdIN) std::fclose(fdIN);
    return kExitFailed;
  }

  FileSource source(fdIN);
  VcdReader reader(table, console);
  ReadResult read = reader.read(source);
  if (!read.ok) {
    error(console, "read", inPath);
    std::fclose(fdIN);
    return kExitFailed;
  }

  console.put("INFO: Processed file [");
  console.put(inPath);
  console.put("] to table file [");
  console.put(outPath);
  console.put("],\n max time = ");
  console.putFixed(read.curTime, 6);
  console.put('\n');

  std::vector<DataFile> data;
  for (std::size_t i = 0; i < dataFiles.size(); ++i) {
    data.push_back({&dataFiles[i].sink(), dataFileReference(dataPaths[i])});
  }
  writeDriver(fdOUT.sink(), table, settings, console, read.curTime, data);
  for (std::size_t i = 0; i < dataFiles.size(); ++i) {
    if (!dataFiles[i].commit()) {
      error(console, "write", dataPaths[i]);
      std::fclose(fdIN);
      return kExitFailed;
    }
  }
  bool written = fdOUT.commit();
  std::fclose(fdIN);
  if (!written) {
    error(console, "write", outPath);
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace tracedrive
