// Typed reads of environment variables.
#pragma once

#include <string>

#include "platform/errors/error.h"

namespace korrin::env {

// Reads the variable name as a boolean into *value. Unset or empty: fallback and no error. True
// are exactly "1", "t", "T", "TRUE", "true", "True"; false "0", "f", "F", "FALSE", "false",
// "False". Any other text: fallback and the error "get bool <name>: <syntax error>".
platform::errors::Error GetBool(const std::string& name, bool fallback, bool* value);

}  // namespace korrin::env
