// SPDX-License-Identifier: MIT
/*
 * Response files: `@FILE` on a command line stands for the options in FILE.
 *
 *   # the board's options, for tracedrive and tracedrive-check alike
 *   --pins=8 --vdd=3.3
 *   --pin 0=uart_tx   --pin 1="dut.led"
 *
 * Words are split by blanks and line ends. 'single quotes' keep what they
 * hold; "double quotes" too, but for \" and \\; outside quotes a backslash
 * keeps the next character. A # that begins a word comments out the rest
 * of its line. A word @OTHER in the file is replaced by OTHER's words.
 */
#include "app/response_file.h"
#include "io/refusal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tracedrive {

namespace {

// A response file holds a command line; a larger one is some other file.
constexpr std::size_t kLongestFile = 1 << 20;
// Files that name each other would expand forever.
constexpr std::size_t kDeepestNesting = 16;

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Reads all of `path` into `text`; false, with `error` set, when it cannot.
bool readWhole(const std::string& path, std::string& text, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = cannotLine("read", path, std::strerror(errno));
    return false;
  }
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = cannotLine("read", path, std::strerror(errno));
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > kLongestFile) {
      error = cannotLine("read", path, "an option file is at most 1 MiB");
      ::close(fd);
      return false;
    }
  }
  ::close(fd);
  return true;
}

// Reads the quoted part that opens at text[i] (a quote), appending it to
// `word` and moving `i` past its closing quote; false when none closes it.
bool readQuoted(std::string_view text, std::size_t& i, std::string& word) {
  const char quote = text[i++];
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == quote) {
      ++i;
      return true;
    }
    if (quote == '"' && c == '\\' && i + 1 < text.size() &&
        (text[i + 1] == '"' || text[i + 1] == '\\')) {
      ++i;
    }
    word += text[i];
  }
  return false;
}

// Reads the word that begins at text[i] into `word`, moving `i` past it;
// false, with `error` set, for a quote left open.
bool readWord(std::string_view text, std::size_t& i, std::string& word, std::string& error) {
  while (i < text.size() && !isBlank(text[i])) {
    const char c = text[i];
    if (c == '\'' || c == '"') {
      if (!readQuoted(text, i, word)) {
        error = std::string("a ") + (c == '"' ? "double" : "single") + " quote is left open";
        return false;
      }
      continue;
    }
    if (c == '\\' && i + 1 < text.size()) ++i;
    word += text[i++];
  }
  return true;
}

// The words of one file, and how far they have been read.
struct OpenFile {
  std::vector<std::string> words;
  std::size_t next = 0;
};

// The words of the file that the word `@PATH` names; false, with `error`
// set, when it cannot be read.
bool wordsOf(const std::string& path, OpenFile& file, std::string& error) {
  std::string text;
  if (!readWhole(path, text, error)) return false;
  if (!splitResponseText(text, file.words, error)) {
    error = cannotLine("read", path, error);
    return false;
  }
  return true;
}

}  // namespace

bool splitResponseText(std::string_view text, std::vector<std::string>& words, std::string& error) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (isBlank(text[i])) {
      ++i;
    } else if (text[i] == '#') {
      while (i < text.size() && text[i] != '\n') ++i;
    } else {
      std::string word;
      if (!readWord(text, i, word, error)) return false;
      words.push_back(std::move(word));
    }
  }
  return true;
}

bool expandResponseFiles(const std::vector<std::string_view>& args, std::vector<std::string>& words,
                         std::string& error) {
  // The files being read, the command line first; a file's words take the
  // place of the word that names it.
  std::vector<OpenFile> open(1);
  open[0].words.assign(args.begin(), args.end());
  bool optionsEnded = false;
  while (!open.empty()) {
    OpenFile& file = open.back();
    if (file.next == file.words.size()) {
      open.pop_back();
      continue;
    }
    std::string word = std::move(file.words[file.next++]);
    if (optionsEnded || word.size() < 2 || word[0] != '@') {
      if (word == "--") optionsEnded = true;
      words.push_back(std::move(word));
      continue;
    }
    const std::string path = word.substr(1);
    if (open.size() > kDeepestNesting) {
      error = cannotLine("read", path, "option files nest more than 16 deep");
      return false;
    }
    OpenFile named;
    if (!wordsOf(path, named, error)) return false;
    open.push_back(std::move(named));
  }
  return true;
}

}  // namespace tracedrive
