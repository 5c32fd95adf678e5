/*
 * Checks plain compilation, that options reach RE2, and that a bad pattern stops the process.
 */
#include "platform/regexp/regexp.h"

#include <gtest/gtest.h>

namespace platform::regexp {
namespace {

TEST(MustCompileTest, Compiles) {
  auto re = MustCompile(R"(\A[[:alnum:]]+\z)");
  EXPECT_TRUE(RE2::PartialMatch("abc1", *re));
  // \z allows no trailing line feed, unlike $ in some syntaxes.
  EXPECT_FALSE(RE2::PartialMatch("abc\n", *re));
}

TEST(MustCompileTest, OptionsApply) {
  RE2::Options latin1;
  latin1.set_encoding(RE2::Options::EncodingLatin1);
  auto bytes = MustCompile(R"(\A.*/x\z)", latin1);
  // Under Latin-1, "." matches the byte 0xff.
  EXPECT_TRUE(RE2::PartialMatch("a\xff/x", *bytes));
  EXPECT_FALSE(RE2::PartialMatch("a\n/x", *bytes));
  // With the default UTF-8 encoding, 0xff is not valid text, so "." cannot match it.
  EXPECT_FALSE(RE2::PartialMatch("a\xff/x", *MustCompile(R"(\A.*/x\z)")));
}

TEST(MustCompileDeathTest, InvalidPatternStops) {
  EXPECT_EXIT(MustCompile("a("), ::testing::ExitedWithCode(2),
              "panic: regexp: compiling a\\(: missing \\)");
}

}  // namespace
}  // namespace platform::regexp
