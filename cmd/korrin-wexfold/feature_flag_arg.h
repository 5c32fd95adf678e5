// The value of the options that name feature flags: a comma-separated list of metadata keys.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/featureflag/featureflag.h"
#include "platform/context/context.h"
#include "platform/flag/flag.h"

namespace korrin::wexfold_cmd {

// The flags in the order given, duplicates kept; each occurrence of the option appends.
class featureFlagArg final : public platform::flag::Value {
 public:
  // The metadata keys joined with ",".
  std::string String() const override;
  // Appends the flag of each comma-separated metadata key; the empty text appends nothing. The
  // first key that does not parse ends it with that key's error ("not a feature flag: %q").
  platform::errors::Error Set(std::string_view text) override;
  // ctx with each flag, in order, set to enabled in the incoming metadata.
  platform::context::Context ToContext(const platform::context::Context& ctx, bool enabled) const;

  std::vector<featureflag::FeatureFlag> flags;
};

}  // namespace korrin::wexfold_cmd
