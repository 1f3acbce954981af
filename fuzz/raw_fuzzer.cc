// SPDX-License-Identifier: MIT
// libFuzzer target for the result reader: arbitrary bytes as a simulator's
// raw file, opened by content and read to its end, asking for the first
// transient analysis (and, by the first byte, the second) and two vectors,
// as the check asks.
//
// Besides the sanitizers' checks it stops when
//  - a call fails without saying why, or says why and succeeds;
//  - a fault does not stay raised: a call after it gives anything else;
//  - a row holds a time earlier than the one before it, or a value that is
//    not finite;
//  - a missing vector is named by an index outside the request;
//  - the file is shorter than the rows read from it could be (a binary row
//    of two values takes 16 bytes, an ASCII one at least 6).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>

#include "check/result_reader.h"
#include "io/byte_source.h"

namespace {

using namespace tracedrive;

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  MemorySource memory(bytes);
  PeekedSource source(memory, 64);
  std::string why;
  std::unique_ptr<ResultReader> reader = openResult(source, why);
  if (!reader) {
    require(!why.empty());
    return 0;
  }
  ResultRequest request{{"v(1)", "V(out)"}, size > 0 && (data[0] & 1) ? 2u : 1u};
  if (!reader->open(request)) {
    require(!reader->error().empty());
    if (reader->missingVector()) require(*reader->missingVector() < request.vectors.size());
    require(reader->next() == ReadStatus::kFault);
    return 0;
  }
  require(reader->error().empty());
  double last = -std::numeric_limits<double>::infinity();
  ReadStatus status = ReadStatus::kRow;
  std::uint64_t rows = 0;
  while ((status = reader->next()) == ReadStatus::kRow) {
    const auto row = reader->row();
    require(row.size() == 3);
    for (double v : row) require(std::isfinite(v));
    require(row[0] >= last);
    last = row[0];
    ++rows;
    require(rows * 6 <= size);
  }
  require(rows == reader->rowsRead());
  if (status == ReadStatus::kFault) {
    require(!reader->error().empty());
    require(reader->next() == ReadStatus::kFault);
  } else {
    require(reader->error().empty());
    require(reader->next() == ReadStatus::kEnd);
  }
  return 0;
}
