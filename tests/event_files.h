// SPDX-License-Identifier: MIT
#pragma once

// The event form's netlist and the data files it names, read back from a
// folder: the rule every run keeps is that the netlist at OUTPUT and the
// data files its input_file="..." lines name agree, all of them in place
// and named after their bytes.

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace tracedrive::testing {

/// A netlist and the data files it names.
struct EventFiles {
  std::string netlist;                  ///< the netlist's bytes
  std::vector<std::string> references;  ///< what its input_file="..." lines hold, in order
  std::vector<std::string> names;       ///< the named files' names in the folder
  std::vector<std::string> data;        ///< their bytes, in the same order
  std::string fault;                    ///< why they do not agree; empty when they do
};

/// Reads the netlist at `netlistPath` and every data file it names (a name
/// alone beside the netlist). They agree when every named file is a
/// regular file in the netlist's folder, named `<name>.<16 hex>.<kind>.dsrc`
/// after the netlist's whole name in lower case,
/// with `kind` pins for the first and power for the second, and the folder
/// holds no other file named so.
inline EventFiles readEventFiles(const std::filesystem::path& netlistPath) {
  namespace fs = std::filesystem;
  EventFiles files;
  files.netlist = readFile(netlistPath);
  const fs::path folder = netlistPath.parent_path();
  std::string stem = netlistPath.filename().string();
  for (char& c : stem) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string open = "input_file=\"";
  for (std::size_t at = files.netlist.find(open); at != std::string::npos;
       at = files.netlist.find(open, at)) {
    at += open.size();
    std::size_t end = files.netlist.find('"', at);
    files.references.push_back(files.netlist.substr(at, end - at));
    at = end;
  }
  const char* kinds[] = {"pins", "power"};
  for (std::size_t i = 0; i < files.references.size(); ++i) {
    const fs::path ref = files.references[i];
    const fs::path path = ref.is_absolute() ? ref : folder / ref;
    files.names.push_back(path.filename().string());
    files.data.push_back(readFile(path));
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(path, ec))) {
      files.fault += "no file " + path.string() + "; ";
    } else if (!fs::equivalent(path.parent_path(), folder, ec)) {
      files.fault += path.string() + " is not beside the netlist; ";
    }
    const std::regex pattern(
        std::regex_replace(stem, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
        R"(\.[0-9a-f]{16}\.)" + (i < 2 ? kinds[i] : "?") + R"(\.dsrc)");
    if (!std::regex_match(files.names.back(), pattern)) {
      files.fault += files.names.back() + " is not named after its bytes; ";
    }
  }
  std::set<std::string> named(files.names.begin(), files.names.end());
  const std::regex any(std::regex_replace(stem, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                       R"(\.[0-9a-f]{16}\.(pins|power)\.dsrc)");
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (std::regex_match(name, any) && !named.contains(name)) {
      files.fault += "stale " + name + "; ";
    }
  }
  return files;
}

/// Every name under `dir` (recursively, links not followed) with what it
/// is: a link's text, a regular file's bytes, or its kind.
inline std::map<std::string, std::string> snapshot(const std::filesystem::path& dir,
                                                   const std::string& prefix = "") {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    const std::string name = prefix + entry.path().filename().string();
    struct stat st;
    if (lstat(entry.path().c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      files[name] = "link -> " + fs::read_symlink(entry.path()).string();
    } else if (S_ISREG(st.st_mode)) {
      files[name] = "file: " + readFile(entry.path());
    } else if (S_ISDIR(st.st_mode)) {
      files[name] = "folder";
      files.merge(snapshot(entry.path(), name + "/"));
    } else {
      files[name] = S_ISFIFO(st.st_mode) ? "fifo" : "other";
    }
  }
  return files;
}

}  // namespace tracedrive::testing
