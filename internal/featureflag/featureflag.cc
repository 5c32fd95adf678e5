/*
 * Keeps the flag definitions and a table of flags by name in package state built by Init, and
 * decides for each request whether a flag is on from the request's incoming metadata. Init reads
 * the override and registers the check counter. It then compiles the name pattern before the loop
 * over kDefinitions, because NewFeatureFlag refuses to run without it. The accessors read the
 * finished state through initialized(). NewFeatureFlag, FromMetadataKey and flagsByName use the
 * state as Init builds it, so they also work during Init. IsEnabled counts only the checks that
 * found a value, labelled by flag name and outcome.
 */
#include "internal/featureflag/featureflag.h"

#include <re2/re2.h>

#include <memory>

#include "internal/helper/env/env.h"
#include "platform/errors/errorf.h"
#include "platform/errors/panic.h"
#include "platform/fmt/fmt.h"
#include "platform/metadata/metadata.h"
#include "platform/metrics/metrics.h"
#include "platform/pkginit/state.h"

namespace korrin::featureflag {
namespace {

namespace metadata = platform::metadata;
namespace metrics = platform::metrics;

// FromMetadataKey compares this prefix case-sensitively, so a key such as
// "Korrin-Feature-gpg-signing" is rejected.
constexpr std::string_view kMetadataKeyPrefix = "korrin-feature-";
// A request that carries this key must give a value for each flag it checks; otherwise IsEnabled
// stops the process. The key's own value is never read.
constexpr const char* kExplicitChecksKey = "require_explicit_feature_flag_checks";

// A flag's static definition. The rollout version and issue go to NewFeatureFlag but are not kept.
struct definition {
  const char* name;
  const char* rollout_version;
  const char* rollout_issue;
  bool on_by_default;
};

// The accessors at the end of this file index definitions by position, so adding or reordering
// entries means moving those indexes too.
constexpr definition kDefinitions[] = {
    {"find_changed_paths_batched_validation", "16.10.0", "korrin/issues/5421", false},
    {"get_tree_entries_structured_errors", "16.9.0", "korrin/issues/5380", false},
    {"gpg_signing", "16.9.0", "korrin/issues/5361", false},
    {"intercept_replicate_repository", "16.10.0", "korrin/issues/5433", false},
    {"lower_big_file_threshold", "16.8.0", "korrin/issues/5317", false},
    {"mailmap_options", "16.8.0", "korrin/issues/5302", true},
    {"replicate_repository_object_pool", "16.10.0", "korrin/issues/5440", false},
    {"run_cmds_in_cgroup", "16.7.0", "korrin/issues/5262", true},
    {"user_rebase_confirmable_pure_git", "16.11.0", "korrin/issues/5478", false},
};
constexpr size_t kDefinitionCount = std::size(kDefinitions);

// featureFlagsOverride turns every flag on. flagChecks counts evaluations by flag and outcome.
// flagsByName is what FromMetadataKey looks names up in. ffNameRegexp is null until Init and gates
// NewFeatureFlag. definitions holds kDefinitions' flags in the same order.
struct packageState {
  static constexpr const char* kPackage = "featureflag";
  bool featureFlagsOverride = false;
  std::shared_ptr<metrics::CounterVec> flagChecks;
  std::map<std::string, FeatureFlag> flagsByName;
  std::unique_ptr<RE2> ffNameRegexp;
  FeatureFlag definitions[kDefinitionCount];
};

// The state as Init builds it. NewFeatureFlag enters flags in its table, during Init and after.
packageState& state() { return platform::pkginit::StateOf<packageState>().Building(); }

const packageState& initialized() { return platform::pkginit::Get<packageState>(); }

// Sets the key, lowered, to the single value "true" or "false", replacing what it held.
void setFlag(metadata::MD& md, const std::string& key, bool enabled) {
  // Lowering lets a flag whose name has capitals reach the lower-case key that request metadata
  // uses: "MAILMAP_OPTIONS" gives "korrin-feature-MAILMAP-OPTIONS", stored as
  // "korrin-feature-mailmap-options".
  md[metadata::ToLower(key)] = {enabled ? "true" : "false"};
}

}  // namespace

void Init() {
  // Not BuildOnce: a second Init registers the counter again, which stops the process.
  platform::pkginit::State<packageState>& package = platform::pkginit::StateOf<packageState>();
  packageState& s = package.Building();
  // An unreadable value leaves the override off; its error is not reported.
  bool override = false;
  (void)env::GetBool(EnableAllFeatureFlagsEnvVar, false, &override);
  s.featureFlagsOverride = override;

  s.flagChecks = metrics::NewCounterVec(
      {.Name = "korrin_feature_flag_checks_total",
       .Help = "Number of enabled/disabled checks for Korrin server side feature flags"},
      {"flag", "enabled"});
  metrics::MustRegister(s.flagChecks);

  s.flagsByName.clear();
  // The pattern needs a lower-case first letter, a letter or digit last, and only underscores
  // between. "a_b" and "a1" pass; "_ab", "ab_" and "9ab" fail; any one-character name fails, since
  // the pattern needs at least two characters.
  s.ffNameRegexp = std::make_unique<RE2>("^[a-z][a-z0-9_]*[a-z0-9]$");
  if (!s.ffNameRegexp->ok()) platform::Panic(s.ffNameRegexp->error());

  for (size_t i = 0; i < kDefinitionCount; ++i) {
    const definition& d = kDefinitions[i];
    // Going through NewFeatureFlag means a bad name in kDefinitions stops start-up, and each
    // definition also lands in flagsByName.
    s.definitions[i] = NewFeatureFlag(d.name, d.rollout_version, d.rollout_issue, d.on_by_default);
  }
  package.MarkBuilt();
}

FeatureFlag NewFeatureFlag(const std::string& name, std::string_view, std::string_view,
                           bool on_by_default) {
  packageState& s = state();
  // Only Init sets the pattern, so a null pattern means Init has not run yet.
  if (!s.ffNameRegexp) platform::Panic("featureflag: used before Init");
  if (!RE2::PartialMatch(name, *s.ffNameRegexp)) platform::Panic("invalid feature flag name.");
  FeatureFlag flag{name, on_by_default};
  // An existing entry of the same name is overwritten. A copy returned earlier keeps its own
  // default.
  s.flagsByName[name] = flag;
  return flag;
}

std::string FeatureFlag::MetadataKey() const {
  std::string key(kMetadataKeyPrefix);
  // For example, "run_cmds_in_cgroup" gives "korrin-feature-run-cmds-in-cgroup".
  for (char c : Name) key.push_back(c == '_' ? '-' : c);
  return key;
}

std::string FeatureFlag::FormatWithValue(bool value) const {
  return platform::fmt::Sprintf("%s:%v", Name, value);
}

std::pair<std::string, bool> FeatureFlag::valueFromContext(
    const platform::context::Context& ctx) const {
  std::optional<metadata::MD> md = metadata::FromIncomingContext(ctx);
  // Without metadata there is no value, and the empty string goes with the false.
  if (!md) return {"", false};
  auto it = md->find(MetadataKey());
  if (it == md->end() || it->second.empty()) return {"", false};
  return {it->second.front(), true};
}

bool FeatureFlag::IsEnabled(const platform::context::Context& ctx) const {
  const packageState& s = initialized();
  // The override returns before the metadata lookup, so these checks are never counted and never
  // hit the explicit-checks rule.
  if (s.featureFlagsOverride) return true;

  auto [value, found] = valueFromContext(ctx);
  if (!found) {
    std::optional<metadata::MD> md = metadata::FromIncomingContext(ctx);
    // The rule applies only when the flag's value is missing. A request with the marker and a
    // value for the flag goes on normally.
    if (md && md->count(kExplicitChecksKey) != 0) {
      platform::Panic(
          platform::fmt::Sprintf("checking for feature %q without use of feature sets", Name));
    }
    // The default is returned without counting.
    return OnByDefault;
  }

  // The comparison is exact and case-sensitive: "TRUE", "1" and "" are all off, yet still counted
  // as false.
  bool enabled = value == "true";
  s.flagChecks->WithLabelValues({Name, enabled ? "true" : "false"})->Inc();
  return enabled;
}

platform::errors::Error FromMetadataKey(std::string_view key, FeatureFlag* flag) {
  if (!key.starts_with(kMetadataKeyPrefix)) {
    *flag = FeatureFlag{};
    return platform::errors::Errorf("not a feature flag: %q", key);
  }
  std::string name(key.substr(kMetadataKeyPrefix.size()));
  for (char& c : name) {
    // This reverses MetadataKey's substitution. Underscores already in the key stay, so
    // "korrin-feature-gpg_signing" also names gpg_signing.
    if (c == '-') c = '_';
  }
  const auto& table = state().flagsByName;
  auto it = table.find(name);
  *flag = it != table.end() ? it->second : FeatureFlag{name, false};
  return platform::errors::Error();
}

platform::context::Context IncomingCtxWithFeatureFlag(const platform::context::Context& ctx,
                                                      const FeatureFlag& flag, bool enabled) {
  return incomingCtxWithFeatureFlag(ctx, flag.MetadataKey(), enabled);
}

platform::context::Context incomingCtxWithFeatureFlag(const platform::context::Context& ctx,
                                                      const std::string& key, bool enabled) {
  // FromIncomingContext hands out a copy, so the caller's metadata is never touched.
  metadata::MD md = metadata::FromIncomingContext(ctx).value_or(metadata::MD());
  setFlag(md, key, enabled);
  return metadata::NewIncomingContext(ctx, std::move(md));
}

platform::context::Context IncomingCtxWithFeatureFlags(const platform::context::Context& ctx,
                                                       std::span<const FeatureFlag> flags,
                                                       bool enabled) {
  // With no flags, ctx is returned as it is instead of attaching a copy of its metadata.
  if (flags.empty()) return ctx;
  // One copy for all the flags: a context per flag would keep every earlier copy alive.
  metadata::MD md = metadata::FromIncomingContext(ctx).value_or(metadata::MD());
  for (const auto& flag : flags) setFlag(md, flag.MetadataKey(), enabled);
  return metadata::NewIncomingContext(ctx, std::move(md));
}

const std::map<std::string, FeatureFlag>& flagsByName() { return state().flagsByName; }

// The indexes follow kDefinitions' order.
const FeatureFlag& FindChangedPathsBatchedValidation() { return initialized().definitions[0]; }
const FeatureFlag& GetTreeEntriesStructuredErrors() { return initialized().definitions[1]; }
const FeatureFlag& GPGSigning() { return initialized().definitions[2]; }
const FeatureFlag& InterceptReplicateRepository() { return initialized().definitions[3]; }
const FeatureFlag& LowerBigFileThreshold() { return initialized().definitions[4]; }
const FeatureFlag& MailmapOptions() { return initialized().definitions[5]; }
const FeatureFlag& ReplicateRepositoryObjectPool() { return initialized().definitions[6]; }
const FeatureFlag& RunCommandsInCGroup() { return initialized().definitions[7]; }
const FeatureFlag& UserRebaseConfirmablePureGit() { return initialized().definitions[8]; }

}  // namespace korrin::featureflag
