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

#include "capture/channel_table.h"
#include "capture/vcd_reader.h"
#include "io/byte_source.h"
#include "netlist/driver_writer.h"

#ifndef TRACEDRIVE_VERSION
#define TRACEDRIVE_VERSION "unknown"
#endif

namespace tracedrive {

namespace {

constexpr std::string_view kUsage =
    "usage: tracedrive INPUT.vcd OUTPUT.cir [TESTBENCH]\n"
    "\n"
    "Reads the VCD trace INPUT.vcd and writes OUTPUT.cir, a SPICE subcircuit\n"
    "'atmegadriver' with one PWL source per traced pin (wires named d0id_...\n"
    "d15id_...) and a power-sense source driven by app_stateid. A third\n"
    "argument, whatever its text, wraps the subcircuit in a transient test bench.\n"
    "\n"
    "  -h, --help   show this text\n"
    "  --version    show the version\n"
    "\n"
    "Exit status: 0 done, 1 a file could not be opened, read or written,\n"
    "2 wrong command line.\n";

void error(TextSink& console, std::string_view what, std::string_view path) {
  console.put("Error, cannot ");
  console.put(what);
  console.put(' ');
  console.put(path);
  console.put('\n');
}

}  // namespace

int runConversion(const std::vector<std::string_view>& args, TextSink& console) {
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    console.put(kUsage);
    return kExitOk;
  }
  if (args.size() == 1 && args[0] == "--version") {
    console.put("tracedrive " TRACEDRIVE_VERSION "\n");
    return kExitOk;
  }
  if (args.size() < 2) {
    console.put(kUsage);
    return kExitUsage;
  }

  ChannelTable table;
  const std::string inPath(args[0]);
  const std::string outPath(args[1]);

  std::FILE* fdIN = std::fopen(inPath.c_str(), "r");
  if (!fdIN) error(console, "open", inPath);
  const bool testBench = args.size() == 3;
  // Opening the output empties it, so an output that is the input file
  // itself (the same path, a link to it) would destroy the trace unread.
  std::error_code notTheSame;
  std::FILE* fdOUT = nullptr;
  if (fdIN && std::filesystem::is_regular_file(inPath, notTheSame) &&
      std::filesystem::equivalent(inPath, outPath, notTheSame)) {
    console.put("Error, cannot open ");
    console.put(outPath);
    console.put(": it is the input file\n");
  } else {
    fdOUT = std::fopen(outPath.c_str(), "w");
    if (!fdOUT) error(console, "open", outPath);
  }
  if (!fdIN || !fdOUT) {
    if (fdOUT) std::fclose(fdOUT);
    if (fdIN) std::fclose(fdIN);
    return kExitFailed;
  }

  FileSource source(fdIN);
  VcdReader reader(table, console);
  ReadResult read = reader.read(source);
  if (!read.ok) {
    error(console, "read", inPath);
    std::fclose(fdOUT);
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

  bool written;
  {
    FileSink out(fdOUT);
    writeDriver(out, table, testBench, console);
    written = out.flush();
  }
  written = (std::fclose(fdOUT) == 0) && written;
  std::fclose(fdIN);
  if (!written) {
    error(console, "write", outPath);
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace tracedrive
