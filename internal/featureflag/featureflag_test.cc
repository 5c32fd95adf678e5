/*
 * Tests the feature flag package against the real default metrics registry. Init runs once for the
 * whole process, so the tests compare counter series before and after each check instead of
 * expecting zero. The tests cover the definitions and their round trip through metadata keys, key
 * parsing, child contexts, evaluation with its counting rules, the explicit-checks rule and name
 * validation. Calls expected to stop the process run as death tests: gtest runs the call in a
 * child process, and the test checks exit code 2 and the panic text.
 */
#include "internal/featureflag/featureflag.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <mutex>
#include <optional>

#include "internal/featureflag/testing_util.h"
#include "platform/metadata/metadata.h"

namespace korrin::featureflag {
namespace {

namespace metadata = platform::metadata;
using platform::context::Context;
using ::testing::ElementsAre;

// The override is read from the environment once, by Init: set to a value that does not parse,
// it stays off.
void initOnce() {
  // call_once is needed because SetUp runs before every test, and a second Init would register the
  // counter again and stop the process.
  static std::once_flag once;
  std::call_once(once, [] {
    setenv(EnableAllFeatureFlagsEnvVar, "yes", 1);
    Init();
  });
}

class FeatureFlagTest : public ::testing::Test {
 protected:
  void SetUp() override { initOnce(); }
};

Context withMD(metadata::MD md) {
  return metadata::NewIncomingContext(Context::Background(), std::move(md));
}

TEST_F(FeatureFlagTest, Definitions) {
  // Each pair holds the accessor's flag and its expected name and default. The loop also checks
  // that the flag's metadata key parses back to the same flag and that the table holds it.
  const std::pair<const FeatureFlag*, FeatureFlag> defs[] = {
      {&FindChangedPathsBatchedValidation(), {"find_changed_paths_batched_validation", false}},
      {&GetTreeEntriesStructuredErrors(), {"get_tree_entries_structured_errors", false}},
      {&GPGSigning(), {"gpg_signing", false}},
      {&InterceptReplicateRepository(), {"intercept_replicate_repository", false}},
      {&LowerBigFileThreshold(), {"lower_big_file_threshold", false}},
      {&MailmapOptions(), {"mailmap_options", true}},
      {&ReplicateRepositoryObjectPool(), {"replicate_repository_object_pool", false}},
      {&RunCommandsInCGroup(), {"run_cmds_in_cgroup", true}},
      {&UserRebaseConfirmablePureGit(), {"user_rebase_confirmable_pure_git", false}},
  };
  for (const auto& [def, want] : defs) {
    EXPECT_EQ(*def, want);
    FeatureFlag parsed;
    // Success is a null error, which tests false.
    EXPECT_FALSE(FromMetadataKey(def->MetadataKey(), &parsed));
    EXPECT_EQ(parsed, *def);
    EXPECT_EQ(flagsByName().at(def->Name), *def);
  }
  EXPECT_EQ(GPGSigning().MetadataKey(), "korrin-feature-gpg-signing");
  EXPECT_EQ(RunCommandsInCGroup().MetadataKey(), "korrin-feature-run-cmds-in-cgroup");
}

TEST_F(FeatureFlagTest, FromMetadataKey) {
  struct Case {
    const char* key;
    FeatureFlag want;
    const char* error;
  };
  // An empty name and an upper-case name after the prefix both parse without error. The prefix
  // match is case-sensitive, so a capitalised prefix fails. The last case checks that %q escapes
  // the quote, the newline and the control byte.
  const Case cases[] = {
      {"korrin-feature-gpg-signing", {"gpg_signing", false}, nullptr},
      {"korrin-feature-mailmap-options", {"mailmap_options", true}, nullptr},
      {"korrin-feature-some-new-flag", {"some_new_flag", false}, nullptr},
      {"korrin-feature-", {"", false}, nullptr},
      {"korrin-feature-gpg_signing", {"gpg_signing", false}, nullptr},
      {"korrin-feature-MAILMAP-OPTIONS", {"MAILMAP_OPTIONS", false}, nullptr},
      {"gpg_signing", {}, "not a feature flag: \"gpg_signing\""},
      {"Korrin-Feature-gpg-signing", {}, "not a feature flag: \"Korrin-Feature-gpg-signing\""},
      {"korrin-feature", {}, "not a feature flag: \"korrin-feature\""},
      {"x\"\n\x01", {}, "not a feature flag: \"x\\\"\\n\\x01\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // The output starts out stale, so each case proves that FromMetadataKey overwrites it,
    // including with the empty flag on failure.
    FeatureFlag got{"stale", true};
    platform::errors::Error err = FromMetadataKey(c.key, &got);
    EXPECT_EQ(got, c.want);
    if (c.error) {
      EXPECT_EQ(err.Text(), c.error);
      // The failure is plain text and wraps no other error.
      EXPECT_FALSE(err.Unwrap());
    } else {
      EXPECT_FALSE(err) << err.Text();
    }
  }
}

TEST_F(FeatureFlagTest, IncomingCtxWithFeatureFlag) {
  // Two values and a mixed-case key. The child must hold one value and lowered keys, while the
  // parent's metadata, already lowered when it was attached, keeps both values.
  metadata::MD original = {{"korrin-feature-gpg-signing", {"false", "x"}}, {"Other-Key", {"v"}}};
  Context parent = withMD(original);
  Context child = IncomingCtxWithFeatureFlag(parent, GPGSigning(), true);
  EXPECT_EQ(metadata::FromIncomingContext(child),
            (metadata::MD{{"korrin-feature-gpg-signing", {"true"}}, {"other-key", {"v"}}}));
  EXPECT_EQ(metadata::FromIncomingContext(parent),
            (metadata::MD{{"korrin-feature-gpg-signing", {"false", "x"}}, {"other-key", {"v"}}}));

  // A context without metadata gets metadata holding only the flag.
  Context fresh = IncomingCtxWithFeatureFlag(Context::Background(), MailmapOptions(), false);
  EXPECT_EQ(metadata::FromIncomingContext(fresh),
            (metadata::MD{{"korrin-feature-mailmap-options", {"false"}}}));

  // A parsed upper-case name lands under the defined flag's lowered key.
  FeatureFlag upper;
  // The parsed "MAILMAP_OPTIONS" flag is not in the table, but setFlag lowers its key, so the
  // defined flag reads the value.
  ASSERT_FALSE(FromMetadataKey("korrin-feature-MAILMAP-OPTIONS", &upper));
  Context lowered = IncomingCtxWithFeatureFlag(Context::Background(), upper, true);
  EXPECT_EQ(metadata::FromIncomingContext(lowered),
            (metadata::MD{{"korrin-feature-mailmap-options", {"true"}}}));
  EXPECT_TRUE(MailmapOptions().IsEnabled(lowered));
}

TEST_F(FeatureFlagTest, Evaluation) {
  // A name with capitals gives a key that lowered request metadata never holds, so this flag
  // always falls back to its default.
  const FeatureFlag upperName{"GPG_SIGNING", false};
  const std::string gpgKey = "korrin-feature-gpg-signing";
  const std::string mailmapKey = "korrin-feature-mailmap-options";
  struct Case {
    const char* name;
    const FeatureFlag& flag;
    std::optional<metadata::MD> md;
    bool enabled;
    const char* counted;  // the series counted once, or none
  };
  // Only exactly "true" turns a flag on, and every value found is counted, even empty text or a
  // value for a flag that is on by default. An empty value list counts as absent: the default is
  // used and nothing is counted. An upper-case key in the request matches because keys are lowered
  // when the metadata is attached.
  const Case cases[] = {
      {"true", GPGSigning(), metadata::MD{{gpgKey, {"true"}}}, true,
       "enabled=\"true\",flag=\"gpg_signing\""},
      {"false", GPGSigning(), metadata::MD{{gpgKey, {"false"}}}, false,
       "enabled=\"false\",flag=\"gpg_signing\""},
      {"1", GPGSigning(), metadata::MD{{gpgKey, {"1"}}}, false,
       "enabled=\"false\",flag=\"gpg_signing\""},
      {"TRUE", GPGSigning(), metadata::MD{{gpgKey, {"TRUE"}}}, false,
       "enabled=\"false\",flag=\"gpg_signing\""},
      {"empty text", GPGSigning(), metadata::MD{{gpgKey, {""}}}, false,
       "enabled=\"false\",flag=\"gpg_signing\""},
      {"on by default, False", MailmapOptions(), metadata::MD{{mailmapKey, {"False"}}}, false,
       "enabled=\"false\",flag=\"mailmap_options\""},
      {"first value counts", GPGSigning(), metadata::MD{{gpgKey, {"false", "true"}}}, false,
       "enabled=\"false\",flag=\"gpg_signing\""},
      {"empty value list", MailmapOptions(), metadata::MD{{mailmapKey, {}}}, true, nullptr},
      {"key absent", GPGSigning(), metadata::MD{{"other", {"true"}}}, false, nullptr},
      {"no metadata", MailmapOptions(), std::nullopt, true, nullptr},
      {"upper-case key in request", GPGSigning(),
       metadata::MD{{"KORRIN-FEATURE-GPG-SIGNING", {"true"}}}, true,
       "enabled=\"true\",flag=\"gpg_signing\""},
      {"upper-case flag name never found", upperName,
       metadata::MD{{"korrin-feature-GPG-SIGNING", {"true"}}}, false, nullptr},
      {"explicit marker with a value", GPGSigning(),
       metadata::MD{{gpgKey, {"true"}}, {"require_explicit_feature_flag_checks", {}}}, true,
       "enabled=\"true\",flag=\"gpg_signing\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Context ctx = c.md ? withMD(*c.md) : Context::Background();
    // Each case runs through both IsEnabled and IsDisabled, which must agree and each count
    // exactly once.
    for (bool disabled : {false, true}) {
      std::map<std::string, double> before = testutil::FlagCheckSeries();
      bool got = disabled ? !c.flag.IsDisabled(ctx) : c.flag.IsEnabled(ctx);
      EXPECT_EQ(got, c.enabled);
      std::map<std::string, double> after = testutil::FlagCheckSeries();
      if (c.counted) {
        // The expected series must grow by exactly one. It is then removed from both maps, so the
        // comparison below proves that no other series changed.
        EXPECT_EQ(after[c.counted], before[c.counted] + 1);
        after.erase(c.counted);
        before.erase(c.counted);
      }
      EXPECT_EQ(after, before);
    }
  }
  // The exposition carries the counter's own help and type.
  EXPECT_THAT(testutil::Exposition(),
              ::testing::HasSubstr("# HELP korrin_feature_flag_checks_total Number of "
                                   "enabled/disabled checks for Korrin server side feature flags\n"
                                   "# TYPE korrin_feature_flag_checks_total counter\n"));
}

TEST_F(FeatureFlagTest, ExplicitChecksRequired) {
  std::map<std::string, double> before = testutil::FlagCheckSeries();
  // An upper-case marker still applies because keys are lowered. Its value "false" does not
  // matter, and the request has no value for gpg_signing.
  Context ctx = withMD({{"REQUIRE_EXPLICIT_FEATURE_FLAG_CHECKS", {"false"}}});
  const char* message = "panic: checking for feature \"gpg_signing\" without use of feature sets";
  EXPECT_EXIT(GPGSigning().IsEnabled(ctx), ::testing::ExitedWithCode(2), message);
  EXPECT_EXIT(GPGSigning().IsDisabled(ctx), ::testing::ExitedWithCode(2), message);
  // The panics happened in child processes, and a missing value is never counted, so the series
  // here are unchanged.
  EXPECT_EQ(testutil::FlagCheckSeries(), before);
}

TEST_F(FeatureFlagTest, FormatWithValue) {
  EXPECT_EQ(GPGSigning().FormatWithValue(true), "gpg_signing:true");
  // A flag with an empty name still formats, giving ":false".
  EXPECT_EQ(FeatureFlag{}.FormatWithValue(false), ":false");
}

TEST_F(FeatureFlagTest, NewFeatureFlagNames) {
  // One-letter names fail because the pattern needs two characters. "ab\n" fails because $ matches
  // only at the very end of the text.
  for (const char* bad : {"a", "_ab", "ab_", "Ab", "9ab", "ab\n", "a-b", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_EXIT(NewFeatureFlag(bad, "1.0", "issue", false), ::testing::ExitedWithCode(2),
                "panic: invalid feature flag name\\.");
  }
  // "a__b" passes because repeated underscores are allowed between the first and last characters.
  for (const char* good : {"ab", "a_b", "a__b", "a1"}) {
    EXPECT_EQ(NewFeatureFlag(good, "1.0", "issue", false), (FeatureFlag{good, false}));
  }
  // A later definition of a name wins in the table; the earlier value keeps its default.
  FeatureFlag first = NewFeatureFlag("twice_defined", "1.0", "issue", false);
  FeatureFlag second = NewFeatureFlag("twice_defined", "1.0", "issue", true);
  EXPECT_FALSE(first.OnByDefault);
  EXPECT_TRUE(second.OnByDefault);
  FeatureFlag parsed;
  ASSERT_FALSE(FromMetadataKey("korrin-feature-twice-defined", &parsed));
  EXPECT_TRUE(parsed.OnByDefault);
}

}  // namespace
}  // namespace korrin::featureflag
