// SPDX-License-Identifier: MIT
#include "io/refusal.h"

#include <gtest/gtest.h>

namespace tracedrive {
namespace {

// Checks the exact text with and without a reason, from cannotLine() itself and through
// putCannot() into a sink.
TEST(Refusal, NamesTheActTheFileAndTheReason) {
  EXPECT_EQ(cannotLine("open", "out.cir"), "Error, cannot open out.cir\n");
  EXPECT_EQ(cannotLine("read", "in.vcd", "it is a folder"),
            "Error, cannot read in.vcd: it is a folder\n");
  StringSink console;
  // The space in the path comes through as it is, unquoted and unescaped.
  putCannot(console, "write", "/tmp/x y");
  EXPECT_EQ(console.text(), "Error, cannot write /tmp/x y\n");
}

}  // namespace
}  // namespace tracedrive
