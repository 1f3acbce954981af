// SPDX-License-Identifier: MIT
/*
 * The names of the event form's data files.
 *
 *   out/blink.cir  ->  out/blink.<hash>.pins.dsrc   out/blink.<hash>.power.dsrc
 *   .model pinsrc d_source(input_file="/abs/out/blink.<hash>.pins.dsrc")
 *
 * <hash> is 16 lower-case hex digits of the file's bytes (64-bit FNV-1a), so
 * the same trace gives the same names and a new run puts its files beside
 * the ones the old netlist reads. ngspice 39 reads the quoted name in lower
 * case, and stops at ' ; = { or a " $" or "//" (the last two start a
 * comment); where the absolute path has one, the netlist gives the name
 * alone, which ngspice looks up beside the netlist it runs.
 */
#include "app/data_files.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace tracedrive {

namespace {

bool isCapital(char c) { return c >= 'A' && c <= 'Z'; }

bool hasCapital(std::string_view text) { return std::ranges::any_of(text, isCapital); }

// The output's name without its folder and extension, in lower case.
std::string stemOf(std::string_view outputPath) {
  std::string stem = std::filesystem::path(outputPath).filename().replace_extension().string();
  for (char& c : stem) {
    if (isCapital(c)) c = static_cast<char>(c - 'A' + 'a');
  }
  return stem;
}

std::string folderOf(std::string_view outputPath) {
  std::size_t slash = outputPath.rfind('/');
  return slash == std::string_view::npos ? std::string()
                                         : std::string(outputPath.substr(0, slash + 1));
}

bool isHexDigits(std::string_view text) {
  return std::ranges::all_of(
      text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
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

DataFileName nameDataFile(std::string_view outputPath, std::string_view kind, std::uint64_t hash) {
  DataFileName file;
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
  file.folder = folderOf(outputPath);
  file.name = stemOf(outputPath) + "." + digits + "." + std::string(kind) + ".dsrc";
  file.path = file.folder + file.name;

  std::error_code ignored;
  std::filesystem::path absolute = std::filesystem::absolute(file.path, ignored);
  file.reference = absolute.empty() ? file.path : absolute.lexically_normal().string();
  if (ngspiceReadsName(file.reference)) return file;
  if (!ngspiceReadsName(file.name)) {
    file.refusal = "Error, cannot open " + file.path + ": its name cannot stand in a netlist\n";
    return file;
  }
  // The file name alone is looked up beside the netlist that ngspice runs.
  file.reference = file.name;
  if (hasCapital(absolute.string())) {
    file.warning = "WARNING, ngspice reads data file names in lower case: the netlist names " +
                   file.name +
                   " without its folder, and ngspice finds it only beside the netlist it runs\n";
  } else {
    file.warning =
        "WARNING, ngspice cannot read the folder of the data files inside "
        "input_file=\"...\": the netlist names " +
        file.name + " without its folder, and ngspice finds it only beside the netlist it runs\n";
  }
  return file;
}

bool isDataFileName(std::string_view outputPath, std::string_view name) {
  const std::string stem = stemOf(outputPath) + ".";
  if (!name.starts_with(stem)) return false;
  name.remove_prefix(stem.size());
  constexpr std::string_view kKinds[] = {"pins.dsrc", "power.dsrc"};
  return std::ranges::any_of(kKinds, [&](std::string_view kind) {
    return name == kind || (name.size() == 17 + kind.size() && name.ends_with(kind) &&
                            name[16] == '.' && isHexDigits(name.substr(0, 16)));
  });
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
