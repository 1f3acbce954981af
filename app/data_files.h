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

/// Where the netlist stands for ngspice, which decides the names it can
/// give its data files by.
struct NetlistPlace {
  std::string workingFolder;  ///< the absolute folder the run works in; "" when unknown
  bool topLevel = false;      ///< it holds the test bench: ngspice runs this netlist itself
};

/// The data file of `kind` ("pins" or "power") for the netlist at
/// `outputPath`, whose bytes hash to `hash`. It is named after the
/// output's whole name in lower case (ngspice reads a d_source file name in
/// lower case), so that two outputs of one folder never share a name
/// unless their bytes are the same, and after its content, so that a new
/// run never writes over a file an older netlist still reads:
/// `out/Blink.cir` gives `out/blink.cir.<16 hex digits>.pins.dsrc`. The
/// netlist names it by its absolute path when ngspice reads that as it
/// is. Otherwise ngspice looks a relative name up beside the netlist it
/// was started on, then in the folder it runs in: a netlist with the test
/// bench names the file alone; any other by its path from the working
/// folder, for a board there that includes it, or by the file alone (with
/// a warning for either); a name that ngspice cannot read at all is refused.
DataFileName nameDataFile(std::string_view outputPath, std::string_view kind, std::uint64_t hash,
                          const NetlistPlace& place = {});

/// The longest name a data file of the netlist at `outputPath` gets.
std::size_t longestDataFileName(std::string_view outputPath);

/// True when ngspice (39) reads `text` inside input_file="..." as it is:
/// no capital, none of " ' ; = { and no control byte, no " $" (a comment)
/// and no "//" (a comment).
bool ngspiceReadsName(std::string_view text);

/// True when `name` is one that a data file of the netlist at `outputPath`
/// has now or had before: `<name>.<16 hex digits>.pins.dsrc` after its
/// whole name, and after its name without the extension `<stem>.pins.dsrc`
/// and `<stem>.<16 hex digits>.pins.dsrc`; the same for power.
bool isDataFileName(std::string_view outputPath, std::string_view name);

/// True when `name` is one that this run's naming gives a data file of the
/// netlist at `outputPath`: `<name>.<16 hex digits>.pins.dsrc` or power.
bool isCurrentDataFileName(std::string_view outputPath, std::string_view name);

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
