// Patterns compiled once at start-up.
#pragma once

#include <re2/re2.h>

#include <memory>
#include <string_view>

namespace platform::regexp {

// Compiles pattern (RE2 syntax, UTF-8). A pattern that does not compile is a programming error:
// the process stops with RE2's message.
std::unique_ptr<RE2> MustCompile(std::string_view pattern);

}  // namespace platform::regexp
