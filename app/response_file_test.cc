// SPDX-License-Identifier: MIT
#include "app/response_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tracedrive {
namespace {

// Feeds splitResponseText small tables of texts: the first must split into exactly the listed
// words, the second leave a quote open and must return false with a message that says so.
TEST(ResponseText, SplitsAsCompilersDo) {
  // Quoted pieces that touch join into one word, so 'it''s' gives its, while '' standing alone
  // still gives an empty word.
  struct Case {
    const char* text;
    std::vector<std::string> words;
  } cases[] = {
      {"", {}},
      {"--vdd=3.3 --pins=8\n--pin 0=tx\r\n", {"--vdd=3.3", "--pins=8", "--pin", "0=tx"}},
      {"# a comment --vdd=5\n--rise=2n # and one after\n", {"--rise=2n"}},
      {"--pin 0=a#b", {"--pin", "0=a#b"}},
      {"'a b' \"c d\" e\\ f", {"a b", "c d", "e f"}},
      {"--pin=3=\"dut.led\"x", {"--pin=3=dut.ledx"}},
      {"\"say \\\"hi\\\" \\\\ \\n\"", {"say \"hi\" \\ \\n"}},
      {"'it''s'", {"its"}},
      {"'' x", {"", "x"}},
      {"\t--z=float\f\v", {"--z=float"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words;
    std::string error;
    EXPECT_TRUE(splitResponseText(c.text, words, error)) << c.text;
    EXPECT_EQ(words, c.words) << c.text;
  }
}

TEST(ResponseText, RefusesAQuoteLeftOpen) {
  // In the last text the backslash keeps the second quote as a character, so the one before b
  // never closes.
  for (const char* text : {"--pin '0=a", "\"--vdd", "a \"b\\\""}) {
    std::vector<std::string> words;
    std::string error;
    EXPECT_FALSE(splitResponseText(text, words, error)) << text;
    EXPECT_NE(error.find("quote is left open"), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace tracedrive
