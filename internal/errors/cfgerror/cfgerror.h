// Configuration errors: a ValidationError names the path of configuration keys whose value is
// wrong and what is wrong with it; the package's error values are the usual causes.
//
//   return errors::Make<cfgerror::ValidationError>(
//       cfgerror::NewValidationError(cfgerror::ErrNotAbsolutePath(), "storage", "path"));
//
// Init() creates the error values; it runs once at start-up, before any accessor is used.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/errors/error.h"

namespace korrin::cfgerror {

// A configuration error: Key runs from the outermost key name to the one whose value is wrong.
// The text is the joined key path, ": " and the cause's text; the key path alone without a cause,
// the cause alone without a key path. It does not unwrap: searches along an error chain find the
// ValidationError but never its Cause, which callers read from the field.
class ValidationError final : public platform::errors::ErrorBase {
 public:
  ValidationError() = default;
  ValidationError(std::vector<std::string> key, platform::errors::Error cause)
      : Key(std::move(key)), Cause(std::move(cause)) {}

  std::string Text() const override;

  std::vector<std::string> Key;
  platform::errors::Error Cause;
};

// A ValidationError with the cause and the key names in the given order.
template <typename... Names>
ValidationError NewValidationError(platform::errors::Error cause, Names&&... key) {
  return ValidationError(std::vector<std::string>{std::string(std::forward<Names>(key))...},
                         std::move(cause));
}

// Creates the error values below. A second call does nothing.
void Init();

// The error values, each a plain error compared by identity.
const platform::errors::Error& ErrNotSet();            // "not set"
const platform::errors::Error& ErrBlankOrEmpty();      // "blank or empty"
const platform::errors::Error& ErrDoesntExist();       // "doesn't exist"
const platform::errors::Error& ErrNotDir();            // "not a dir"
const platform::errors::Error& ErrNotFile();           // "not a file"
const platform::errors::Error& ErrNotAbsolutePath();   // "not an absolute path"
const platform::errors::Error& ErrNotUnique();         // "not unique"
const platform::errors::Error& ErrBadOrder();          // "bad order"
const platform::errors::Error& ErrNotInRange();        // "not in range"
const platform::errors::Error& ErrUnsupportedValue();  // "not supported"

}  // namespace korrin::cfgerror
