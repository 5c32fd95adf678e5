#include "cmd/korrin-wexfold/feature_flag_arg.h"

#include <gtest/gtest.h>

#include "platform/metadata/metadata.h"

namespace korrin::wexfold_cmd {
namespace {

class FeatureFlagArgTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { featureflag::Init(); }
};

TEST_F(FeatureFlagArgTest, SetAppendsEachKey) {
  featureFlagArg arg;
  EXPECT_FALSE(arg.Set(""));
  EXPECT_EQ(arg.String(), "");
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

TEST_F(FeatureFlagArgTest, DisabledAfterEnabledWins) {
  featureFlagArg enabled, disabled;
  ASSERT_FALSE(enabled.Set("korrin-feature-a_b,korrin-feature-c,korrin-feature-c"));
  ASSERT_FALSE(disabled.Set("korrin-feature-c"));
  auto ctx = platform::context::Context::Background();
  ctx = disabled.ToContext(enabled.ToContext(ctx, true), false);
  auto md = platform::metadata::FromIncomingContext(ctx);
  ASSERT_TRUE(md);
  EXPECT_EQ(*md, (platform::metadata::MD{{"korrin-feature-a-b", {"true"}},
                                         {"korrin-feature-c", {"false"}}}));
  featureFlagArg empty;
  EXPECT_FALSE(platform::metadata::FromIncomingContext(
      empty.ToContext(platform::context::Context::Background(), true)));
}

}  // namespace
}  // namespace korrin::wexfold_cmd
