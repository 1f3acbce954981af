// SPDX-License-Identifier: MIT
// libFuzzer target for the FST path: arbitrary bytes as an FST file, read
// through the FST source into a binder by pattern, as a run reads them.
// The library itself runs in the source's child process, beyond the
// fuzzer's sight; what is fuzzed is what this process does with the file
// and with whatever the child sends or fails to send: the block structure
// check, the unwrapping of a gzip-wrapped trace, the exchange with the
// child, and the VCD reader on the text.
//
// Besides the sanitizers' checks it stops when
//  - the read fails without saying why, or says why and succeeds;
//  - a channel is bound to a code that is no FST handle's;
//  - a recorded time is negative or not finite.
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "capture/channel_binder.h"
#include "capture/fst_source.h"
#include "capture/vcd_reader.h"
#include "io/text_sink.h"

namespace {

using namespace tracedrive;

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The file lives in memory; the library opens it by its /proc name.
  const int fd = ::memfd_create("fst-fuzz", MFD_CLOEXEC);
  require(fd >= 0);
  for (std::size_t at = 0; at < size;) {
    const ssize_t put = ::write(fd, data + at, size - at);
    require(put > 0);
    at += static_cast<std::size_t>(put);
  }
  Recording recording;
  ChannelBinder binder(recording);
  Discard console;
  ReadResult result;
  std::string failure;
  {
    FstSource source(fd, binder);
    result = VcdReader(binder, console).read(source);
    failure = source.failure();
  }
  ::close(fd);
  require(result.ok == failure.empty());
  require(std::isfinite(result.curTime) && result.curTime >= 0);
  for (int c = 0; c < recording.channelCount(); ++c) {
    require(!binder.bound(c) || fstSignalHandle(binder.code(c)) != 0);
    SampleCursor at = recording.cursor(c);
    for (Sample s{}; at.next(s);) require(std::isfinite(s.time) && s.time >= 0);
  }
  return 0;
}
