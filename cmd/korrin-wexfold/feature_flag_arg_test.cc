/*
 * Tests the feature flag option: how Set splits and appends keys, where a bad key stops it, and
 * how two ToContext calls combine the enabled and disabled lists into incoming metadata.
 */
#include "cmd/korrin-wexfold/feature_flag_arg.h"

#include <gtest/gtest.h>

#include "platform/metadata/metadata.h"

namespace korrin::wexfold_cmd {
namespace {

class FeatureFlagArgTest : public ::testing::Test {
 protected:
  // Runs once before the suite's tests, ahead of any key being parsed.
  static void SetUpTestSuite() { featureflag::Init(); }
};

TEST_F(FeatureFlagArgTest, SetAppendsEachKey) {
  featureFlagArg arg;
  EXPECT_FALSE(arg.Set(""));
  EXPECT_EQ(arg.String(), "");
  // An unregistered key still parses: it becomes a flag whose name drops the prefix and turns
  // dashes into underscores, off by default.
  EXPECT_FALSE(arg.Set("korrin-feature-gpg-signing,korrin-feature-not-defined"));
  EXPECT_FALSE(arg.Set("korrin-feature-gpg-signing"));
  ASSERT_EQ(arg.flags.size(), 3u);
  EXPECT_EQ(arg.flags[0], featureflag::GPGSigning());
  EXPECT_EQ(arg.flags[1].Name, "not_defined");
  EXPECT_FALSE(arg.flags[1].OnByDefault);
  EXPECT_EQ(arg.String(),
            "korrin-feature-gpg-signing,korrin-feature-not-defined,korrin-feature-gpg-signing");
}

TEST_F(FeatureFlagArgTest, FirstBadPartEndsSet) {
  struct Case {
    std::string text, want;
    size_t appended;
  };
  // Example: "korrin-feature-a,,korrin-feature-b" appends a, then parses the empty text between
  // the commas and stops, so b is never read.
  const Case cases[] = {
      {"gpg-signing", "not a feature flag: \"gpg-signing\"", 0},
      {"korrin-feature-a,,korrin-feature-b", "not a feature flag: \"\"", 1},
      {"korrin-feature-a,", "not a feature flag: \"\"", 1},
      {",korrin-feature-a", "not a feature flag: \"\"", 0},
      {"korrin-feature-a,x,y", "not a feature flag: \"x\"", 1},
  };
  for (const auto& c : cases) {
    featureFlagArg arg;
    auto err = arg.Set(c.text);
    EXPECT_EQ(err ? err.Text() : "", c.want) << c.text;
    EXPECT_EQ(arg.flags.size(), c.appended) << c.text;
  }
}

// The run's context: the enabled list, then the disabled list, on a context that may already carry
// metadata. Keys come out lowered, repeated flags set once, a flag in both lists "false", and the
// caller's metadata is left as it was.
TEST_F(FeatureFlagArgTest, DisabledAfterEnabledWins) {
  featureFlagArg enabled, disabled;
  ASSERT_FALSE(enabled.Set("korrin-feature-a_b,korrin-feature-c,korrin-feature-c"));
  ASSERT_FALSE(enabled.Set("korrin-feature-D,korrin-feature-gpg-signing,korrin-feature-a_b"));
  ASSERT_FALSE(disabled.Set("korrin-feature-c,korrin-feature-e,korrin-feature-c"));
  const platform::metadata::MD caller{{"X-Other", {"1", "2"}},
                                      {"korrin-feature-gpg-signing", {"false", "x"}},
                                      {"korrin-feature-e", {"true"}}};
  // Runs once on a bare context and once on a context already carrying metadata, including
  // conflicting values for gpg-signing and e.
  for (const bool with_caller_md : {false, true}) {
    auto start = platform::context::Context::Background();
    if (with_caller_md) start = platform::metadata::NewIncomingContext(start, caller);
    // The enabled list is applied first and the disabled list on top of it, so c, which is in
    // both, ends "false".
    auto ctx = disabled.ToContext(enabled.ToContext(start, true), false);
    auto md = platform::metadata::FromIncomingContext(ctx);
    ASSERT_TRUE(md);
    // Keys are lowered and underscores become dashes ("a_b" to "a-b", "D" to "d"), and repeats
    // give one value. The caller's gpg-signing {"false", "x"} is replaced by {"true"}, and its e
    // "true" becomes "false".
    platform::metadata::MD want{{"korrin-feature-a-b", {"true"}},
                                {"korrin-feature-c", {"false"}},
                                {"korrin-feature-d", {"true"}},
                                {"korrin-feature-e", {"false"}},
                                {"korrin-feature-gpg-signing", {"true"}}};
    // Stays empty without caller metadata. With it, the starting context keeps the caller's
    // metadata with keys lowered, untouched by the ToContext calls.
    platform::metadata::MD unchanged;
    if (with_caller_md) {
      want["x-other"] = {"1", "2"};
      unchanged = {{"x-other", {"1", "2"}},
                   {"korrin-feature-gpg-signing", {"false", "x"}},
                   {"korrin-feature-e", {"true"}}};
    }
    EXPECT_EQ(*md, want) << with_caller_md;
    EXPECT_EQ(platform::metadata::FromIncomingContext(start).value_or(platform::metadata::MD()),
              unchanged);
  }
  // With no flags, no metadata is attached at all, rather than an empty map.
  featureFlagArg empty;
  EXPECT_FALSE(platform::metadata::FromIncomingContext(
      empty.ToContext(platform::context::Context::Background(), true)));
}

}  // namespace
}  // namespace korrin::wexfold_cmd
