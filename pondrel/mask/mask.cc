#include "pondrel/mask/mask.h"

#include <re2/re2.h>

#include <string>

#include "platform/errors/panic.h"

namespace pondrel::mask {
namespace {

// Built by Init on the start-up thread, read-only afterwards.
const re2::RE2* g_parameter_matcher = nullptr;
const re2::RE2* g_header_matcher = nullptr;

}  // namespace

std::unique_ptr<re2::RE2> compileRegexpFromStrings(std::span<const std::string_view> paramNames) {
  std::string pattern = "(?i)";
  for (size_t i = 0; i < paramNames.size(); ++i) {
    if (i > 0) pattern.push_back('|');
    pattern.append(paramNames[i]);
  }
  re2::RE2::Options options;
  options.set_log_errors(false);
  auto re = std::make_unique<re2::RE2>(pattern, options);
  if (!re->ok()) platform::Panic("mask: compiling " + pattern + ": " + re->error());
  return re;
}

void Init() {
  if (g_parameter_matcher) return;
  g_parameter_matcher = compileRegexpFromStrings(parameterMatches).release();
  g_header_matcher = compileRegexpFromStrings(headerMatches).release();
}

const re2::RE2& parameterMatcher() {
  if (!g_parameter_matcher) platform::Panic("mask: used before Init");
  return *g_parameter_matcher;
}

const re2::RE2& headerMatcher() {
  if (!g_header_matcher) platform::Panic("mask: used before Init");
  return *g_header_matcher;
}

}  // namespace pondrel::mask
