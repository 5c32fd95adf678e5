// Patterns compiled once at start-up.
#pragma once

#include <re2/re2.h>

#include <memory>
#include <string_view>

namespace platform::regexp {

// Compiles pattern (RE2 syntax, UTF-8). A pattern that does not compile is a programming error:
// the process stops with RE2's message.
std::unique_ptr<RE2> MustCompile(std::string_view pattern);

// The same with options, for example Latin-1 encoding, in which "." matches any byte but a line
// feed, also one that is not part of valid UTF-8 (file names are bytes).
std::unique_ptr<RE2> MustCompile(std::string_view pattern, RE2::Options options);

}  // namespace platform::regexp
