// Patterns that recognise the names of sensitive request parameters and headers. A name is
// sensitive when the pattern finds a match anywhere in it (RE2 partial match, any letter case).
#pragma once

#include <array>
#include <memory>
#include <span>
#include <string_view>

namespace re2 {
class RE2;
}

namespace pondrel::mask {

inline constexpr std::array<std::string_view, 23> parameterMatches = {
    "token$",
    "password",
    "secret",
    "key$",
    "signature",
    "^authorization$",
    "^certificate$",
    "^encrypted_key$",
    "^hook$",
    "^import_url$",
    "^elasticsearch_url$",
    "^otp_attempt$",
    "^sentry_dsn$",
    "^trace$",
    "^variables$",
    "^content$",
    "^body$",
    "^description$",
    "^note$",
    "^text$",
    "^title$",
    "^jwt$",
    "^redirect$",
};

// The first six parameter patterns.
inline constexpr std::span<const std::string_view> headerMatches =
    std::span(parameterMatches).first<6>();

// Package start-up: compiles parameterMatcher and headerMatcher.
void Init();

const re2::RE2& parameterMatcher();
const re2::RE2& headerMatcher();

// "(?i)" followed by the patterns joined with "|", compiled; a pattern that does not compile is a
// programming error and stops the process.
std::unique_ptr<re2::RE2> compileRegexpFromStrings(std::span<const std::string_view> paramNames);

}  // namespace pondrel::mask
