// SPDX-License-Identifier: MIT
// libFuzzer target: runs arbitrary bytes through the trace reader and the
// netlist writer, entirely in memory, with and without the test bench. Some
// channels are named, as --pin and --state name them, after the input's own
// declarations (tests/declared_names.h), the others bind by pattern.
//
// Besides the sanitizers' checks it stops on any broken promise of the
// converter:
//  - reading the same bytes in small pieces into a block of a few bytes
//    (words straddling the reader's blocks, the block growing for long
//    words) gives exactly the same console text, time, bindings and samples
//    as reading them in one block;
//  - every recorded time is finite and not negative;
//  - the writer's console is the same with and without the test bench, and
//    holds one sample count line per pin, with that pin's count;
//  - both netlists keep every promise of tests/netlist_check.h: complete,
//    every line of a known form, times of every PWL source strictly
//    increasing;
//  - the event form prints the same console as the PWL form, and the row
//    times of its data files strictly increase;
//  - one input in 256 also goes through a whole run into a file over
//    an older one: a run that ends with status 0 leaves exactly the netlist
//    written in memory, any other leaves the older file as it was, and no
//    temporary file stays behind. Such a run syncs its file to the disk,
//    milliseconds each, so only one input in 256 takes this path.
//
// The reader is given a block of 4 KiB (inputs are at most 4 KiB, see
// scripts/fuzz) instead of its 1 MiB, so that a run does not fill a fresh
// megabyte; a second read trickles the bytes into a block of 1 to 61 bytes.
// With both reads, the names and every check this runs about 1 650 inputs a
// second (scripts/fuzz 15, with other builds running); one read with the
// 1 MiB block ran 123.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/run.h"
#include "capture/channel_binder.h"
#include "capture/vcd_reader.h"
#include "io/byte_source.h"
#include "io/text_sink.h"
#include "netlist/driver_writer.h"
#include "tests/declared_names.h"
#include "tests/netlist_check.h"
#include "tests/piece_source.h"

namespace {

using namespace tracedrive;

// The channels of a run with the default pin count.
constexpr ChannelLayout kLayout{};

constexpr std::size_t kBlock = 4096;

void require(bool condition) {
  if (!condition) std::abort();
}

struct Reading {
  Recording recording;
  ChannelBinder binder{recording};
  StringSink console;
  ReadResult result;
};

void read(Reading& r, const std::vector<ChannelName>& names, ByteSource& source,
          std::size_t blockSize) {
  r.binder.nameChannels(names);
  r.result = VcdReader(r.binder, r.console, blockSize).read(source);
  require(r.result.ok);
}

void requireSame(Reading& a, Reading& b) {
  require(a.result.curTime == b.result.curTime);
  require(a.console.text() == b.console.text());
  for (int c = 0; c < kLayout.count(); ++c) {
    require(a.binder.code(c) == b.binder.code(c));
    const auto& x = a.recording.samples(c);
    const auto& y = b.recording.samples(c);
    require(x.size() == y.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
      require(x[i].time == y[i].time && x[i].value == y[i].value);
    }
  }
}

std::string pinCounts(const Recording& recording) {
  std::string text;
  for (int p = 0; p < kLayout.pins; ++p) {
    text += "Pin " + std::to_string(p) + "  samples = " + std::to_string(recording.sampleCount(p)) +
            "\n";
  }
  return text;
}

// The writer's console is the count lines, with warnings of the pins between them.
bool countsInOrder(const std::string& console, const std::string& counts) {
  std::size_t at = 0;
  for (std::size_t from = 0; from < counts.size();) {
    std::size_t end = counts.find('\n', from) + 1;
    std::string_view line(counts.data() + from, end - from);
    at = console.find(line, at);
    if (at == std::string::npos) return false;
    at += line.size();
    from = end;
  }
  return true;
}

// The row times of a data file, in order, strictly increase.
bool rowsIncrease(const std::string& rows) {
  std::istringstream in(rows);
  bool first = true;
  double last = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '*') continue;
    double t = std::strtod(line.c_str(), nullptr);
    if (!first && !(t > last)) return false;
    first = false;
    last = t;
  }
  return true;
}

std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A whole run over bytes written to a file, its output over an older file.
void requireWholeOrNothing(std::string_view bytes, const std::vector<std::string>& nameOptions,
                           const std::string& netlist) {
  // One folder for the whole fuzzing run, removed when it ends.
  struct Folder {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("tracedrive-fuzz-" + std::to_string(::getpid()));
    Folder() { std::filesystem::create_directories(path); }
    ~Folder() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  };
  static const Folder folder;
  const std::filesystem::path& dir = folder.path;
  const std::filesystem::path in = dir / "in.vcd", out = dir / "out.cir";
  std::ofstream(in, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  std::ofstream(out, std::ios::binary) << "older\n";
  const std::string inPath = in.string(), outPath = out.string();
  std::vector<std::string_view> args(nameOptions.begin(), nameOptions.end());
  args.insert(args.end(), {"--", inPath, outPath});
  StringSink console, errors;
  const int status = runConversion(args, console, errors);
  require(fileText(out) == (status == 0 ? netlist : std::string("older\n")));
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    (void)entry;
    ++files;
  }
  require(files == 2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // Which channels are named, and how, follows from the bytes.
  const std::vector<testing::DeclaredName> declared =
      testing::declaredNames(bytes, testing::bytesHash(bytes));
  const std::vector<ChannelName> names = testing::parsedNames(declared);

  Reading whole;
  MemorySource source(bytes);
  read(whole, names, source, kBlock);
  {
    // Again in pieces of 1 to 23 bytes, into a block of 1 to 61 bytes.
    Reading pieces;
    testing::PieceSource trickle(bytes, 1 + size % 7);
    read(pieces, names, trickle, 1 + size % 61);
    requireSame(whole, pieces);
  }
  for (int c = 0; c < kLayout.count(); ++c) {
    for (const Sample& s : whole.recording.samples(c))
      require(std::isfinite(s.time) && s.time >= 0);
  }

  StringSink plain, plainConsole;
  DriverSettings settings;
  writeDriver(plain, whole.recording, settings, plainConsole);
  StringSink bench, benchConsole;
  settings.testBench = true;
  writeDriver(bench, whole.recording, settings, benchConsole);

  require(plainConsole.text() == benchConsole.text());
  require(countsInOrder(plainConsole.text(), pinCounts(whole.recording)));
  require(testing::netlistFault(plain.text(), whole.recording, false).empty());
  require(testing::netlistFault(bench.text(), whole.recording, true).empty());

  StringSink events, eventConsole, pins, power;
  settings.form = DriverForm::kXspice;
  writeDriver(events, whole.recording, settings, eventConsole,
              {{&pins, "run.pins.dsrc"}, {&power, "run.power.dsrc"}});
  require(eventConsole.text() == plainConsole.text());
  require(events.text().ends_with(".END\n"));
  require(rowsIncrease(pins.text()) && rowsIncrease(power.text()));

  static unsigned runs = 0;
  if (runs++ % 256 == 0) requireWholeOrNothing(bytes, testing::nameOptions(declared), plain.text());
  return 0;
}
