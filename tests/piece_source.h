// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "io/byte_source.h"

namespace tracedrive::testing {

// Hands out its data in small pieces of varying size (1 to 23 bytes), so
// that words straddle the reader's blocks. Header-only, for the tests and
// the fuzzer alike.
class PieceSource final : public ByteSource {
 public:
  /// A source over `data` (which must outlive it), whose first piece is `first` bytes.
  PieceSource(std::string_view data, std::size_t first) : data_(data), step_(first) {}
  std::ptrdiff_t read(char* out, std::size_t n) override {
    std::size_t count = std::min({n, step_, data_.size()});
    if (count > 0) std::memcpy(out, data_.data(), count);
    data_.remove_prefix(count);
    step_ = step_ * 5 % 23 + 1;
    return static_cast<std::ptrdiff_t>(count);
  }

 private:
  std::string_view data_;
  std::size_t step_;
};

}  // namespace tracedrive::testing
