/*
 * Checks that Init builds exactly the two ignored event names and leaves others, such as start,
 * out.
 */
#include "internal/git/trace2/trace2.h"

#include <gtest/gtest.h>

namespace korrin::git::trace2 {
namespace {

TEST(Trace2Test, IgnoredEvents) {
  Init();
  EXPECT_EQ(ignoredEvents(), (std::set<std::string, std::less<>>{"cmd_name", "exit"}));
  EXPECT_EQ(ignoredEvents().count("start"), 0u);
}

}  // namespace
}  // namespace korrin::git::trace2
