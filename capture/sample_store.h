// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tracedrive {

/// One recorded change: time in seconds and the value as a signed 32-bit number.
struct Sample {
  double time;
  std::int32_t value;
  bool z = false;  ///< the signal let go (high impedance); `value` is then 0
};

class SampleStore;

// Reads one channel's samples in file order, for the netlist writers, which
// may walk several channels at once. Samples that went to a spill file are
// read back through a buffer of one block per cursor.
class SampleCursor {
 public:
  /// A cursor over [begin, end) of samples held elsewhere.
  SampleCursor(const Sample* begin, const Sample* end) : at_(begin), end_(end) {}
  SampleCursor(const SampleCursor& other);
  SampleCursor& operator=(const SampleCursor& other);
  SampleCursor(SampleCursor&&) noexcept = default;
  SampleCursor& operator=(SampleCursor&&) noexcept = default;
  ~SampleCursor() = default;

  /// Stores the next sample in `s`; false when there is none left, or when
  /// a spilled sample could not be read back (the store then reports failed()).
  bool next(Sample& s) {
    if (at_ == end_ && !refill()) return false;
    s = *at_++;
    return true;
  }

 private:
  friend class SampleStore;
  enum class Phase : std::uint8_t { kBlocks, kFile, kTail, kDone };
  SampleCursor(const SampleStore& store, int channel);
  bool refill();

  const Sample* at_ = nullptr;
  const Sample* end_ = nullptr;
  const SampleStore* store_ = nullptr;
  int channel_ = 0;
  Phase phase_ = Phase::kDone;
  std::size_t block_ = 0;      // next memory block
  std::uint64_t filePos_ = 0;  // next spilled sample
  std::unique_ptr<Sample[]> buffer_;
};

/// Samples held in memory, over all channels of a store, unless a test set
/// another budget with setDefaultSampleBudget(): 32 MB.
inline constexpr std::size_t kSampleBudget = 32u << 20;
/// Samples per block: the unit kept in memory, written to a spill file and
/// read back by a cursor (64 KiB).
inline constexpr std::size_t kBlockSamples = 4096;

/// The budget of stores created without one.
std::size_t defaultSampleBudget();
/// Sets the budget of stores created without one from now on, in this
/// process only; returns the previous one. Tests run whole conversions in
/// process with a small budget through it.
std::size_t setDefaultSampleBudget(std::size_t bytes);
/// The folder spill files go to: $TMPDIR when set and not empty, else /tmp.
std::string defaultSpillFolder();

/// Limits of a sample store; the defaults are the product's.
struct SampleLimits {
  /// Bytes of samples kept in memory over all channels (a block being filled
  /// is always kept).
  std::size_t budget = defaultSampleBudget();
  /// Samples per block, at least 1.
  std::size_t blockSamples = kBlockSamples;
  /// Where spill files are created.
  std::string folder = defaultSpillFolder();
};

// The samples of a fixed number of channels, appended in file order. They
// stay in memory, in blocks, up to a budget over all channels together;
// beyond it each channel's further full blocks go to a temporary file of its
// own, created in the spill folder when first needed and unlinked at once,
// and are read back by cursors. A channel's samples are therefore its
// memory blocks, then its spilled blocks, then the block being filled.
//
// A spill file that cannot be created or written, or read back, makes the
// store failed(): the samples are incomplete, and the run must not write
// them out as if they were whole.
class SampleStore {
 public:
  /// An empty store of `channels` channels.
  explicit SampleStore(int channels, SampleLimits limits = {});
  ~SampleStore();
  SampleStore(const SampleStore&) = delete;
  SampleStore& operator=(const SampleStore&) = delete;

  /// Appends `s` to channel `c`.
  void append(int c, const Sample& s) {
    Channel& ch = channels_[static_cast<std::size_t>(c)];
    if (ch.fill == ch.capacity) makeRoom(ch);
    ch.tail[ch.fill++] = s;
  }

  /// Drops every sample, closes the spill files and clears a failure.
  void clear();
  /// How many samples channel `c` holds.
  std::uint64_t count(int c) const;
  /// A cursor over channel `c` from its first sample; valid until the next
  /// append() or clear().
  SampleCursor cursor(int c) const { return SampleCursor(*this, c); }

  /// True once a spill file could not be created, written or read back.
  bool failed() const { return failed_; }
  /// The folder spill files go to, as given.
  const std::string& folder() const { return limits_.folder; }
  /// Bytes of samples held in memory now (the blocks, full or not).
  std::size_t memoryBytes() const { return memory_; }
  /// Samples written to spill files so far, over all channels.
  std::uint64_t spilledSamples() const;

 private:
  friend class SampleCursor;
  struct Channel {
    Sample* tail = nullptr;  // the block being filled
    std::size_t fill = 0;
    std::size_t capacity = 0;  // 0 until the first sample
    std::unique_ptr<Sample[]> tailBlock;
    std::vector<std::unique_ptr<Sample[]>> blocks;  // full blocks in memory
    std::uint64_t spilled = 0;                      // full blocks' samples in the file
    int fd = -1;
  };

  void makeRoom(Channel& ch);
  void spill(Channel& ch);
  static bool readBack(const Channel& ch, std::uint64_t from, Sample* out, std::size_t n);

  SampleLimits limits_;
  std::size_t blockBytes_ = 0;
  std::size_t memory_ = 0;
  std::vector<Channel> channels_;
  mutable bool failed_ = false;
};

}  // namespace tracedrive
