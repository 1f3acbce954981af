// SPDX-License-Identifier: MIT
// Signal names as the command line gives them.

#include "capture/signal_name.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tracedrive {
namespace {

TEST(SignalNames, SplitIntoScopesNameAndBit) {
  std::optional<SignalName> s = parseSignalName("a.b.portb[12]");
  // Stops the test here on a refusal, since the lines below dereference the optional.
  ASSERT_TRUE(s);
  EXPECT_EQ(s->scopes, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(s->name, "portb");
  EXPECT_EQ(s->bit, 12u);
  EXPECT_EQ(s->given, "a.b.portb[12]");
  // "x[1][2]" loses only its last select, so the bracket left in "x[1]" is refused; "a[1]b" does
  // not end in a bracket, so its select stays in the name and fails the same way.
  for (const char* bad : {"", ".", "a.", ".a", "a[", "a[]", "a[1", "a]", "a[1:0]", "a[-1]", "a b",
                          "a[1]b", "x[1][2]"}) {
    EXPECT_FALSE(parseSignalName(bad)) << bad;
  }
}

}  // namespace
}  // namespace tracedrive
