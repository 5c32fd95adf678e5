/*
 * Runs GetBool over a table of unset, empty, accepted and rejected values of one variable. Each
 * case checks the result, whether the call failed, and the exact shape of the error text.
 */
#include "internal/helper/env/env.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace korrin::env {
namespace {

constexpr const char* kVar = "KORRIN_ENV_TEST_BOOL";

TEST(GetBool, AcceptedAndRejectedTexts) {
  struct Case {
    const char* text;  // null: unset
    bool fallback;
    bool want;
    bool fails;
  };
  // In every failing row want equals fallback, because GetBool leaves the fallback in place on a
  // syntax error.
  const Case cases[] = {
      {nullptr, true, true, false},  {"", true, true, false},       {"", false, false, false},
      {"1", false, true, false},     {"t", false, true, false},     {"T", false, true, false},
      {"true", false, true, false},  {"TRUE", false, true, false},  {"True", false, true, false},
      {"0", true, false, false},     {"f", true, false, false},     {"F", true, false, false},
      {"false", true, false, false}, {"FALSE", true, false, false}, {"False", true, false, false},
      {"yes", true, true, true},     {"on", false, false, true},    {"tRUE", false, false, true},
      {" true", false, false, true}, {"true\n", true, true, true},  {"2", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(unset)");
    if (c.text) {
      setenv(kVar, c.text, 1);
    } else {
      unsetenv(kVar);
    }
    // Starting from the opposite of want means a call that never writes *value fails the check.
    bool got = !c.want;
    platform::errors::Error err = GetBool(kVar, c.fallback, &got);
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(static_cast<bool>(err), c.fails);
    if (c.fails) {
      EXPECT_EQ(err.Text().rfind(std::string("get bool ") + kVar + ": ", 0), 0u) << err.Text();
      // The cause must be kept, and the text must be exactly the prefix followed by the cause's
      // own text.
      ASSERT_TRUE(err.Unwrap());  // the parser's syntax error stays attached
      EXPECT_EQ(err.Text(), std::string("get bool ") + kVar + ": " + err.Unwrap().Text());
    }
  }
  // Clears the variable so later tests in the process do not see the last case's value.
  unsetenv(kVar);
}

}  // namespace
}  // namespace korrin::env
