// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tracedrive {

/// Where one data file of the event form goes, and how the netlist names it.
struct DataFileName {
  std::string folder;     ///< the folder beside the netlist: "" or ending in '/'
  std::string name;       ///< its name there: `blink.<hash>.pins.dsrc`
  std::string path;       ///< folder + name
  std::string reference;  ///< what the netlist's input_file="..." holds
  std::string warning;    ///< the console line when the netlist names it without its folder
  std::string refusal;    ///< the error line when no name of it can stand in the netlist
};

/// The data file of `kind` ("pins" or "power") for the netlist at
/// `outputPath`, whose bytes hash to `hash`. It is named after the output
/// without its extension, in lower case (ngspice reads a d_source file name
/// in lower case), and after its content, so that a new run never writes
/// over a file an older netlist still reads: `out/Blink.cir` gives
/// `out/blink.<16 hex digits>.pins.dsrc`. The netlist names it by its
/// absolute path, or by its name alone (looked up beside the netlist that
/// ngspice runs, with a warning) when ngspice cannot read that path; a name
/// that ngspice cannot read either is refused.
DataFileName nameDataFile(std::string_view outputPath, std::string_view kind, std::uint64_t hash);

/// True when ngspice (39) reads `text` inside input_file="..." as it is:
/// no capital, none of " ' ; = { and no control byte, no " $" (a comment)
/// and no "//" (a comment).
bool ngspiceReadsName(std::string_view text);

/// True when `name` is one that a data file of the netlist at `outputPath`
/// has now or had before content names: `<stem>.pins.dsrc`,
/// `<stem>.<16 hex digits>.pins.dsrc`, and the same for power.
bool isDataFileName(std::string_view outputPath, std::string_view name);

/// True when `name` has the form of a data file of any netlist, with or
/// without content names: `<something>.pins.dsrc` or `<something>.power.dsrc`.
bool isAnyDataFileName(std::string_view name);

/// Gives `use` the name inside every complete `input_file="..."` of
/// `text`, a piece of a netlist's text; returns how much of `text` is done
/// with: all but a reference still open at its end, or a tail that may
/// start one (the caller puts it before the next piece).
std::size_t forEachReference(std::string_view text,
                             const std::function<void(std::string_view)>& use);

}  // namespace tracedrive
