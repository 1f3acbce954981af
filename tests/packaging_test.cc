// SPDX-License-Identifier: MIT
//
// What a user gets beyond the binary: the man pages and the README against
// --help, `cmake --install`, the Debian package, and a build on a machine
// without GoogleTest.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/option_registry.h"
#include "tests/test_support.h"

namespace tracedrive::testing {
namespace {

namespace fs = std::filesystem;

const std::string kVersion = TRACEDRIVE_PROJECT_VERSION;
const fs::path kBuildDir = TRACEDRIVE_BUILD_DIR;

// Runs a shell script with `args` as its positional parameters and hands back the exit status
// through `status`, which is written without a null check.
std::string runShell(const std::string& script, const std::vector<std::string>& args, int* status,
                     const fs::path& cwd = fs::current_path()) {
  // With `sh -c`, the word after the script becomes $0, so the extra "sh" is a filler that makes
  // the first of `args` arrive as "$1". Paths go in as arguments instead of being pasted into the
  // script, so blanks in them need no escaping.
  std::vector<std::string> argv = {"sh", "-c", script, "sh"};
  argv.insert(argv.end(), args.begin(), args.end());
  CommandResult r = runCommand(argv, cwd, true);
  *status = r.status;
  return r.output;
}

// ---------------------------------------------------------------------------
// The man pages

struct ManPage {
  const char* name;
  fs::path path;
};

// GoogleTest finds this overload by argument type and uses it to print the parameter, so a failure
// shows the short name instead of a dump of the struct.
void PrintTo(const ManPage& p, std::ostream* os) { *os << p.name; }

class ToolManPage : public ::testing::TestWithParam<ManPage> {};

TEST_P(ToolManPage, FormatsWithoutWarnings) {
  TRACEDRIVE_REQUIRE_TOOL("man", "man-db");
  // The order of the redirections in the script matters: "2>&1" first points the error stream at
  // the captured output, then ">/dev/null" drops the page. The other way round both would be
  // dropped and no warning could be seen. MANWIDTH=80 keeps the formatting independent of the
  // terminal, and -l reads a file by path instead of searching the man path.
  int status = 0;
  // Standard output (the page) is dropped: what is left is man's and groff's warnings.
  std::string warnings = runShell("MANWIDTH=80 man --warnings -l \"$1\" 2>&1 >/dev/null",
                                  {GetParam().path.string()}, &status);
  EXPECT_EQ(status, 0) << warnings;
  // The text is compared as well as the status, so a warning fails the test even when man exits
  // with 0.
  EXPECT_EQ(warnings, "");
}

// The empty first argument leaves the suite without an instantiation prefix. The names become test
// name suffixes, so they must be unique and may hold only letters, digits and underscores. Each
// page is checked twice: as it stands in the source tree and as the build folder holds it.
INSTANTIATE_TEST_SUITE_P(
    , ToolManPage,
    ::testing::Values(ManPage{"tracedrive_source", sourceDir() / "doc" / "tracedrive.1"},
                      ManPage{"preview_source", sourceDir() / "doc" / "tracedrive-preview.1"},
                      ManPage{"check_source", sourceDir() / "doc" / "tracedrive-check.1"},
                      ManPage{"tracedrive_built", kBuildDir / "doc" / "tracedrive.1"},
                      ManPage{"preview_built", kBuildDir / "doc" / "tracedrive-preview.1"},
                      ManPage{"check_built", kBuildDir / "doc" / "tracedrive-check.1"}),
    [](const ::testing::TestParamInfo<ManPage>& info) { return info.param.name; });

// The check above must be able to fail: a page with an unknown request warns.
TEST(ToolManPageCheck, CatchesAFaultyPage) {
  TRACEDRIVE_REQUIRE_TOOL("man", "man-db");
  TempDir dir;
  // ".XY" is the unknown request; the other lines form a valid minimal page, so the warning can be
  // traced to that one line.
  writeFile(dir / "bad.1", ".TH BAD 1\n.SH NAME\nbad \\- a page\n.XY not a macro\n");
  int status = 0;
  std::string warnings = runShell("MANWIDTH=80 man --warnings -l \"$1\" 2>&1 >/dev/null",
                                  {(dir / "bad.1").string()}, &status);
  // Only the request's name is looked for, because the rest of the wording belongs to man and
  // groff. The status is not checked here.
  EXPECT_NE(warnings.find("XY"), std::string::npos) << warnings;
}

TEST(ManPageHeader, CarriesTheProjectVersion) {
  // The headers are roff source, so a dash in a page name is "\-", which needs a doubled backslash
  // in C++. The month is a literal: changing it in the pages means changing it here too.
  struct Case {
    const char* page;
    std::string header;
  } cases[] = {
      {"tracedrive.1",
       ".TH TRACEDRIVE 1 \"December 2026\" \"tracedrive " + kVersion + "\" \"User Commands\"\n"},
      {"tracedrive-preview.1", ".TH TRACEDRIVE\\-PREVIEW 1 \"December 2026\" \"tracedrive " +
                                   kVersion + "\" \"User Commands\"\n"},
      {"tracedrive-check.1", ".TH TRACEDRIVE\\-CHECK 1 \"December 2026\" \"tracedrive " + kVersion +
                                 "\" \"User Commands\"\n"},
  };
  for (const Case& c : cases) {
    const std::string page = readFile(kBuildDir / "doc" / c.page);
    // The newline in front and the one that ends `header` make this a match of one whole line. The
    // header therefore has to follow another line; on the very first line of the page it would not
    // be found.
    EXPECT_NE(page.find("\n" + c.header), std::string::npos) << c.page << "\n" << page;
  }
}

// ---------------------------------------------------------------------------
// Every option that --help names is documented.

// The options --help names: every word "-h", "--" or "--name", standing
// after a blank, "(", "," or "|" and followed by one of those, "=" or ")".
std::set<std::string> helpOptions(const std::string& help) {
  auto opens = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '(' || c == ',' || c == '|';
  };
  // Whatever may stand before an option may also end it, so "-h|--help" gives both names; "=" and
  // ")" can only end one.
  auto closes = [&](char c) { return opens(c) || c == '=' || c == ')'; };
  std::set<std::string> names;
  for (std::size_t i = 0; i < help.size(); ++i) {
    // A word can start at the beginning of the text or after an opening character, so the dash
    // inside "--max-delay" or "read-only" does not start a new word.
    if (help[i] != '-' || (i > 0 && !opens(help[i - 1]))) continue;
    // The word runs over lowercase letters and dashes only. In "--form=pwl" it stops at "=",
    // giving "--form"; a digit or a capital also stops it, and as neither is a closing character
    // the word is then rejected.
    std::size_t end = i;
    while (end < help.size() && ((help[end] >= 'a' && help[end] <= 'z') || help[end] == '-')) ++end;
    const std::string word = help.substr(i, end - i);
    // Rejects what merely looks like an option: a lone "-", a rule such as "-----" (its third
    // character is no letter), or a name followed by other punctuation, such as "--help.".
    if ((end == help.size() || closes(help[end])) &&
        (word == "-h" || word == "--" ||
         (word.size() > 2 && word.starts_with("--") && word[2] >= 'a' && word[2] <= 'z'))) {
      names.insert(word);
    }
    // The loop's own ++i then steps over the character that ended the word. It is still seen as
    // help[i - 1] in the next round, so an option right after it is recognised.
    i = end;
  }
  return names;
}

// True when `text` holds `option` as a whole word (no letter or dash on either side).
bool mentions(const std::string& text, const std::string& option) {
  // The backslash counts as part of a word because roff writes a dash as "\-": a search for
  // "\-\-max" must not be satisfied by "\-\-max\-delay".
  auto wordChar = [](char c) { return (c >= 'a' && c <= 'z') || c == '-' || c == '\\'; };
  // A rejected hit does not end the search: in "--powerful, --power" the first place fails on the
  // "f" after it and the second one matches. Going on from at + 1 also covers overlapping hits, as
  // in a run of dashes.
  for (std::size_t at = text.find(option); at != std::string::npos;
       at = text.find(option, at + 1)) {
    const std::size_t end = at + option.size();
    if ((at == 0 || !wordChar(text[at - 1])) && (end == text.size() || !wordChar(text[end]))) {
      return true;
    }
  }
  return false;
}

// In roff a dash is written "\-".
std::string roff(const std::string& option) {
  std::string out;
  // Only dashes change, so "--max-delay" becomes "\-\-max\-delay".
  for (char c : option) out += c == '-' ? std::string("\\-") : std::string(1, c);
  return out;
}

// Ties a program to its man page. `known` is a lower bound and not the full list: options added to
// --help later are picked up without touching it, while one that disappears from --help fails the
// test.
struct DocumentedProgram {
  const char* name;
  const char* binary;
  const char* manPage;
  std::vector<const char*> known;  // options --help had when this was written
};

void PrintTo(const DocumentedProgram& p, std::ostream* os) { *os << p.name; }

class Docs : public ::testing::TestWithParam<DocumentedProgram> {};

TEST_P(Docs, EveryOptionOfHelpIsInTheManPageAndTheManual) {
  const DocumentedProgram& p = GetParam();
  CommandResult help = runCommand({p.binary, "--help"});
  ASSERT_EQ(help.status, 0);
  // The list to check comes from the program's own output, so a new option has to be documented
  // before this test passes again.
  const std::set<std::string> options = helpOptions(help.output);
  // The extraction finds at least the options the program had when this was written.
  for (const char* known : p.known) {
    EXPECT_TRUE(options.count(known)) << known << " not found in --help:\n" << help.output;
  }
  const std::string man = readFile(sourceDir() / "doc" / p.manPage);
  const std::string manual = readFile(sourceDir() / "doc" / "manual.md");
  // Stops here with one clear failure if a document is empty, instead of reporting every option as
  // missing.
  ASSERT_FALSE(man.empty());
  ASSERT_FALSE(manual.empty());
  // The same option is looked up in two spellings: with "\-" for dashes in the man page, and as
  // typed in the manual.
  for (const std::string& option : options) {
    EXPECT_TRUE(mentions(man, roff(option))) << option << " is missing from doc/" << p.manPage;
    EXPECT_TRUE(mentions(manual, option)) << option << " is missing from doc/manual.md";
  }
}

INSTANTIATE_TEST_SUITE_P(
    , Docs,
    ::testing::Values(
        DocumentedProgram{"tracedrive",
                          TRACEDRIVE_BIN,
                          "tracedrive.1",
                          {"--form", "--stop", "--wrap", "--vdd", "--rise", "--rout", "--power",
                           "--pin", "--state", "-h", "--help", "--version", "--"}},
        DocumentedProgram{"tracedrive_check",
                          TRACEDRIVE_CHECK_BIN,
                          "tracedrive-check.1",
                          {"--vdd", "--rise", "--pin", "--state", "--node", "--vil", "--vih",
                           "--max-delay", "--vcd", "-h", "--help", "--version", "--"}}),
    [](const ::testing::TestParamInfo<DocumentedProgram>& info) { return info.param.name; });

// The option list of a man page's OPTIONS section: each ".SS" title as
// "[Title]", and each heading after ".TP" or ".TQ" as --help writes it
// (".BI \-\-vdd= V" is "--vdd=V", ".BI "\-\-pin " N = NAME" is
// "--pin N=NAME", ".BR \-h ", " \-\-help" is "-h, --help").
std::vector<std::string> manOptionList(const std::string& text) {
  // The added newline lets a heading on the very first line match the "\n.SH" patterns below.
  const std::string page = "\n" + text;
  const std::size_t start = page.find("\n.SH OPTIONS\n");
  // The section ends at the next ".SH". Without one, `end` is npos, the count passed to substr
  // becomes very large, and substr cuts it at the end of the page.
  const std::size_t end = page.find("\n.SH ", start + 1);
  std::vector<std::string> list;
  // Has to come before the substr below, which throws when its start is npos. A page without an
  // OPTIONS section gives an empty list.
  if (start == std::string::npos) return list;
  std::istringstream lines(page.substr(start, end - start));
  std::string line;
  // True only while reading the line right after ".TP" or ".TQ"; macros elsewhere in the section
  // are body text and add nothing to the list.
  bool heading = false;
  while (std::getline(lines, line)) {
    if (line.starts_with(".SS ")) {
      std::string title = line.substr(4);
      // Quotes are optional in roff, so a title reads the same with or without them.
      std::erase(title, '"');
      list.push_back("[" + title + "]");
    } else if (heading && line.starts_with(".")) {
      // The macro's arguments, joined: quotes group an argument's blanks.
      std::string text;
      bool quoted = false;
      // Starts after the macro's name. Blanks outside quotes only separate arguments, which the
      // font macros join without a gap, while quoted blanks are printed: `\-h ", " \-\-help`
      // becomes "\-h, \-\-help".
      for (char c : line.substr(line.find(' ') + 1)) {
        if (c == '"') {
          quoted = !quoted;
        } else if (c != ' ' || quoted) {
          text += c;
        }
      }
      for (const char* drop : {"\\fI", "\\fR", "\\fB", "\\fP", "\\&"}) {
        for (std::size_t at; (at = text.find(drop)) != std::string::npos;) text.erase(at, 3);
      }
      // Erases only the backslash, so the dash stays and "\-\-vdd" becomes "--vdd".
      for (std::size_t at; (at = text.find("\\-")) != std::string::npos;) text.erase(at, 1);
      list.push_back(text);
    }
    // Set again after each line, so a tag macro affects just the one line that follows it.
    heading = line == ".TP" || line == ".TQ";
  }
  return list;
}

// The same list as the option registry gives it for `program`.
std::vector<std::string> registryOptionList(Program program) {
  std::vector<std::string> list;
  // The order of the groups here is the order the man pages must follow, since the two lists are
  // compared element by element.
  for (OptionGroup group :
       {OptionGroup::kForm, OptionGroup::kSlices, OptionGroup::kSplit, OptionGroup::kElectrical,
        OptionGroup::kSignals, OptionGroup::kLetGo, OptionGroup::kIbis, OptionGroup::kWarnings,
        OptionGroup::kResult, OptionGroup::kGeneral}) {
    // The checker's list has an extra section just before the general group: the options only the
    // converter uses, whatever group they belong to, in registry order.
    if (group == OptionGroup::kGeneral && program == Program::kChecker) {
      list.push_back("[" + std::string(ignoredGroupTitle()) + "]");
      for (const OptionEntry& e : optionEntries()) {
        if (e.use == OptionUse::kConverter) list.push_back(optionSynopsis(e));
      }
    }
    // The title is added with the first option that is listed, so a group with nothing for this
    // program leaves no heading behind.
    bool titled = false;
    for (const OptionEntry& e : optionEntries()) {
      if (e.group != group || !listedBy(e, program)) continue;
      if (!titled) {
        const std::string_view title = groupTitle(group);
        // A group without a title of its own appears as "[Others]", so the man page needs a
        // section with that name.
        list.push_back("[" + std::string(title.empty() ? "Others" : title) + "]");
        titled = true;
      }
      list.push_back(optionSynopsis(e));
    }
  }
  return list;
}

// Comparing whole lists checks more than presence: order, section titles and the spelling of each
// argument have to agree between the page and the registry.
TEST(DocsManPages, ListTheOptionsOfTheRegistry) {
  EXPECT_EQ(manOptionList(readFile(sourceDir() / "doc/tracedrive.1")),
            registryOptionList(Program::kConverter));
  EXPECT_EQ(manOptionList(readFile(sourceDir() / "doc/tracedrive-check.1")),
            registryOptionList(Program::kChecker));
}

TEST(DocsExtraction, ManHeadingsReadAsHelpWritesThem) {
  // Covers the rules one by one: unquoted blanks vanish and font escapes are dropped
  // ("--stop=auto|TIME"), quoted blanks stay ("--pin N=NAME"), ".TQ" starts a heading like ".TP",
  // the ".B" after ".PP" is skipped, and nothing after the next ".SH" is read.
  EXPECT_EQ(manOptionList(".SH OPTIONS\n.SS \"Netlist form\"\n.TP\n.BR \\-\\-stop = auto | "
                          "\\fITIME\\fR\ntext\n.TQ\n.BI \"\\-\\-pin \" N = NAME\n.TP\n"
                          ".BR \\-h \", \" \\-\\-help\n.PP\n.B \\-\\-not\n.SH NEXT\n.TP\n.B x\n"),
            (std::vector<std::string>{"[Netlist form]", "--stop=auto|TIME", "--pin N=NAME",
                                      "-h, --help"}));
}

TEST(DocsExtraction, OptionWordsAreFoundWhole) {
  // "pwl" and "xspice" have no dashes and are left out, "--" counts as an option by itself, and
  // "--state" is found although a parenthesis follows it.
  EXPECT_EQ(helpOptions("  --form=pwl|xspice  x\n  -h, --help  y\n  --  z\n (or --state).\n"),
            (std::set<std::string>{"--form", "-h", "--help", "--", "--state"}));
  EXPECT_TRUE(mentions("a `--` b", "--"));
  EXPECT_FALSE(mentions("only --form here", "--"));
  EXPECT_FALSE(mentions("--powerful", "--power"));
  EXPECT_TRUE(mentions(".B \\-\\-\n", roff("--")));
  EXPECT_FALSE(mentions(".B \\-\\-form\n", roff("--")));
}

// ---------------------------------------------------------------------------
// cmake --install

// Installs the build folder under `prefix`; the output on failure.
::testing::AssertionResult install(const fs::path& prefix) {
  // --prefix overrides the prefix chosen at configure time, which keeps the installation inside
  // the caller's folder. The build folder must already be fully built, because this step only
  // copies.
  CommandResult r =
      runCommand({TRACEDRIVE_CMAKE, "--install", kBuildDir.string(), "--prefix", prefix.string()},
                 kBuildDir, true);
  if (r.status == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "cmake --install: " << r.output;
}

// Lists everything below `root` that is not a directory, as paths relative to it.
std::vector<std::string> filesUnder(const fs::path& root) {
  std::vector<std::string> files;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_directory()) files.push_back(fs::relative(e.path(), root).string());
  }
  // Directory iteration has no defined order, so sorting is what makes the result comparable with
  // a fixed list.
  std::sort(files.begin(), files.end());
  return files;
}

// Keep this in the byte order of std::sort, as it is compared with the output of filesUnder:
// capitals come before lowercase letters, and "tracedrive-check.1" before "tracedrive.1" because
// "-" sorts before ".". The Debian package test reuses the list with "/usr/" in front.
const std::vector<std::string> kInstalledFiles = {
    "bin/tracedrive",
    "bin/tracedrive-check",
    "bin/tracedrive-preview",
    "share/doc/tracedrive/LICENSE",
    "share/doc/tracedrive/README.md",
    "share/doc/tracedrive/doc/manual.md",
    "share/doc/tracedrive/examples/blink/blink.cpp",
    "share/doc/tracedrive/examples/blink/blink.vcd",
    "share/man/man1/tracedrive-check.1",
    "share/man/man1/tracedrive-preview.1",
    "share/man/man1/tracedrive.1",
};

TEST(ToolInstall, PutsEveryFileInPlaceAndTheToolRunsFromThere) {
  TempDir dir;
  const fs::path prefix = dir / "prefix";
  ASSERT_TRUE(install(prefix));
  // Equality of the full lists also catches a file that is installed but not expected.
  EXPECT_EQ(filesUnder(prefix), kInstalledFiles);
  const fs::path doc = prefix / "share/doc/tracedrive";
  for (const char* file : {"README.md", "LICENSE", "doc/manual.md", "examples/blink/blink.cpp",
                           "examples/blink/blink.vcd"}) {
    // Compared inside EXPECT_TRUE, so a mismatch prints the file's name and not two complete
    // files.
    EXPECT_TRUE(readFile(doc / file) == readFile(sourceDir() / file)) << file;
  }
  // The script is installed under another name, but its contents must be the same byte for byte.
  EXPECT_TRUE(readFile(prefix / "bin/tracedrive-preview") ==
              readFile(sourceDir() / "scripts/preview"));
  EXPECT_NE(
      readFile(prefix / "share/man/man1/tracedrive.1").find("\"tracedrive " + kVersion + "\""),
      std::string::npos);
  for (const char* program : {"bin/tracedrive", "bin/tracedrive-check", "bin/tracedrive-preview"}) {
    fs::perms p = fs::status(prefix / program).permissions();
    EXPECT_NE(p & fs::perms::others_exec, fs::perms::none) << program;
  }

  // From a folder of its own, as the README says.
  fs::create_directory(dir / "work");
  const std::string tool = (prefix / "bin/tracedrive").string();
  CommandResult version = runCommand({tool, "--version"}, dir / "work");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.output, "tracedrive " + kVersion + "\n");
  CommandResult checkVersion =
      runCommand({(prefix / "bin/tracedrive-check").string(), "--version"}, dir / "work");
  EXPECT_EQ(checkVersion.status, 0);
  EXPECT_EQ(checkVersion.output, "tracedrive-check " + kVersion + "\n");
  CommandResult run =
      runCommand({tool, (doc / "examples/blink/blink.vcd").string(), "x.cir", "tb"}, dir / "work");
  ASSERT_EQ(run.status, 0) << run.output;
  const std::string netlist = readFile(dir / "work/x.cir");
  EXPECT_TRUE(netlist.starts_with("* schema.cir -- Simple Atmega SPICE model")) << netlist;
  EXPECT_NE(netlist.find("\nXatsmega "), std::string::npos);
  EXPECT_TRUE(netlist.ends_with(".END\n"));
  // The installed program is the one built here.
  ASSERT_EQ(runTracedrive({(sourceDir() / "examples/blink/blink.vcd").string(), "y.cir", "tb"},
                          dir / "work")
                .status,
            0);
  // The two runs differ in the program, the input's path and the output's name, so this also
  // requires that none of these leaks into the netlist.
  EXPECT_TRUE(netlist == readFile(dir / "work/y.cir"));
}

// The installed preview finds the tracedrive beside it, whatever the folder,
// and stops the analysis with the trace (1.6 ms, plus 10 us).
TEST(ToolInstall, PreviewDrawsTheExampleFromAnyFolder) {
  TRACEDRIVE_REQUIRE_TOOL("ngspice", "ngspice");
  TRACEDRIVE_REQUIRE_TOOL("gnuplot", "gnuplot-nox");
  TempDir dir;
  const fs::path prefix = dir / "prefix";
  ASSERT_TRUE(install(prefix));
  fs::create_directory(dir / "work");
  // `env -u` removes TRACEDRIVE from the environment, so a value set outside the test cannot reach
  // the preview script.
  CommandResult run =
      runCommand({"env", "-u", "TRACEDRIVE", (prefix / "bin/tracedrive-preview").string(),
                  (prefix / "share/doc/tracedrive/examples/blink/blink.vcd").string(), "blink.png"},
                 dir / "work", true);
  ASSERT_EQ(run.status, 0) << run.output;
  // The end time is the trace's 0.0016 s plus 0.00001 s.
  EXPECT_EQ(run.output, "tracedrive-preview: blink.png (16 pins, 0 to 0.00161 s)\n");
  const std::string png = readFile(dir / "work/blink.png");
  ASSERT_GT(png.size(), 1000u);
  // These are the eight bytes that every PNG file starts with.
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  // Nothing is left beside the picture.
  EXPECT_EQ(filesUnder(dir / "work"), std::vector<std::string>{"blink.png"});
}

// ---------------------------------------------------------------------------
// Configuring without GoogleTest, or as part of another project

struct Configure {
  const char* name;
  bool subproject;                // configure a project that adds tracedrive as a subfolder
  std::vector<std::string> args;  // beyond -S, -B and the generator
  int status;                     // 0, or nonzero for a failure
  const char* message;            // what the configure prints, once
  bool werror = false;            // the own targets compile with -Werror
  bool installs = true;           // the install rules are generated
};

void PrintTo(const Configure& c, std::ostream* os) { *os << c.name; }

class ToolCmakeConfigure : public ::testing::TestWithParam<Configure> {};

TEST_P(ToolCmakeConfigure, SaysWhetherTestsAreBuilt) {
  const Configure& c = GetParam();
  TempDir dir;
  fs::path source = sourceDir();
  if (c.subproject) {
    // The outer project lists the source by absolute path. CMake requires an explicit binary
    // folder for a subdirectory outside the tree, hence the second argument "tracedrive", which is
    // why the checks below look in "b/tracedrive".
    fs::create_directory(dir / "outer");
    writeFile(dir / "outer/CMakeLists.txt",
              "cmake_minimum_required(VERSION 3.25)\nproject(outer LANGUAGES CXX)\n"
              "add_subdirectory(\"" +
                  sourceDir().string() + "\" tracedrive)\n");
    source = dir / "outer";
  }
  std::vector<std::string> argv = {
      TRACEDRIVE_CMAKE,     "-S", source.string(),      "-B",
      (dir / "b").string(), "-G", TRACEDRIVE_GENERATOR, "-DCMAKE_CXX_COMPILER=" TRACEDRIVE_CXX};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  CommandResult r = runCommand(argv, dir.path(), true);
  // Only success against failure is compared, so the exact exit code does not matter.
  EXPECT_EQ(r.status != 0, c.status != 0) << r.output;
  // Said once.
  const std::size_t at = r.output.find(c.message);
  EXPECT_NE(at, std::string::npos) << r.output;
  // Searching again from just after the first hit must find nothing, otherwise the message was
  // printed twice.
  EXPECT_EQ(r.output.find(c.message, at + 1), std::string::npos) << r.output;
  EXPECT_FALSE(fs::exists(dir / "b/tests") || fs::exists(dir / "b/tracedrive/tests"))
      << "the test folder was configured";
  // A failed configure has no complete build files to inspect, so the remaining checks apply to
  // successful rows only.
  if (c.status != 0) return;
  // The benchmark tools belong to tracedrive's own build folder only.
  EXPECT_EQ(fs::exists(dir / "b/bench/CMakeFiles") || fs::exists(dir / "b/tracedrive/bench"),
            !c.subproject);
  // Warnings are errors only when asked for.
  const std::string commands = readFile(dir / "b/compile_commands.json");
  // Shows that the compile commands were really written; with an empty file, the check for a
  // missing -Werror would pass without proving anything.
  EXPECT_NE(commands.find("/app/main.cc"), std::string::npos) << commands;
  EXPECT_EQ(commands.find("-Werror") != std::string::npos, c.werror) << commands;
  // The install rules name the preview script, which nothing else installs.
  const std::string rules =
      readFile(dir / (c.subproject ? "b/tracedrive/cmake_install.cmake" : "b/cmake_install.cmake"));
  EXPECT_EQ(rules.find("tracedrive-preview") != std::string::npos, c.installs) << rules;
}

// The newlines on both sides make this match a complete output line, and "-- " is the prefix CMake
// puts before status messages.
const char* const kTestsOff =
    "\n-- tracedrive: tests are off (-DTRACEDRIVE_TESTS=ON builds them)\n";

// CMAKE_DISABLE_FIND_PACKAGE_GTest makes find_package(GTest) behave as if the library were absent,
// so that case can be tested on a machine that has it. The two subproject rows show that install
// rules are off there by default and come back with TRACEDRIVE_INSTALL=ON.
INSTANTIATE_TEST_SUITE_P(
    , ToolCmakeConfigure,
    ::testing::Values(
        // GoogleTest is installed wherever the suite runs: found or not, no tests unless asked.
        Configure{"by_default", false, {}, 0, kTestsOff},
        Configure{
            "without_googletest", false, {"-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON"}, 0, kTestsOff},
        Configure{"as_subproject", true, {}, 0, kTestsOff, false, false},
        Configure{
            "as_subproject_asked_to_install", true, {"-DTRACEDRIVE_INSTALL=ON"}, 0, kTestsOff},
        Configure{
            "not_installing", false, {"-DTRACEDRIVE_INSTALL=OFF"}, 0, kTestsOff, false, false},
        Configure{"warnings_as_errors", false, {"-DTRACEDRIVE_WERROR=ON"}, 0, kTestsOff, true},
        Configure{"asked_for_without_googletest",
                  false,
                  {"-DTRACEDRIVE_TESTS=ON", "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON"},
                  1,
                  "TRACEDRIVE_TESTS is ON but GoogleTest was not found"}),
    [](const ::testing::TestParamInfo<Configure>& info) { return info.param.name; });

// The README's first command: configure and build, with GoogleTest installed,
// makes the two programs and no test binary.
TEST(SlowToolCmakeBuild, TheFirstCommandBuildsOnlyThePrograms) {
  TempDir dir;
  // Configures into a fresh folder, so the result does not depend on the options or leftovers of
  // the build that runs this test.
  CommandResult configure = runCommand(
      {TRACEDRIVE_CMAKE, "-S", sourceDir().string(), "-B", (dir / "b").string(), "-G",
       TRACEDRIVE_GENERATOR, "-DCMAKE_CXX_COMPILER=" TRACEDRIVE_CXX, "-DCMAKE_BUILD_TYPE=Release"},
      dir.path(), true);
  ASSERT_EQ(configure.status, 0) << configure.output;
  CommandResult build =
      runCommand({TRACEDRIVE_CMAKE, "--build", (dir / "b").string(), "-j", "4"}, dir.path(), true);
  ASSERT_EQ(build.status, 0) << build.output;
  CommandResult version = runCommand({(dir / "b/tracedrive").string(), "--version"}, dir.path());
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.output, "tracedrive " + kVersion + "\n");
  CommandResult checkVersion =
      runCommand({(dir / "b/tracedrive-check").string(), "--version"}, dir.path());
  EXPECT_EQ(checkVersion.output, "tracedrive-check " + kVersion + "\n");
  // Looks both at the top of the build folder and in its tests folder.
  EXPECT_FALSE(fs::exists(dir / "b/tracedrive_tests"));
  EXPECT_FALSE(fs::exists(dir / "b/tests/tracedrive_tests"));
}

// ---------------------------------------------------------------------------
// The Debian package (installing and removing it under CI takes some 15 s)

std::string debField(const fs::path& deb, const std::string& field) {
  // dpkg-deb prints just the value when asked for a single field, with a newline at the end, which
  // is why the expected values end in one too. On failure the text returned matches none of the
  // callers' checks.
  CommandResult r = runCommand({"dpkg-deb", "-f", deb.string(), field});
  return r.status == 0 ? r.output : "(dpkg-deb failed)";
}

TEST(SlowToolDebianPackage, BuildsInstallsRunsAndRemoves) {
  TRACEDRIVE_REQUIRE_TOOL("dpkg-deb", "dpkg");
  TRACEDRIVE_REQUIRE_TOOL("dpkg-shlibdeps", "dpkg-dev");
  TempDir dir;
  CommandResult pack = runCommand({TRACEDRIVE_CPACK, "-G", "DEB", "-B", dir.path().string(),
                                   "--config", (kBuildDir / "CPackConfig.cmake").string()},
                                  kBuildDir, true);
  ASSERT_EQ(pack.status, 0) << pack.output;
  CommandResult arch = runCommand({"dpkg", "--print-architecture"});
  ASSERT_EQ(arch.status, 0);
  // Makes sure there is a newline to remove, since pop_back on an empty string is undefined.
  ASSERT_TRUE(arch.output.ends_with("\n"));
  arch.output.pop_back();
  // The name follows the Debian pattern of package, version and architecture: on an amd64 machine
  // it ends in "_amd64.deb".
  const fs::path deb = dir / ("tracedrive_" + kVersion + "_" + arch.output + ".deb");
  ASSERT_TRUE(fs::exists(deb)) << pack.output;

  EXPECT_EQ(debField(deb, "Package"), "tracedrive\n");
  EXPECT_EQ(debField(deb, "Version"), kVersion + "\n");
  EXPECT_EQ(debField(deb, "Recommends"), "ngspice, gnuplot-nox\n");
  const std::string depends = debField(deb, "Depends");
  // Only the start of each dependency is checked, as the minimum versions depend on the system the
  // package is built on.
  EXPECT_NE(depends.find("libc6 (>="), std::string::npos) << depends;
  EXPECT_NE(depends.find("libstdc++6 (>="), std::string::npos) << depends;
  EXPECT_NE(debField(deb, "Maintainer").find('@'), std::string::npos);
  CommandResult contents = runCommand({"dpkg-deb", "-c", deb.string()});
  for (const std::string& file : kInstalledFiles) {
    // The blank in front and the newline behind pin the complete path, so "tracedrive" is not
    // satisfied by "tracedrive-check". Unlike the install test, this does not object to additional
    // files.
    EXPECT_NE(contents.output.find(" ./usr/" + file + "\n"), std::string::npos) << file;
  }

  // The skip leaves the test at this point, after the package has been built and its fields and
  // contents checked; none of that needs root.
  if (!inCi()) {
    GTEST_SKIP() << "installing the package (dpkg -i, dpkg -r) changes the system and needs "
                    "root: it runs only with CI set";
  }
  ASSERT_EQ(geteuid(), 0u) << "dpkg -i needs root";
  const std::string status = runCommand({"dpkg-query", "-W", "-f=${Status}", "tracedrive"}).output;
  // The removal at the end would take away a copy that was there before, so the test stops before
  // changing anything.
  ASSERT_FALSE(status.starts_with("install ok installed"))
      << "tracedrive is already installed; this test would remove it";

  CommandResult installed = runCommand({"dpkg", "-i", deb.string()}, dir.path(), true);
  ASSERT_EQ(installed.status, 0) << installed.output;
  // From here to the removal the checks are EXPECT and not ASSERT: an ASSERT would return at once
  // and leave the package installed on the machine.
  CommandResult version = runCommand({"/usr/bin/tracedrive", "--version"}, dir.path());
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.output, "tracedrive " + kVersion + "\n");
  CommandResult convert = runCommand(
      {"/usr/bin/tracedrive", "/usr/share/doc/tracedrive/examples/blink/blink.vcd", "x.cir", "tb"},
      dir.path());
  EXPECT_EQ(convert.status, 0) << convert.output;
  EXPECT_TRUE(readFile(dir / "x.cir").ends_with(".END\n"));
  CommandResult checkVersion = runCommand({"/usr/bin/tracedrive-check", "--version"}, dir.path());
  EXPECT_EQ(checkVersion.output, "tracedrive-check " + kVersion + "\n");
  CommandResult removed = runCommand({"dpkg", "-r", "tracedrive"}, dir.path(), true);
  EXPECT_EQ(removed.status, 0) << removed.output;
  EXPECT_FALSE(fs::exists("/usr/bin/tracedrive"));
  EXPECT_FALSE(fs::exists("/usr/bin/tracedrive-check"));
}

}  // namespace
}  // namespace tracedrive::testing
