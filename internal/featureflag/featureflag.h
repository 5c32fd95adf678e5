// Feature flags: named switches of the service that each request may turn on or off through its
// incoming metadata, under the key "korrin-feature-" followed by the name with "-" for "_".
//
// Init() reads the testing override, registers the check counter and defines the flags; it runs
// once at start-up, before any other function here. The definitions and the table do not change
// afterwards, so everything else may be called from any thread.
#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/context/context.h"
#include "platform/errors/error.h"

namespace korrin::featureflag {

// The environment variable that turns every flag on for every request, read once by Init.
inline constexpr const char* EnableAllFeatureFlagsEnvVar =
    "KORRIN_TESTING_ENABLE_ALL_FEATURE_FLAGS";

struct FeatureFlag {
  std::string Name;
  bool OnByDefault = false;

  friend bool operator==(const FeatureFlag&, const FeatureFlag&) = default;

  // "korrin-feature-" and the name with every "_" replaced by "-"; letter case unchanged.
  std::string MetadataKey() const;
  // On when the testing override is on; otherwise by the request's value under MetadataKey()
  // (exactly "true" is on, anything else off), which is counted; without a value, OnByDefault,
  // uncounted. Without a value while the request carries "require_explicit_feature_flag_checks",
  // a programming error stops the process.
  bool IsEnabled(const platform::context::Context& ctx) const;
  bool IsDisabled(const platform::context::Context& ctx) const { return !IsEnabled(ctx); }
  // "name:true" or "name:false".
  std::string FormatWithValue(bool value) const;
  // The first value under MetadataKey() (looked up without lowering) in ctx's incoming metadata,
  // and whether there was one; a key with no values counts as absent.
  std::pair<std::string, bool> valueFromContext(const platform::context::Context& ctx) const;
};

// Reads the override from the environment, registers "korrin_feature_flag_checks_total" in the
// default metrics registry (a second call stops the process: the counter is registered already)
// and makes the definitions below.
void Init();

// Makes a flag and enters it in the table under its name (a later definition of a name wins in
// the table). A name that is not lower-case words joined by underscores is a programming error.
// The rollout version and issue document the flag's rollout and are not kept.
FeatureFlag NewFeatureFlag(const std::string& name, std::string_view rollout_version,
                           std::string_view rollout_issue, bool on_by_default);

// The flag for a metadata key: the defined flag of that name, or a new flag off by default. A
// key without the prefix fails with "not a feature flag: %q" and gives the empty flag.
platform::errors::Error FromMetadataKey(std::string_view key, FeatureFlag* flag);

// A child of ctx whose incoming metadata is ctx's (keys lowered) with the flag's key, lowered,
// set to the single value "true" or "false". Nothing reachable from ctx changes.
platform::context::Context IncomingCtxWithFeatureFlag(const platform::context::Context& ctx,
                                                      const FeatureFlag& flag, bool enabled);
platform::context::Context incomingCtxWithFeatureFlag(const platform::context::Context& ctx,
                                                      const std::string& key, bool enabled);
// As IncomingCtxWithFeatureFlag for each flag in turn, but the metadata is copied and attached
// once, whatever the number of flags; ctx itself for none.
platform::context::Context IncomingCtxWithFeatureFlags(const platform::context::Context& ctx,
                                                       std::span<const FeatureFlag> flags,
                                                       bool enabled);

// The table of defined flags, by name.
const std::map<std::string, FeatureFlag>& flagsByName();

// The definitions.
const FeatureFlag& FindChangedPathsBatchedValidation();
const FeatureFlag& GetTreeEntriesStructuredErrors();
const FeatureFlag& GPGSigning();
const FeatureFlag& InterceptReplicateRepository();
const FeatureFlag& LowerBigFileThreshold();
const FeatureFlag& MailmapOptions();
const FeatureFlag& ReplicateRepositoryObjectPool();
const FeatureFlag& RunCommandsInCGroup();
const FeatureFlag& UserRebaseConfirmablePureGit();

}  // namespace korrin::featureflag
