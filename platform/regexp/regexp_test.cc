#include "platform/regexp/regexp.h"

#include <gtest/gtest.h>

namespace platform::regexp {
namespace {

TEST(MustCompileTest, Compiles) {
  auto re = MustCompile(R"(\A[[:alnum:]]+\z)");
  EXPECT_TRUE(RE2::PartialMatch("abc1", *re));
  EXPECT_FALSE(RE2::PartialMatch("abc\n", *re));
}

TEST(MustCompileDeathTest, InvalidPatternStops) {
  EXPECT_EXIT(MustCompile("a("), ::testing::ExitedWithCode(2),
              "panic: regexp: compiling a\\(: missing \\)");
}

}  // namespace
}  // namespace platform::regexp
