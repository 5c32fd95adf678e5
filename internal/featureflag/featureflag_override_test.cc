// The testing override, set in the environment before Init, in a process of its own.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "internal/featureflag/featureflag.h"
#include "internal/featureflag/testing_util.h"
#include "platform/metadata/metadata.h"

namespace korrin::featureflag {
namespace {

namespace metadata = platform::metadata;
using platform::context::Context;

TEST(FeatureFlagOverride, EveryFlagIsOnAndNothingIsCounted) {
  setenv(EnableAllFeatureFlagsEnvVar, "true", 1);
  Init();
  // Read once: a later change has no effect.
  setenv(EnableAllFeatureFlagsEnvVar, "false", 1);

  const Context contexts[] = {
      Context::Background(),
      metadata::NewIncomingContext(Context::Background(),
                                   {{"korrin-feature-gpg-signing", {"false"}},
                                    {"korrin-feature-mailmap-options", {"false"}}}),
      metadata::NewIncomingContext(Context::Background(),
                                   {{"require_explicit_feature_flag_checks", {"true"}}}),
  };
  for (const auto& [name, flag] : flagsByName()) {
    for (const Context& ctx : contexts) {
      EXPECT_TRUE(flag.IsEnabled(ctx)) << name;
      EXPECT_FALSE(flag.IsDisabled(ctx)) << name;
    }
  }
  EXPECT_TRUE((FeatureFlag{"undefined_flag", false}.IsEnabled(contexts[2])));
  EXPECT_TRUE(testutil::FlagCheckSeries().empty());
  EXPECT_EQ(flagsByName().size(), 9u);
}

}  // namespace
}  // namespace korrin::featureflag
