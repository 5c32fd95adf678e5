/*
 * Builds two case-insensitive RE2 matchers, one from the parameter patterns and one from the
 * header patterns. Init compiles both once through pkginit state. The accessors dereference the
 * state that Init built.
 */
#include "pondrel/mask/mask.h"

#include <re2/re2.h>

#include <string>

#include "platform/errors/panic.h"
#include "platform/pkginit/state.h"

namespace pondrel::mask {
namespace {

struct packageState {
  static constexpr const char* kPackage = "mask";
  std::unique_ptr<re2::RE2> parameterMatcher;
  std::unique_ptr<re2::RE2> headerMatcher;
};

const packageState& built() { return platform::pkginit::Get<packageState>(); }

}  // namespace

std::unique_ptr<re2::RE2> compileRegexpFromStrings(std::span<const std::string_view> paramNames) {
  // "(?i)" applies to every alternative. Because "|" binds loosest, each pattern keeps its own
  // anchors: {"a$", "^b"} becomes "(?i)a$|^b".
  std::string pattern = "(?i)";
  for (size_t i = 0; i < paramNames.size(); ++i) {
    if (i > 0) pattern.push_back('|');
    pattern.append(paramNames[i]);
  }
  re2::RE2::Options options;
  // Compile errors are reported through the Panic below instead of RE2's own log.
  options.set_log_errors(false);
  auto re = std::make_unique<re2::RE2>(pattern, options);
  // The panic text carries the whole joined pattern and RE2's error.
  if (!re->ok()) platform::Panic("mask: compiling " + pattern + ": " + re->error());
  return re;
}

void Init() {
  platform::pkginit::BuildOnce<packageState>([](packageState& s) {
    s.parameterMatcher = compileRegexpFromStrings(parameterMatches);
    s.headerMatcher = compileRegexpFromStrings(headerMatches);
  });
}

const re2::RE2& parameterMatcher() { return *built().parameterMatcher; }
const re2::RE2& headerMatcher() { return *built().headerMatcher; }

}  // namespace pondrel::mask
