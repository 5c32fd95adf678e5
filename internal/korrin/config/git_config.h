// One Git configuration entry, forced on a Git invocation through the global option "-c".
//
//   config::GitConfig{"core.bare", "true"}.GlobalArgs(&args);  // appends "-c", "core.bare=true"
//
// Its key is checked before use (config::Init must have run); the value is passed as it is.
#pragma once

#include <string>
#include <vector>

#include "internal/git/global_option.h"
#include "platform/errors/error.h"

namespace korrin::config {

// In the service's configuration file an entry is written with the keys "key" and "value".
struct GitConfig final : public git::GlobalOption {
  GitConfig() = default;
  GitConfig(std::string key, std::string value) : Key(std::move(key)), Value(std::move(value)) {}

  std::string Key;
  std::string Value;

  // None when Key is usable; otherwise a cfgerror::ValidationError under the key name "key".
  // The first failing rule decides: empty (cause cfgerror::ErrNotSet); holds "="; holds no ".";
  // begins or ends with "."; does not match configKeyRegex. Value is never looked at.
  platform::errors::Error Validate() const;

  // Appends "-c" and Key "=" Value, unquoted. A key that fails Validate appends nothing and gives
  // "invalid configuration key %q: %w" with the validation error as the cause.
  platform::errors::Error GlobalArgs(std::vector<std::string>* args) const override;

  friend bool operator==(const GitConfig& a, const GitConfig& b) {
    return a.Key == b.Key && a.Value == b.Value;
  }
};

}  // namespace korrin::config
