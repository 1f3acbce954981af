// SPDX-License-Identifier: MIT
/*
 * The result of a split run, read as one run of the whole trace.
 *
 * The manifest (written by tracedrive --split) has a line per slice, its
 * fields a tab apart:
 *
 *   3 <TAB> 0.0008 <TAB> 0.0012 <TAB> 0.00078 <TAB> out.3.cir <TAB> out.3.raw
 *   index   share from   share to     warm-up from  netlist      raw file
 *
 * Slice k's raw file holds its netlist's time t, which is t + warm-up from
 * in the trace. Its rows count from after the previous share's end (a row
 * at a share's end belongs to that share) up to its own share's end; the
 * first slice's from its start and the last one's on to its end, as the
 * analysis of one run of the whole trace would have them.
 */
#include "check/slice_set.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

#include "check/raw_reader.h"
#include "io/byte_source.h"

namespace tracedrive {

namespace {

std::vector<std::string_view> splitTabs(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    const std::size_t tab = line.find('\t');
    fields.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) return fields;
    line.remove_prefix(tab + 1);
  }
}

std::optional<double> readTime(std::string_view text) {
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value) || value < 0) {
    return std::nullopt;
  }
  return value;
}

// One line's slice, the `number`th; nothing, with `why` set, when it is not one.
std::optional<ManifestSlice> readLine(std::string_view line, int number, std::string& why) {
  const std::vector<std::string_view> fields = splitTabs(line);
  if (fields.size() != 6) {
    why = "it has " + std::to_string(fields.size()) + " fields, not 6";
    return std::nullopt;
  }
  ManifestSlice s;
  if (fields[0] != std::to_string(number)) {
    why = "its index is \"" + std::string(fields[0]) + "\", not " + std::to_string(number);
    return std::nullopt;
  }
  s.index = number;
  const std::optional<double> from = readTime(fields[1]);
  const std::optional<double> to = readTime(fields[2]);
  const std::optional<double> warmup = readTime(fields[3]);
  if (!from || !to || !warmup || *to < *from || *warmup > *from) {
    why = "its times are not a share and a warm-up start before it";
    return std::nullopt;
  }
  if (fields[4].empty() || fields[5].empty()) {
    why = "it names no netlist or no raw file";
    return std::nullopt;
  }
  s.shareFrom = *from;
  s.shareTo = *to;
  s.warmupFrom = *warmup;
  s.netlist.assign(fields[4]);
  s.raw.assign(fields[5]);
  return s;
}


}  // namespace

bool isSliceManifest(std::string_view path) { return path.size() > 7 && path.ends_with(".slices"); }

std::optional<std::vector<ManifestSlice>> parseManifest(std::string_view text, std::string& fault) {
  std::vector<ManifestSlice> slices;
  int number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) {
      fault = "line " + std::to_string(number + 1) + " is cut short";
      return std::nullopt;
    }
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    ++number;
    std::string why;
    std::optional<ManifestSlice> s = readLine(line, number, why);
    if (s && !slices.empty() && s->shareFrom != slices.back().shareTo) {
      why = "its share does not begin where line " + std::to_string(number - 1) + "'s ends";
      s.reset();
    }
    if (!s) {
      fault = "line " + std::to_string(number) + ": " + why;
      return std::nullopt;
    }
    slices.push_back(std::move(*s));
  }
  if (slices.empty()) {
    fault = "it lists no slice";
    return std::nullopt;
  }
  return slices;
}

// The slice being read: its file and its raw reader, with the column of each vector.
struct SliceRows::Open {
  InputFile file;
  std::unique_ptr<FdSource> source;
  std::unique_ptr<RawReader> raw;
};

SliceRows::SliceRows(std::vector<ManifestSlice> slices, std::string folder,
                     std::vector<std::string> vectors)
    : slices_(std::move(slices)),
      folder_(std::move(folder)),
      vectors_(std::move(vectors)),
      values_(vectors_.size()) {}

SliceRows::~SliceRows() = default;

void SliceRows::failSlice(std::string why) {
  errors_ += "Error, slice " + std::to_string(slices_[at_].index) + " of " +
             std::to_string(slices_.size()) + ": " + slices_[at_].raw + " " + why + "\n";
  open_.reset();
  ++at_;
}

bool SliceRows::openSlice() {
  const ManifestSlice& s = slices_[at_];
  auto path = [&](const std::string& name) {
    return name.starts_with('/') ? name : folder_ + name;
  };
  struct stat raw, netlist;
  if (::stat(path(s.raw).c_str(), &raw) != 0) {
    failSlice(errno == ENOENT ? "is missing"
                              : std::string("cannot be read: ") + std::strerror(errno));
    return false;
  }
  // A raw file from before its netlist was written is an old run's.
  if (::stat(path(s.netlist).c_str(), &netlist) == 0 &&
      (raw.st_mtim.tv_sec < netlist.st_mtim.tv_sec ||
       (raw.st_mtim.tv_sec == netlist.st_mtim.tv_sec &&
        raw.st_mtim.tv_nsec < netlist.st_mtim.tv_nsec))) {
    failSlice("is older than " + s.netlist);
    return false;
  }
  auto open = std::make_unique<Open>();
  if (!open->file.open(path(s.raw))) {
    failSlice(std::string("cannot be read: ") + std::strerror(errno));
    return false;
  }
  open->source = std::make_unique<FdSource>(open->file.fd());
  open->raw = std::make_unique<RawReader>(*open->source);
  RawReader& r = *open->raw;
  if (!r.open(ResultRequest{vectors_, 1})) {
    if (std::optional<std::size_t> missing = r.missingVector()) {
      failSlice("has no vector " + vectors_[*missing]);
    } else {
      failSlice(r.error().find("cut short") != std::string::npos ? "is cut short"
                                                                 : "cannot be read: " + r.error());
    }
    return false;
  }
  open_ = std::move(open);
  lastTime_ = -1.0;
  return true;
}

bool SliceRows::finishSlice() {
  const ManifestSlice& s = slices_[at_];
  if (!open_->raw->error().empty()) {
    const std::string& why = open_->raw->error();
    failSlice(why.find("cut short") != std::string::npos ? "is cut short"
                                                         : "cannot be read: " + why);
    return false;
  }
  // The analysis must reach the share's end, within the rounding of times.
  const double need = s.shareTo - s.warmupFrom;
  if (lastTime_ < need * (1 - 1e-12)) {
    failSlice("is cut short: it ends at " + std::to_string(lastTime_ + s.warmupFrom) +
              " s of the trace, before its share's end");
    return false;
  }
  open_.reset();
  ++at_;
  return true;
}

bool SliceRows::next() {
  while (at_ < slices_.size()) {
    if (!open_ && !openSlice()) continue;
    const ManifestSlice& s = slices_[at_];
    const bool first = at_ == 0;
    const bool last = at_ + 1 == slices_.size();
    RawReader& r = *open_->raw;
    while (r.next() == ReadStatus::kRow) {
      lastTime_ = r.row()[0];
      const double t = lastTime_ + s.warmupFrom;
      if (!first && t <= s.shareFrom) continue;
      // Rows past the share are the next slice's; the last slice keeps them.
      if (!last && t > s.shareTo) break;
      time_ = t;
      for (std::size_t i = 0; i < values_.size(); ++i) {
        values_[i] = r.row()[i + 1];
      }
      return true;
    }
    finishSlice();
  }
  return false;
}

}  // namespace tracedrive
