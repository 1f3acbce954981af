// SPDX-License-Identifier: MIT
/*
 * What every result the check reads must be, whatever its format: rows in
 * time order (a row may share the time of the one before it, as a
 * simulator's rows at a breakpoint do, but never come before it), and
 * every value the check takes a finite number. A file is chosen a reader
 * by its first bytes; a file that is plainly something else (a VCD trace,
 * NUL bytes) is named as what it is.
 */
#include "check/result_reader.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <utility>

#include "check/gnucap_table.h"
#include "check/ltspice_raw.h"
#include "check/raw_reader.h"

namespace tracedrive {

bool ResultReader::fault(std::string why) {
  if (error_.empty()) error_ = std::move(why);
  return false;
}

bool ResultReader::missing(std::size_t index, std::string shown) {
  if (error_.empty()) {
    missing_ = index;
    shown_ = std::move(shown);
  }
  return fault("it has no vector " + (index < names_.size() ? names_[index] : std::string("?")));
}

bool ResultReader::open(const ResultRequest& request) {
  if (!error_.empty()) return false;
  if (opened_) return fault("its analysis is open already");
  names_ = request.vectors;
  row_.assign(request.vectors.size() + 1, 0.0);
  if (!openAnalysis(request)) return fault("it cannot be read");
  opened_ = true;
  return true;
}

ReadStatus ResultReader::next() {
  if (!error_.empty()) return ReadStatus::kFault;
  if (!opened_) {
    fault("no analysis of it is open");
    return ReadStatus::kFault;
  }
  const double before = row_[0];
  const ReadStatus status = readRow(row_);
  if (status == ReadStatus::kFault) {
    fault("it cannot be read");
    return ReadStatus::kFault;
  }
  if (status == ReadStatus::kEnd) return status;
  const std::string point = std::to_string(rowsRead_);
  if (!std::isfinite(row_[0])) {
    fault("the time of point " + point + " is not a finite number");
    return ReadStatus::kFault;
  }
  for (std::size_t i = 1; i < row_.size(); ++i) {
    if (!std::isfinite(row_[i])) {
      fault(names_[i - 1] + " at point " + point + " is not a finite number");
      return ReadStatus::kFault;
    }
  }
  if (rowsRead_ > 0 && row_[0] < before) {
    fault("time goes back at point " + point);
    return ReadStatus::kFault;
  }
  ++rowsRead_;
  return ReadStatus::kRow;
}

PeekedSource::PeekedSource(ByteSource& source, std::size_t ahead) : source_(source) {
  head_.resize(ahead);
  std::size_t got = 0;
  while (got < ahead) {
    const std::ptrdiff_t n = source_.read(head_.data() + got, ahead - got);
    if (n < 0) failed_ = true;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  head_.resize(got);
}

std::ptrdiff_t PeekedSource::read(char* out, std::size_t n) {
  if (at_ < head_.size()) {
    const std::size_t take = std::min(n, head_.size() - at_);
    std::memcpy(out, head_.data() + at_, take);
    at_ += take;
    return static_cast<std::ptrdiff_t>(take);
  }
  if (failed_) return -1;
  return source_.read(out, n);
}

namespace {

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  }
  return true;
}

// True when `head` begins as a VCD trace does: a declaration keyword.
bool looksLikeVcd(std::string_view head) {
  while (!head.empty() && std::isspace(static_cast<unsigned char>(head.front())))
    head.remove_prefix(1);
  constexpr std::string_view kKeywords[] = {"$date",    "$version", "$timescale",
                                            "$comment", "$scope",   "$var"};
  return std::ranges::any_of(kKeywords,
                             [&](std::string_view keyword) { return head.starts_with(keyword); });
}

// Reads what is left of `source` after a head that began with NUL: true
// when it holds nothing else.
bool onlyNulBytes(std::string_view head, ByteSource& source) {
  if (head.find_first_not_of('\0') != std::string_view::npos) return false;
  char block[4096];
  for (;;) {
    const std::ptrdiff_t n = source.read(block, sizeof block);
    if (n < 0) return false;
    if (n == 0) return true;
    if (std::any_of(block, block + n, [](char c) { return c != '\0'; })) return false;
  }
}

}  // namespace

bool looksLikeRawFile(std::string_view head) { return startsWithNoCase(head, "Title:"); }

std::unique_ptr<ResultReader> openResult(PeekedSource& source, std::string& why) {
  std::string_view head = source.head();
  if (!head.empty() && head.front() == '\0') {
    why = onlyNulBytes(head, source) ? "it holds only NUL bytes"
                                     : "it is not a simulation's result (it begins with NUL bytes)";
    return nullptr;
  }
  if (looksLikeVcd(head)) {
    why =
        "it is a VCD trace, not a simulation's result (the trace comes first: "
        "tracedrive-check INPUT.vcd RESULT.raw)";
    return nullptr;
  }
  if (looksLikeLtspiceRaw(head)) return std::make_unique<LtspiceRawReader>(source);
  if (looksLikeGnucapOutput(head)) return std::make_unique<GnucapTableReader>(source);
  // A raw file of ngspice or Xyce, or no result at all: the raw reader says which.
  return std::make_unique<RawReader>(source);
}

}  // namespace tracedrive
