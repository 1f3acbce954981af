// SPDX-License-Identifier: MIT
/*
 * The sample store keeps the recorded changes of every channel in blocks of
 * a fixed size. Up to the memory budget full blocks stay in memory; past it
 * a channel's full block is written to that channel's spill file and the
 * block is filled again, so memory stays at the budget plus one block per
 * channel however long the trace is. A spill file is a temporary file that
 * has no name from its creation on (O_TMPFILE, or a unique name unlinked at
 * once), so nothing is left behind whatever ends the process.
 *
 * Appending is a store and a compare in the caller; only a full block calls
 * out of line. Cursors read spilled blocks back with pread(), each at its own
 * offset, so cursors of several channels can be walked at once.
 *
 * With 16 pins x 5 million changes (80 million samples, 1.28 GB of them) a
 * run peaks at 38 MB resident instead of 1.26 GB, in the same wall time
 * (bench/memory).
 */
#include "capture/sample_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace tracedrive {

namespace {

std::atomic<std::size_t> budgetOfNewStores{kSampleBudget};

// A temporary file in `folder` without a name; -1 when it cannot be created.
int openSpillFile(const std::string& folder) {
#ifdef O_TMPFILE
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  // File systems without unnamed temporary files refuse with one of these.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -1;
#endif
  std::string path = folder + "/tracedrive-samples-XXXXXX";
  int named = ::mkostemp(path.data(), O_CLOEXEC);
  if (named < 0) return -1;
  ::unlink(path.c_str());
  return named;
}

bool writeAll(int fd, const void* data, std::size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

}  // namespace

std::size_t defaultSampleBudget() { return budgetOfNewStores.load(std::memory_order_relaxed); }

std::size_t setDefaultSampleBudget(std::size_t bytes) {
  return budgetOfNewStores.exchange(bytes, std::memory_order_relaxed);
}

std::string defaultSpillFolder() {
  const char* dir = std::getenv("TMPDIR");
  return dir && *dir ? std::string(dir) : std::string("/tmp");
}

// ---- store ------------------------------------------------------------------

SampleStore::SampleStore(int channels, SampleLimits limits)
    : limits_(std::move(limits)), channels_(static_cast<std::size_t>(channels)) {
  limits_.blockSamples = std::max<std::size_t>(limits_.blockSamples, 1);
  blockBytes_ = limits_.blockSamples * sizeof(Sample);
}

SampleStore::~SampleStore() {
  for (Channel& ch : channels_) {
    if (ch.fd >= 0) ::close(ch.fd);
  }
}

void SampleStore::clear() {
  for (Channel& ch : channels_) {
    if (ch.fd >= 0) ::close(ch.fd);
    ch = Channel();
  }
  memory_ = 0;
  failed_ = false;
}

std::uint64_t SampleStore::count(int c) const {
  const Channel& ch = channels_[static_cast<std::size_t>(c)];
  return ch.blocks.size() * limits_.blockSamples + ch.spilled + ch.fill;
}

std::uint64_t SampleStore::spilledSamples() const {
  std::uint64_t n = 0;
  for (const Channel& ch : channels_) n += ch.spilled;
  return n;
}

void SampleStore::makeRoom(Channel& ch) {
  if (ch.capacity != 0) {
    // Memory only grows until clear(), so once a channel has spilled none of
    // its later blocks is kept in memory, and its samples stay in order.
    if (memory_ + blockBytes_ > limits_.budget) {
      spill(ch);
      return;
    }
    ch.blocks.push_back(std::move(ch.tailBlock));
  }
  ch.tailBlock = std::make_unique_for_overwrite<Sample[]>(limits_.blockSamples);
  ch.tail = ch.tailBlock.get();
  ch.fill = 0;
  ch.capacity = limits_.blockSamples;
  memory_ += blockBytes_;
}

void SampleStore::spill(Channel& ch) {
  std::size_t n = ch.fill;
  ch.fill = 0;
  // After a failure the samples are incomplete anyway; they are dropped
  // without further attempts.
  if (failed_) return;
  if (ch.fd < 0) ch.fd = openSpillFile(limits_.folder);
  if (ch.fd < 0 || !writeAll(ch.fd, ch.tail, n * sizeof(Sample))) {
    failed_ = true;
    return;
  }
  ch.spilled += n;
}

bool SampleStore::readBack(const Channel& ch, std::uint64_t from, Sample* out, std::size_t n) {
  char* p = reinterpret_cast<char*>(out);
  std::size_t left = n * sizeof(Sample);
  auto offset = static_cast<off_t>(from * sizeof(Sample));
  while (left > 0) {
    ssize_t r = ::pread(ch.fd, p, left, offset);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    left -= static_cast<std::size_t>(r);
    offset += r;
  }
  return true;
}

// ---- cursor -----------------------------------------------------------------

SampleCursor::SampleCursor(const SampleStore& store, int channel)
    : store_(&store), channel_(channel), phase_(Phase::kBlocks) {}

SampleCursor::SampleCursor(const SampleCursor& other)
    : at_(other.at_),
      end_(other.end_),
      store_(other.store_),
      channel_(other.channel_),
      phase_(other.phase_),
      block_(other.block_),
      filePos_(other.filePos_) {
  // While reading spilled samples the span lies in the cursor's own buffer.
  if (phase_ == Phase::kFile) {
    const Sample* base = other.buffer_.get();
    buffer_ = std::make_unique_for_overwrite<Sample[]>(store_->limits_.blockSamples);
    std::copy(base, other.end_, buffer_.get());
    at_ = buffer_.get() + (other.at_ - base);
    end_ = buffer_.get() + (other.end_ - base);
  }
}

SampleCursor& SampleCursor::operator=(const SampleCursor& other) {
  if (this != &other) *this = SampleCursor(other);
  return *this;
}

bool SampleCursor::refill() {
  for (;;) {
    switch (phase_) {
      case Phase::kBlocks: {
        const SampleStore::Channel& ch = store_->channels_[static_cast<std::size_t>(channel_)];
        if (block_ < ch.blocks.size()) {
          at_ = ch.blocks[block_++].get();
          end_ = at_ + store_->limits_.blockSamples;
          return true;
        }
        phase_ = Phase::kFile;
        break;
      }
      case Phase::kFile: {
        const SampleStore::Channel& ch = store_->channels_[static_cast<std::size_t>(channel_)];
        if (filePos_ < ch.spilled) {
          std::size_t n = static_cast<std::size_t>(
              std::min<std::uint64_t>(store_->limits_.blockSamples, ch.spilled - filePos_));
          if (!buffer_) {
            buffer_ = std::make_unique_for_overwrite<Sample[]>(store_->limits_.blockSamples);
          }
          if (!store_->readBack(ch, filePos_, buffer_.get(), n)) {
            store_->failed_ = true;
            phase_ = Phase::kDone;
            buffer_.reset();
            at_ = end_ = nullptr;
            return false;
          }
          filePos_ += n;
          at_ = buffer_.get();
          end_ = at_ + n;
          return true;
        }
        phase_ = Phase::kTail;
        buffer_.reset();
        break;
      }
      case Phase::kTail: {
        const SampleStore::Channel& ch = store_->channels_[static_cast<std::size_t>(channel_)];
        phase_ = Phase::kDone;
        if (ch.fill > 0) {
          at_ = ch.tail;
          end_ = ch.tail + ch.fill;
          return true;
        }
        break;
      }
      case Phase::kDone:
        return false;
    }
  }
}

}  // namespace tracedrive
