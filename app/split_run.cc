// SPDX-License-Identifier: MIT
/*
 * A run that splits the trace into slices, for many cores or a cluster.
 *
 *   tracedrive --split=K IN.vcd OUT.cir tb
 *
 *   OUT.1.cir ... OUT.K.cir   a test bench per slice (and the event form's
 *                             data files beside each)
 *   OUT.slices                the manifest: a line per slice,
 *                             index <TAB> share from <TAB> share to <TAB>
 *                             warm-up from <TAB> netlist <TAB> raw file
 *   OUT.jobs                  a shell command per slice, for GNU parallel
 *                             or xargs -P
 *   OUT.sbatch                a Slurm array job of a task per slice
 *
 * The trace is read once, whole; each slice is cut out of that recording
 * as a run with --from and --to would have read it. The input, the first
 * slice's files and the lists are opened before the read; every other
 * slice's files just before it is written. Every file is written
 * to a temporary and flushed before any is put in place; then, with the
 * signals held back, the netlists (each after its data files), the jobs,
 * the Slurm job and last the manifest take their names, so that a run that
 * fails before that leaves every old file as it was.
 */
#include "app/split_run.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

#include "app/output_set.h"
#include "app/run.h"
#include "app/trace_setup.h"
#include "capture/channel_binder.h"
#include "capture/recording.h"
#include "capture/trace_format.h"
#include "capture/vcd_reader.h"
#include "io/byte_source.h"
#include "io/output_file.h"
#include "io/refusal.h"
#include "netlist/driver_writer.h"

namespace tracedrive {

namespace {

std::string shortest(double v) {
  StringSink text;
  putShortest(text, v);
  return text.text();
}

std::string general(double v) {
  StringSink text;
  putGeneral(text, v);
  return text.text();
}

// The command that runs slice `k` in the jobs' folder; names begin with
// "./" so that none is taken for an option.
std::string sliceCommand(const SplitNames& names, int k) {
  const std::string raw = shellQuoted("./" + names.raw(k));
  return "rm -f " + raw + " && ngspice -b -o " + shellQuoted("./" + names.log(k)) + " -r " + raw +
         " " + shellQuoted("./" + names.netlist(k));
}

// A split's files are named one per line in its jobs and a tab apart in its
// manifest: no control byte may stand in the path.
bool hasControlByte(std::string_view path) {
  return std::ranges::any_of(path, [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
  });
}

// A slice's set holds its folder's descriptors until the run takes effect:
// thousands of slices need more than a default soft limit of 1024 allows.
void raiseDescriptorLimit() {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

// The options of slice `k`'s netlist: the run's, with its own path.
Options sliceOptions(const Options& options, const SplitNames& names, int k) {
  Options o = options;
  o.outputPath = names.folder + names.netlist(k);
  return o;
}

// The three lists, written beside the netlists.
struct Lists {
  OutputFile manifest;
  OutputFile jobs;
  OutputFile sbatch;
};

bool isInput(const std::string& path, const std::string& inputPath) {
  struct stat a, b;
  const bool there = inputPath == "-" ? ::fstat(0, &b) == 0 : ::stat(inputPath.c_str(), &b) == 0;
  return there && ::stat(path.c_str(), &a) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool openList(OutputFile& file, const std::string& path, const Options& options,
              TextSink& console) {
  if (isInput(path, options.inputPath)) {
    putCannot(console, "open", path, "it is the input file");
    return false;
  }
  if (!file.open(path)) {
    putCannot(console, "open", path);
    return false;
  }
  return true;
}

bool openLists(Lists& lists, const SplitNames& names, const Options& options, TextSink& console) {
  const bool manifest =
      openList(lists.manifest, names.folder + names.list("slices"), options, console);
  const bool jobs = openList(lists.jobs, names.folder + names.list("jobs"), options, console);
  const bool sbatch = openList(lists.sbatch, names.folder + names.list("sbatch"), options, console);
  return manifest && jobs && sbatch;
}

// Opens the netlist of slice `k` (from 2) beside the first set, which
// opened the input; false, with the refusal printed, when it cannot be.
bool openSlice(std::vector<std::unique_ptr<OutputSet>>& sets, int k, const Options& options,
               const SplitNames& names, TextSink& console) {
  sets.push_back(std::make_unique<OutputSet>(console));
  return sets.back()->openOutputs(sliceOptions(options, names, k), *sets.front());
}

// Reads the whole trace into `whole`; false, with the error printed, when it
// cannot be read or kept, or a level overflows.
bool readWhole(const Options& options, OutputSet& reading, Recording& whole, double& end,
               TextSink& console) {
  ChannelBinder binder(whole);
  prepareBinder(options, binder);
  FdSource file(reading.input());
  VcdTextSource source(file);
  VcdReader reader(binder, console);
  const ReadResult read = reader.read(source);
  if (!read.ok) {
    cannotReadTrace(console, options.inputPath, source, "tracedrive - " + options.outputPath);
    return false;
  }
  reading.closeInput();
  if (whole.store().failed()) {
    putCannot(console, "write", whole.store().folder());
    return false;
  }
  if (!levelsFit(whole, options.driver, console)) return false;
  warnEnablesWithoutChanges(options, whole, console);
  end = read.curTime;
  return true;
}

// Writes each slice's netlist into its set and finishes its files; false,
// with the error printed, when one could not be.
bool writeSlices(const Options& options, const Recording& whole,
                 const std::vector<SliceShare>& plan, std::vector<std::unique_ptr<OutputSet>>& sets,
                 const SplitNames& names, TextSink& console) {
  SliceCutter cutter(whole);
  const int count = static_cast<int>(plan.size());
  for (const SliceShare& share : plan) {
    // Each slice's files are opened just before it is written and closed
    // after: a set holds only its folder's descriptors until the commit,
    // two per slice (four in the event form), so that thousands of slices
    // fit within the descriptors a process may hold.
    if (share.index > 1 && !openSlice(sets, share.index, options, names, console)) return false;
    OutputSet& files = *sets[static_cast<std::size_t>(share.index - 1)];
    Recording part(whole.layout());
    cutter.cut(share.slice(), part);
    DriverSettings settings = options.driver;
    settings.slice = share.slice();
    settings.sliceIndex = share.index;
    settings.sliceCount = count;
    settings.shareFrom = share.shareFrom;
    // A slice is simulated to its own end, not for a second of the trace.
    if (settings.stop == StopRule::kOneSecond) settings.stop = StopRule::kAuto;
    console.put("Slice " + std::to_string(share.index) + " of " + std::to_string(count) + " [" +
                names.folder + names.netlist(share.index) + "]: the trace's " +
                general(share.warmupFrom) + " s to " + general(share.shareTo) +
                " s, its share from " + general(share.shareFrom) + " s\n");
    writeDriver(files.netlist(), part, settings, console, files.dataFiles());
    if (part.store().failed() || whole.store().failed()) {
      putCannot(console, "write", whole.store().folder());
      return false;
    }
    if (!files.finishFiles()) return false;
  }
  return true;
}

std::string absoluteFolder(const SplitNames& names) {
  std::error_code ignored;
  std::filesystem::path folder =
      std::filesystem::absolute(names.folder.empty() ? "." : names.folder, ignored)
          .lexically_normal();
  std::string text = folder.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

bool writeLists(Lists& lists, const std::vector<SliceShare>& plan, const SplitNames& names,
                TextSink& console) {
  const std::string folder = absoluteFolder(names);
  lists.manifest.sink().put(manifestText(plan, names));
  lists.jobs.sink().put(jobsText(plan, names, folder));
  lists.sbatch.sink().put(sbatchText(plan, names, folder));
  for (auto [file, extension] :
       {std::pair{&lists.manifest, "slices"}, std::pair{&lists.jobs, "jobs"},
        std::pair{&lists.sbatch, "sbatch"}}) {
    if (!file->finish()) {
      putCannot(console, "write", names.folder + names.list(extension));
      return false;
    }
  }
  return true;
}

// Puts every file in place, the manifest last: it names the set.
bool commitAll(std::vector<std::unique_ptr<OutputSet>>& sets, Lists& lists, const SplitNames& names,
               TextSink& console) {
  // A run whose report was lost has failed: it leaves every file as it was.
  if (!console.flush()) return false;
  for (std::unique_ptr<OutputSet>& files : sets) {
    if (!files->putInPlace()) return false;
  }
  for (auto [file, extension] : {std::pair{&lists.jobs, "jobs"}, std::pair{&lists.sbatch, "sbatch"},
                                 std::pair{&lists.manifest, "slices"}}) {
    if (!file->commit()) {
      putCannot(console, "write", names.folder + names.list(extension));
      return false;
    }
  }
  return true;
}

}  // namespace

SplitNames::SplitNames(std::string_view outputPath) {
  const std::size_t slash = outputPath.rfind('/');
  const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
  folder.assign(outputPath.substr(0, start));
  std::string_view name = outputPath.substr(start);
  // A leading dot is part of the name, not an extension.
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  stem.assign(name);
}

std::string SplitNames::netlist(int k) const { return stem + "." + std::to_string(k) + ".cir"; }
std::string SplitNames::raw(int k) const { return stem + "." + std::to_string(k) + ".raw"; }
std::string SplitNames::log(int k) const { return stem + "." + std::to_string(k) + ".log"; }
std::string SplitNames::list(std::string_view extension) const {
  return stem + "." + std::string(extension);
}

std::string shellQuoted(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::string manifestText(const std::vector<SliceShare>& slices, const SplitNames& names) {
  std::string text;
  for (const SliceShare& s : slices) {
    text += std::to_string(s.index) + "\t" + shortest(s.shareFrom) + "\t" + shortest(s.shareTo) +
            "\t" + shortest(s.warmupFrom) + "\t" + names.netlist(s.index) + "\t" +
            names.raw(s.index) + "\n";
  }
  return text;
}

std::string jobsText(const std::vector<SliceShare>& slices, const SplitNames& names,
                     std::string_view absoluteFolder) {
  const std::string cd = "cd " + shellQuoted(absoluteFolder) + " && ";
  std::string text;
  for (const SliceShare& s : slices) text += cd + sliceCommand(names, s.index) + "\n";
  return text;
}

std::string sbatchText(const std::vector<SliceShare>& slices, const SplitNames& names,
                       std::string_view absoluteFolder) {
  std::string text =
      "#!/bin/sh\n"
      "#SBATCH --job-name=tracedrive-slices\n"
      "#SBATCH --array=1-" +
      std::to_string(slices.size()) +
      "\n"
      "#SBATCH --ntasks=1\n"
      "#SBATCH --cpus-per-task=1\n"
      "#SBATCH --output=/dev/null\n"
      "# A task per slice of the trace: task k runs slice k's test bench in\n"
      "# ngspice, which writes the slice's raw file and its log beside it.\n"
      "cd " +
      shellQuoted(absoluteFolder) +
      " || exit 1\n"
      "case \"$SLURM_ARRAY_TASK_ID\" in\n";
  for (const SliceShare& s : slices) {
    text += "  " + std::to_string(s.index) + ") " + sliceCommand(names, s.index) + " ;;\n";
  }
  text +=
      "  *) echo \"no slice $SLURM_ARRAY_TASK_ID\" >&2; exit 1 ;;\n"
      "esac\n";
  return text;
}

int runSplit(const Options& options, TextSink& console) {
  const SplitNames names(options.outputPath);
  // Standard output carries the console, and "-.1.cir" is no netlist of "-".
  if (options.outputPath == "-") {
    putCannot(console, "open", "-");
    return kExitFailed;
  }
  if (hasControlByte(options.outputPath)) {
    putCannot(console, "open", options.outputPath,
              "the slices' jobs cannot name a path with a control character");
    return kExitFailed;
  }
  raiseDescriptorLimit();
  // The first slice's set opens the input, the others beside it.
  std::vector<std::unique_ptr<OutputSet>> sets;
  sets.push_back(std::make_unique<OutputSet>(console));
  bool opened = sets.front()->open(sliceOptions(options, names, 1));
  Lists lists;
  opened = openLists(lists, names, options, console) && opened;
  if (!opened) return kExitFailed;

  Recording whole(channelLayout(options));
  double end = 0.0;
  if (!readWhole(options, *sets.front(), whole, end, console)) return kExitFailed;
  std::string fault;
  const std::optional<std::vector<SliceShare>> plan = planSlices(options.split, end, fault);
  if (!plan) {
    putCannot(console, "split", options.inputPath, fault);
    return kExitFailed;
  }

  console.put("INFO: Processed file [" + options.inputPath + "] to table file [" + names.folder +
              names.list("slices") + "],\n max time = ");
  console.putFixed(end, 6);
  console.put('\n');
  if (!writeSlices(options, whole, *plan, sets, names, console)) return kExitFailed;
  if (!writeLists(lists, *plan, names, console)) return kExitFailed;
  return commitAll(sets, lists, names, console) ? kExitOk : kExitFailed;
}

}  // namespace tracedrive
