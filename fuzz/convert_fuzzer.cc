// libFuzzer target: runs arbitrary bytes through the trace reader and the
// netlist writer, entirely in memory, with and without the test bench.
//
// Besides the sanitizers' checks it stops on any broken promise of the
// converter:
//  - reading the same bytes in small pieces (words straddling the reader's
//    blocks) gives exactly the same console text and time as reading them
//    at once;
//  - the netlist is complete, and the writer's console is the same with and
//    without the test bench;
//  - the times of every PWL source strictly increase.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "capture/channel_table.h"
#include "capture/vcd_reader.h"
#include "io/byte_source.h"
#include "io/text_sink.h"
#include "netlist/driver_writer.h"

namespace {

using tracedrive::ByteSource;

// Hands out its bytes in pieces of 1 to 16 bytes.
class PieceSource final : public ByteSource {
 public:
  explicit PieceSource(std::string_view data) : data_(data) {}
  std::ptrdiff_t read(char* out, std::size_t n) override {
    std::size_t count = step_ < n ? step_ : n;
    if (count > data_.size()) count = data_.size();
    if (count > 0) std::memcpy(out, data_.data(), count);
    data_.remove_prefix(count);
    step_ = step_ * 7 % 16 + 1;
    return static_cast<std::ptrdiff_t>(count);
  }

 private:
  std::string_view data_;
  std::size_t step_ = 3;
};

void require(bool condition) {
  if (!condition) std::abort();
}

bool endsWith(const std::string& text, std::string_view tail) {
  return text.size() >= tail.size() &&
         std::string_view(text).substr(text.size() - tail.size()) == tail;
}

// Every "PWL(t v  t v  ...)" list: its times strictly increase. Written times
// are roundings of doubles to ten decimals, so strtod orders them as their
// text does.
void checkPwlTimes(const std::string& netlist) {
  for (std::size_t at = netlist.find("PWL("); at != std::string::npos;
       at = netlist.find("PWL(", at + 1)) {
    const char* p = netlist.c_str() + at + 4;
    bool first = true;
    double last = 0.0;
    while (*p != ')') {
      char* end = nullptr;
      double time = std::strtod(p, &end);
      require(end != p);
      require(first || time > last);
      first = false;
      last = time;
      p = end;
      std::strtod(p, &end);  // the level
      require(end != p && end[0] == ' ' && end[1] == ' ');
      p = end + 2;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);

  tracedrive::ChannelTable table;
  tracedrive::StringSink console;
  tracedrive::MemorySource source(bytes);
  tracedrive::ReadResult read = tracedrive::VcdReader(table, console).read(source);
  require(read.ok);

  {
    tracedrive::ChannelTable pieceTable;
    tracedrive::StringSink pieceConsole;
    PieceSource pieces(bytes);
    tracedrive::ReadResult pieceRead = tracedrive::VcdReader(pieceTable, pieceConsole).read(pieces);
    require(pieceRead.ok);
    require(pieceRead.curTime == read.curTime);
    require(pieceConsole.text() == console.text());
  }

  tracedrive::StringSink plain, plainConsole;
  tracedrive::DriverSettings settings;
  tracedrive::writeDriver(plain, table, settings, plainConsole);
  tracedrive::StringSink bench, benchConsole;
  settings.testBench = true;
  tracedrive::writeDriver(bench, table, settings, benchConsole);

  require(plainConsole.text() == benchConsole.text());
  require(
      endsWith(plain.text(), "* Vpowersense represents the processor mode\n.ends  atmegadriver\n"));
  require(endsWith(bench.text(), ".ends  atmegadriver\n*TESTING...\n.TRAN 1US 1S\n.END\n"));
  checkPwlTimes(plain.text());
  checkPwlTimes(bench.text());
  return 0;
}
