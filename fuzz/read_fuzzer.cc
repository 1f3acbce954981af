// SPDX-License-Identifier: MIT
// libFuzzer target for the reader alone: reads and binds arbitrary bytes,
// with no console kept and no netlist written, so that it runs many times
// faster than the whole-run target (scripts/fuzz prints both rates). Some
// channels are named after the input's own declarations
// (tests/declared_names.h), the others bind by pattern.
//
// Besides the sanitizers' checks it stops when
//  - the read fails (a read from memory cannot);
//  - a channel is bound to a code that the input does not hold;
//  - a recorded time is negative or not finite, or a channel records more
//    samples than the input has words.
// The whole-run target also reads every input again in small pieces and
// compares; here that second read would halve the rate (about 2 900 inputs
// a second with it, under the sanitizers, on the machine of the README).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "capture/channel_binder.h"
#include "capture/vcd_reader.h"
#include "io/byte_source.h"
#include "io/text_sink.h"
#include "tests/declared_names.h"

namespace {

using namespace tracedrive;

constexpr std::size_t kBlock = 4096;

void require(bool condition) {
  if (!condition) std::abort();
}

// Takes the console's bytes and keeps none.
class Discard final : public TextSink {
 public:
  Discard() : TextSink(4096) {}

 protected:
  bool deliver(const char*, std::size_t) override { return true; }
};

ReadResult read(ChannelBinder& binder, const std::vector<ChannelName>& names, ByteSource& source,
                std::size_t blockSize) {
  Discard console;
  binder.nameChannels(names);
  ReadResult result = VcdReader(binder, console, blockSize).read(source);
  require(result.ok);
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::vector<ChannelName> names =
      testing::parsedNames(testing::declaredNames(bytes, testing::bytesHash(bytes)));

  Recording recording;
  ChannelBinder binder(recording);
  MemorySource source(bytes);
  const ReadResult result = read(binder, names, source, kBlock);
  require(std::isfinite(result.curTime) && result.curTime >= 0);

  for (int c = 0; c < recording.channelCount(); ++c) {
    require(!binder.bound(c) || bytes.find(binder.code(c)) != std::string_view::npos);
    require(recording.sampleCount(c) <= size / 2);
    SampleCursor at = recording.cursor(c);
    for (Sample s{}; at.next(s);) require(std::isfinite(s.time) && s.time >= 0);
  }
  return 0;
}
