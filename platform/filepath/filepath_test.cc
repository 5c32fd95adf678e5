/*
 * Checks lexical path cleaning and joining against tables of inputs and expected outputs.
 */
#include "platform/filepath/filepath.h"

#include <gtest/gtest.h>

namespace platform::filepath {
namespace {

// Trace of "a/../../b/./c/..": "a" is dropped by the first "..". The second ".." has nothing to
// remove, so it is kept and becomes a floor. Then "b" and "c" are added, and the last ".." removes
// "c", giving "../b".
TEST(CleanTest, Table) {
  struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"", "."},
      {".", "."},
      {"/", "/"},
      {"//", "/"},
      {"abc", "abc"},
      {"abc/", "abc"},
      {"a//b///c", "a/b/c"},
      {"./a/./b/.", "a/b"},
      {"a/b/..", "a"},
      {"a/b/../..", "."},
      {"a/b/../../..", ".."},
      {"../../a", "../../a"},
      {"../a/../..", "../.."},
      {"/..", "/"},
      {"/../a/../../b", "/b"},
      {"a/../../b/./c/..", "../b"},
      {"@cluster//pools/", "@cluster/pools"},
  };
  for (const auto& c : cases) EXPECT_EQ(Clean(c.in), c.want) << c.in;
}

TEST(JoinTest, Table) {
  EXPECT_EQ(Join({}), "");
  EXPECT_EQ(Join({"", ""}), "");
  EXPECT_EQ(Join({"@cluster", "pools"}), "@cluster/pools");
  EXPECT_EQ(Join({"@cluster/", "/repositories/"}), "@cluster/repositories");
  EXPECT_EQ(Join({"", "a", "", "b"}), "a/b");
  // A root element keeps the result rooted, and the separator after it is not doubled.
  EXPECT_EQ(Join({"/", "a"}), "/a");
  EXPECT_EQ(Join({"a", "..", "..", "b"}), "../b");
}

}  // namespace
}  // namespace platform::filepath
