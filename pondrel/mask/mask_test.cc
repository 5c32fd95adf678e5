/*
 * Checks, case by case, which names each matcher flags, the joined pattern texts, and that a bad
 * pattern ends the process.
 */
#include "pondrel/mask/mask.h"

#include <re2/re2.h>

#include <gtest/gtest.h>

namespace pondrel::mask {
namespace {

struct Case {
  const char* name;
  bool parameter, header;
};

TEST(MaskTest, Matchers) {
  Init();
  // "monkey" matches because "key$" may start anywhere. "tokens" and "keys" fail their "$"
  // anchors. "Proxy-Authorization" fails "^authorization$". "title" is a parameter pattern but not
  // among the six header patterns.
  const Case cases[] = {
      {"api_token", true, true},
      {"Password_Confirmation", true, true},
      {"client_secret", true, true},
      {"private_key", true, true},
      {"monkey", true, true},
      {"title", true, false},
      {"TITLE", true, false},
      {"import_url", true, false},
      {"tokens", false, false},
      {"keys", false, false},
      {"subtitle", false, false},
      {"titles", false, false},
      {"Authorization", true, true},
      {"Proxy-Authorization", false, false},
      {"X-Korrin-Token", true, true},
      {"X-Korrin-Signature-256", true, true},
      {"Content-Type", false, false},
      {"title\n", false, false},  // "$" matches only at the very end
  };
  for (const Case& c : cases) {
    EXPECT_EQ(re2::RE2::PartialMatch(c.name, parameterMatcher()), c.parameter) << c.name;
    EXPECT_EQ(re2::RE2::PartialMatch(c.name, headerMatcher()), c.header) << c.name;
  }
  // The first 24 characters show the "(?i)" prefix and the "|" joins.
  EXPECT_EQ(parameterMatcher().pattern().substr(0, 24), "(?i)token$|password|secr");
  EXPECT_EQ(headerMatcher().pattern(), "(?i)token$|password|secret|key$|signature|^authorization$");
}

TEST(MaskTest, PatternThatDoesNotCompileStopsTheProcess) {
  const std::string_view bad[] = {"ok", "(unclosed"};
  // Panic exits with code 2 and prefixes "panic: "; the regex escapes the pattern's parentheses,
  // "?" and "|".
  EXPECT_EXIT(compileRegexpFromStrings(bad), ::testing::ExitedWithCode(2),
              "panic: mask: compiling \\(\\?i\\)ok\\|\\(unclosed: missing \\)");
}

}  // namespace
}  // namespace pondrel::mask
