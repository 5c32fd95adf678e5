/*
 * Checks a Git configuration key against a fixed sequence of rules. A valid entry is turned into
 * the "-c key=value" arguments of a Git command.
 */
#include "internal/korrin/config/git_config.h"

#include "internal/errors/cfgerror/cfgerror.h"
#include "internal/korrin/config/config.h"
#include "platform/errors/errorf.h"

namespace korrin::config {
namespace {

namespace errors = platform::errors;

// Each failed rule becomes a cfgerror::ValidationError for the field "key", with that rule's error
// as its cause.
errors::Error keyError(errors::Error cause) {
  return errors::Make<cfgerror::ValidationError>(
      cfgerror::NewValidationError(std::move(cause), "key"));
}

}  // namespace

errors::Error GitConfig::Validate() const {
  if (Key.empty()) return keyError(cfgerror::ErrNotSet());
  if (Key.find('=') != std::string::npos) {
    return keyError(errors::Errorf("key %q cannot contain \"=\"", Key));
  }
  // A key like "core" fails here. ".core" and "core." pass this check but fail the next one.
  if (Key.find('.') == std::string::npos) {
    return keyError(errors::Errorf("key %q must contain at least one section", Key));
  }
  if (Key.front() == '.' || Key.back() == '.') {
    return keyError(errors::Errorf("key %q must not start or end with a dot", Key));
  }
  // PartialMatch is enough because the pattern is anchored at both ends. This catches what the
  // earlier checks let through, such as a space in "core.bare value".
  if (!RE2::PartialMatch(Key, configKeyRegex())) {
    return keyError(errors::Errorf("key %q failed regexp validation", Key));
  }
  return errors::Error();
}

errors::Error GitConfig::GlobalArgs(std::vector<std::string>* args) const {
  if (errors::Error err = Validate()) {
    return errors::Errorf("invalid configuration key %q: %w", Key, err);
  }
  // The two arguments are appended only after validation passes, so args gets both or neither.
  args->push_back("-c");
  args->push_back(Key + "=" + Value);
  return errors::Error();
}

}  // namespace korrin::config
