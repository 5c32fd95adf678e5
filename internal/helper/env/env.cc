/*
 * Reads an environment variable as a boolean. GetBool looks the variable up and hands any
 * non-empty text to parseBool, then wraps its syntax error with the variable's name.
 */
#include "internal/helper/env/env.h"

#include <cstdlib>
#include <string_view>

#include "platform/errors/errorf.h"

namespace korrin::env {
namespace {

// Only these exact spellings match, so "tRUE", "yes" or " true" with a space fall through to the
// syntax error.
platform::errors::Error parseBool(std::string_view text, bool* value) {
  for (std::string_view t : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (text == t) {
      *value = true;
      return platform::errors::Error();
    }
  }
  for (std::string_view f : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (text == f) {
      *value = false;
      return platform::errors::Error();
    }
  }
  return platform::errors::Errorf("parsing %q as a boolean: invalid syntax", text);
}

}  // namespace

platform::errors::Error GetBool(const std::string& name, bool fallback, bool* value) {
  *value = fallback;
  const char* text = std::getenv(name.c_str());
  if (text == nullptr || *text == '\0') return platform::errors::Error();
  bool parsed = false;
  if (platform::errors::Error err = parseBool(text, &parsed)) {
    return platform::errors::Errorf("get bool %s: %w", name, err);
  }
  *value = parsed;
  return platform::errors::Error();
}

}  // namespace korrin::env
