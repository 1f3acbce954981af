// SPDX-License-Identifier: MIT
#include "capture/time_slice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture/channel_binder.h"
#include "capture/recording.h"
#include "capture/vcd_reader.h"
#include "io/byte_source.h"
#include "io/text_sink.h"

namespace tracedrive {
namespace {

struct Kept {
  int channel;
  double time;
  std::int32_t value;
  bool operator==(const Kept&) const = default;
};

// Offers `changes` (channel, time, value) to a window of [from, to] over
// three channels and returns what it passed on, the read's end included.
std::vector<Kept> through(double from, double to, const std::vector<Kept>& changes) {
  TimeSlice slice;
  slice.from = from;
  slice.to = to;
  slice.given = true;
  SliceWindow window(slice, 3);
  std::vector<Kept> kept;
  auto append = [&](int c, const Sample& s) { kept.push_back({c, s.time, s.value}); };
  for (const Kept& k : changes) window.offer(k.channel, Sample{k.time, k.value}, append);
  window.finish(append);
  return kept;
}

TEST(SliceWindow, LevelsAtFromThenShiftedChangesUpToTo) {
  const std::vector<Kept> changes = {{0, 1.0, 1}, {1, 2.0, 1}, {0, 3.0, 0},
                                     {0, 5.0, 1}, {2, 5.0, 7}, {0, 6.0, 0}};
  struct Case {
    const char* name;
    double from, to;
    std::vector<Kept> kept;
  } cases[] = {
      {"on a change", 3.0, 4.0, {{0, 0.0, 0}, {1, 0.0, 1}}},
      {"between changes",
       2.5,
       5.5,
       {{0, 0.0, 1}, {0, 0.5, 0}, {0, 2.5, 1}, {2, 2.5, 7}, {1, 0.0, 1}}},
      {"before the first change", 0.5, 2.0, {{0, 0.5, 1}, {1, 1.5, 1}}},
      {"after the last change", 7.0, 9.0, {{0, 0.0, 0}, {1, 0.0, 1}, {2, 0.0, 7}}},
      {"to on a change keeps it", 0.0, 3.0, {{0, 1.0, 1}, {1, 2.0, 1}, {0, 3.0, 0}}},
      {"nothing in the slice", 0.0, 0.5, {}},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(through(k.from, k.to, changes), k.kept) << k.name;
  }
}

TEST(SliceWindow, WholeTracePassesEverySampleAsItIs) {
  SliceWindow window(TimeSlice{}, 2);
  std::vector<Kept> kept;
  auto append = [&](int c, const Sample& s) { kept.push_back({c, s.time, s.value}); };
  window.offer(1, Sample{0.0, 1}, append);
  window.offer(1, Sample{2.0, 0}, append);
  window.finish(append);
  EXPECT_EQ(kept, (std::vector<Kept>{{1, 0.0, 1}, {1, 2.0, 0}}));
}

TEST(TimeSlice, EndIsToOrTheTracesEndButNeverBeforeFrom) {
  TimeSlice s;
  s.from = 2.0;
  s.to = 5.0;
  s.given = true;
  EXPECT_EQ(s.end(9.0), 5.0);
  EXPECT_EQ(s.end(4.0), 4.0);
  EXPECT_EQ(s.end(1.0), 2.0);
  EXPECT_TRUE(s.past(5.5));
  EXPECT_FALSE(s.past(5.0));
}

// Pins 0 to 3 and the state, one of them changing at each of 200 stamps
// 7 ns apart (a vector for pin 3 and the state), some stamps without a
// change, and a real value and a comment between them.
std::string sliceTrace() {
  std::string vcd =
      "$timescale 1 ns $end\n$var wire 1 a d0id_a $end\n$var wire 1 b d1id_b $end\n"
      "$var wire 1 c d2id_c $end\n$var wire 4 v d3id_v $end\n$var wire 2 s app_stateid $end\n"
      "$var real 1 r temp $end\n$enddefinitions $end\n#0\n0a\n0b\n0c\nb0 v\nb0 s\n";
  unsigned x = 7;
  int level[3] = {0, 0, 0};
  for (int k = 1; k <= 200; ++k) {
    vcd += "#" + std::to_string(7 * k) + "\n";
    x = x * 1103515245u + 12345u;
    const unsigned pick = (x >> 16) % 6;
    if (pick < 3) {
      level[pick] ^= 1;
      vcd += std::to_string(level[pick]) + static_cast<char>('a' + pick) + "\n";
    } else if (pick == 3) {
      vcd += "b" + std::to_string(k % 2) + std::to_string(k / 2 % 2) + "1 v\n";
    } else if (pick == 4) {
      vcd += std::string(k % 2 ? "b1" : "b10") + " s\nr1.5 r\n$comment x $end\n";
    }
  }
  return vcd;
}

struct Samples {
  std::vector<std::vector<Sample>> channels;
};

// Reads `vcd` through `source` into a recording of 4 pins, sliced by `slice`
// when it is given, as a run does.
Samples readSliced(ByteSource& source, const TimeSlice& slice, std::size_t block) {
  Recording recording(ChannelLayout{4, false});
  if (slice.given) recording.keepSlice(slice);
  ChannelBinder binder(recording);
  StringSink console;
  VcdReader reader(binder, console, block);
  if (slice.given) reader.stopPast(slice.to);
  EXPECT_TRUE(reader.read(source).ok);
  Samples out;
  for (int c = 0; c < recording.channelCount(); ++c) out.channels.push_back(recording.samples(c));
  return out;
}

// The slice of a whole read's samples, worked out here: the last sample at
// or before `from` at 0, the later ones up to `to` less `from`.
Samples sliceOfWhole(const Samples& whole, double from, double to) {
  Samples out;
  for (const std::vector<Sample>& channel : whole.channels) {
    std::vector<Sample> kept;
    bool start = false;
    Sample first{0.0, 0};
    for (const Sample& s : channel) {
      if (s.time <= from) {
        start = true;
        first = {0.0, s.value};
      } else if (s.time <= to) {
        if (start) kept.push_back(first);
        start = false;
        kept.push_back({s.time - from, s.value});
      }
    }
    if (start) kept.push_back(first);
    out.channels.push_back(kept);
  }
  return out;
}

// Whatever the block size and wherever the reader stops, a slice's read
// holds exactly the slice of the whole read.
TEST(SliceRead, IsTheSliceOfTheWholeReadAtAnyBlockSize) {
  const std::string vcd = sliceTrace();
  MemorySource all(vcd);
  const Samples whole = readSliced(all, TimeSlice{}, VcdReader::kBlockSize);
  std::size_t recorded = 0;
  for (const auto& c : whole.channels) recorded += c.size();
  ASSERT_GT(recorded, 150u);
  const double ns = 1e-9;
  const double ends[][2] = {{0, 7 * ns},           {7 * ns, 700 * ns}, {300 * ns, 301 * ns},
                            {301 * ns, 707 * ns},  {0, 1400 * ns},     {1000 * ns, 5000 * ns},
                            {1500 * ns, 1600 * ns}};
  for (const auto& e : ends) {
    TimeSlice slice;
    slice.from = e[0];
    slice.to = e[1];
    slice.given = true;
    const Samples want = sliceOfWhole(whole, e[0], e[1]);
    for (std::size_t block : {1u, 5u, 64u, 4096u}) {
      SCOPED_TRACE("slice " + std::to_string(e[0] / ns) + " ns to " + std::to_string(e[1] / ns) +
                   " ns, block of " + std::to_string(block));
      MemorySource source(vcd);
      const Samples got = readSliced(source, slice, block);
      ASSERT_EQ(got.channels.size(), want.channels.size());
      for (std::size_t c = 0; c < want.channels.size(); ++c) {
        ASSERT_EQ(got.channels[c].size(), want.channels[c].size()) << "channel " << c;
        for (std::size_t i = 0; i < want.channels[c].size(); ++i) {
          EXPECT_EQ(got.channels[c][i].time, want.channels[c][i].time) << c << " " << i;
          EXPECT_EQ(got.channels[c][i].value, want.channels[c][i].value) << c << " " << i;
        }
      }
    }
  }
}

// A source that counts what it handed out.
class CountingSource final : public ByteSource {
 public:
  explicit CountingSource(std::string_view data) : data_(data) {}
  std::ptrdiff_t read(char* out, std::size_t n) override {
    std::ptrdiff_t got = data_.read(out, n);
    if (got > 0) handed_ += static_cast<std::size_t>(got);
    return got;
  }
  std::size_t handed() const { return handed_; }

 private:
  MemorySource data_;
  std::size_t handed_ = 0;
};

TEST(SliceRead, StopsWithinABlockOfTheEnd) {
  const std::string vcd = sliceTrace();
  TimeSlice slice;
  slice.to = 70e-9;
  slice.given = true;
  CountingSource source(vcd);
  readSliced(source, slice, 64);
  // The stamp past 70 ns lies within the first 400 bytes; one block more at most.
  const std::size_t stampAt = vcd.find("\n#77\n");
  ASSERT_NE(stampAt, std::string::npos);
  EXPECT_LE(source.handed(), stampAt + 2 * 64 + 8);
  EXPECT_LT(source.handed(), vcd.size() / 4);
}

}  // namespace
}  // namespace tracedrive
