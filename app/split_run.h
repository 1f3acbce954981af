// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/options.h"
#include "capture/slice_plan.h"
#include "io/text_sink.h"

namespace tracedrive {

// The names of the files a split run writes for the netlist path OUTPUT:
// OUTPUT without its extension is the stem of each.
struct SplitNames {
  std::string folder;  ///< where they all go: "" or ending in '/'
  std::string stem;    ///< the file name's stem: `blink` for `out/blink.cir`

  /// The names for the netlist path `outputPath`.
  explicit SplitNames(std::string_view outputPath);
  /// The netlist of slice `k` (from 1): `<stem>.<k>.cir`, without the folder.
  std::string netlist(int k) const;
  /// The raw file its job writes: `<stem>.<k>.raw`.
  std::string raw(int k) const;
  /// The log its job writes: `<stem>.<k>.log`.
  std::string log(int k) const;
  /// A list beside them: `<stem>.slices`, `<stem>.jobs`, `<stem>.sbatch`.
  std::string list(std::string_view extension) const;
};

/// `text` as one word of a POSIX shell command: in single quotes, each
/// single quote of it written '\''; nothing inside is expanded.
std::string shellQuoted(std::string_view text);

/// The manifest of `slices` (named by `names`): a line per slice, its
/// fields separated by a tab: index, first and last time of its share,
/// where its warm-up starts (seconds of the trace, each the shortest text
/// that reads back as the same double), its netlist and its raw file.
std::string manifestText(const std::vector<SliceShare>& slices, const SplitNames& names);

/// One shell command per slice, a line each: in the folder `absoluteFolder`,
/// remove the slice's old raw file and run its test bench in ngspice,
/// writing its raw file and its log.
std::string jobsText(const std::vector<SliceShare>& slices, const SplitNames& names,
                     std::string_view absoluteFolder);

/// A Slurm batch script of an array job of one task per slice, task k
/// running slice k's command as jobsText() writes it.
std::string sbatchText(const std::vector<SliceShare>& slices, const SplitNames& names,
                       std::string_view absoluteFolder);

/// Runs a conversion that splits the trace (options.split.given()): reads
/// the trace once and writes every slice's netlist with its data files, then
/// the manifest, the jobs and the Slurm job, all put in place only once
/// every one of them was written. Returns the exit status.
int runSplit(const Options& options, TextSink& console);

}  // namespace tracedrive
