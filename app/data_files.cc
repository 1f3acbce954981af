// SPDX-License-Identifier: MIT
/*
 * The names of the event form's data files.
 *
 *   out/Blink.cir  ->  out/blink.cir.<hash>.pins.dsrc   out/blink.cir.<hash>.power.dsrc
 *   .model pinsrc d_source(input_file="/abs/out/blink.cir.<hash>.pins.dsrc")
 *
 * <hash> is 16 lower-case hex digits of the file's bytes (64-bit FNV-1a), so
 * the same trace gives the same names and a new run puts its files beside
 * the ones the old netlist reads. The output's whole name goes into the
 * data file's, so board.cir and board.inc never share one.
 *
 * ngspice 39 reads the quoted name in lower case, and stops at ' ; = { or a
 * " $" or "//" (the last two start a comment). It opens a name that is not
 * absolute first in the folder of the netlist it was started on (the
 * board, not the file the board includes), then in the folder it runs in.
 * Where the absolute path cannot be read so, a netlist with the test bench
 * names the file alone; a netlist that a board includes names it by its
 * path from the folder tracedrive runs in (a board there, or ngspice run
 * there, finds it), or by the file alone when that cannot be read either.
 */
#include "app/data_files.h"
#include "io/refusal.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace tracedrive {

namespace {

bool isCapital(char c) { return c >= 'A' && c <= 'Z'; }

bool hasCapital(std::string_view text) { return std::ranges::any_of(text, isCapital); }

std::string lowerCase(std::string text) {
  for (char& c : text) {
    if (isCapital(c)) c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The output's name without its folder, in lower case.
std::string nameOf(std::string_view outputPath) {
  return lowerCase(std::filesystem::path(outputPath).filename().string());
}

// The same without its extension: the names of the data files of old.
std::string stemOf(std::string_view outputPath) {
  return lowerCase(std::filesystem::path(outputPath).filename().replace_extension().string());
}

// True when `name` is `<prefix>.<16 hex digits>.<kind>.dsrc` for a kind,
// or (with `plain`) `<prefix>.<kind>.dsrc`.
bool isNamedAfter(std::string_view prefix, std::string_view name, bool plain) {
  if (!name.starts_with(prefix) || name.size() <= prefix.size() || name[prefix.size()] != '.') {
    return false;
  }
  name.remove_prefix(prefix.size() + 1);
  constexpr std::string_view kKinds[] = {"pins.dsrc", "power.dsrc"};
  auto isHexDigits = [](std::string_view text) {
    return std::ranges::all_of(
        text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
  };
  return std::ranges::any_of(kKinds, [&](std::string_view kind) {
    return (plain && name == kind) || (name.size() == 17 + kind.size() && name.ends_with(kind) &&
                                       name[16] == '.' && isHexDigits(name.substr(0, 16)));
  });
}

std::string folderOf(std::string_view outputPath) {
  std::size_t slash = outputPath.rfind('/');
  return slash == std::string_view::npos ? std::string()
                                         : std::string(outputPath.substr(0, slash + 1));
}

}  // namespace

bool ngspiceReadsName(std::string_view text) {
  const bool bytesFit = std::ranges::all_of(text, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte != 0x7f && !isCapital(c) && c != '"' && c != '\'' && c != ';' &&
           c != '=' && c != '{';
  });
  return bytesFit && text.find(" $") == std::string_view::npos &&
         text.find("//") == std::string_view::npos;
}

DataFileName nameDataFile(std::string_view outputPath, std::string_view kind, std::uint64_t hash,
                          const NetlistPlace& place) {
  DataFileName file;
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
  file.folder = folderOf(outputPath);
  file.name = nameOf(outputPath) + "." + digits + "." + std::string(kind) + ".dsrc";
  file.path = file.folder + file.name;

  std::filesystem::path absolute(file.path);
  if (!absolute.is_absolute() && !place.workingFolder.empty()) {
    absolute = std::filesystem::path(place.workingFolder) / absolute;
  } else if (!absolute.is_absolute()) {
    std::error_code ignored;
    std::filesystem::path full = std::filesystem::absolute(absolute, ignored);
    if (!full.empty()) absolute = full;
  }
  absolute = absolute.lexically_normal();
  file.reference = absolute.string();
  if (ngspiceReadsName(file.reference)) return file;
  if (!ngspiceReadsName(file.name)) {
    file.refusal = cannotLine("open", file.path, "its name cannot stand in a netlist");
    return file;
  }
  const std::string why = hasCapital(absolute.string())
                              ? "WARNING, ngspice reads data file names in lower case: "
                              : "WARNING, ngspice cannot read the folder of the data files inside "
                                "input_file=\"...\": ";
  // A board in the working folder that includes the netlist, or ngspice
  // run there, finds the file by its path from there.
  if (!place.topLevel && absolute.is_absolute() && !place.workingFolder.empty()) {
    const std::string relative =
        absolute.lexically_relative(std::filesystem::path(place.workingFolder)).string();
    if (!relative.empty() && relative != file.name && ngspiceReadsName(relative)) {
      file.reference = relative;
      file.warning = why + "the netlist names " + relative +
                     " by its path from this folder, and ngspice finds it only from a board in "
                     "this folder or when it runs here\n";
      return file;
    }
  }
  // The file name alone is looked up beside the netlist that ngspice runs.
  file.reference = file.name;
  file.warning = why + "the netlist names " + file.name +
                 " without its folder, and ngspice finds it only beside the netlist it runs\n";
  return file;
}

std::size_t longestDataFileName(std::string_view outputPath) {
  return nameOf(outputPath).size() + std::string_view(".0123456789abcdef.power.dsrc").size();
}

bool isDataFileName(std::string_view outputPath, std::string_view name) {
  return isNamedAfter(nameOf(outputPath), name, false) ||
         isNamedAfter(stemOf(outputPath), name, true);
}

bool isCurrentDataFileName(std::string_view outputPath, std::string_view name) {
  return isNamedAfter(nameOf(outputPath), name, false);
}

bool isAnyDataFileName(std::string_view name) {
  constexpr std::string_view kEnds[] = {".pins.dsrc", ".power.dsrc"};
  return std::ranges::any_of(
      kEnds, [&](std::string_view end) { return name.size() > end.size() && name.ends_with(end); });
}

std::size_t forEachReference(std::string_view text,
                             const std::function<void(std::string_view)>& use) {
  constexpr std::string_view kOpen = "input_file=\"";
  std::size_t at = 0;
  for (;;) {
    std::size_t open = text.find(kOpen, at);
    if (open == std::string_view::npos) {
      // The last bytes may be the start of an opening.
      std::size_t tail = text.size() >= kOpen.size() ? text.size() - (kOpen.size() - 1) : 0;
      return std::max(at, tail);
    }
    std::size_t begin = open + kOpen.size();
    std::size_t end = text.find('"', begin);
    if (end == std::string_view::npos) return open;
    use(text.substr(begin, end - begin));
    at = end + 1;
  }
}

}  // namespace tracedrive
