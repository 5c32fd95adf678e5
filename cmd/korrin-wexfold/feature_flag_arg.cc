/*
 * Parses and prints the comma-separated feature flag option, and turns the collected flags into
 * incoming context metadata.
 */
#include "cmd/korrin-wexfold/feature_flag_arg.h"

namespace korrin::wexfold_cmd {

std::string featureFlagArg::String() const {
  std::string text;
  for (size_t i = 0; i < flags.size(); ++i) {
    // The separator goes only between keys, so one flag prints with no comma and no flags print
    // "".
    if (i > 0) text.push_back(',');
    text += flags[i].MetadataKey();
  }
  return text;
}

platform::errors::Error featureFlagArg::Set(std::string_view text) {
  if (text.empty()) return platform::errors::Error();
  for (;;) {
    const size_t comma = text.find(',');
    featureflag::FeatureFlag flag;
    // With no comma left, substr(0, npos) takes the rest of the text. A failing key leaves the
    // flags before it appended.
    if (auto err = featureflag::FromMetadataKey(text.substr(0, comma), &flag)) return err;
    flags.push_back(std::move(flag));
    if (comma == std::string_view::npos) return platform::errors::Error();
    // After a trailing comma the text is empty, and the next pass parses "" and fails; only text
    // that is empty from the start is accepted.
    text.remove_prefix(comma + 1);
  }
}

platform::context::Context featureFlagArg::ToContext(const platform::context::Context& ctx,
                                                     bool enabled) const {
  return featureflag::IncomingCtxWithFeatureFlags(ctx, flags, enabled);
}

}  // namespace korrin::wexfold_cmd
