/*
 * Converts between levels and their lower-case names; parsing ignores letter case and accepts
 * "warn" as well as "warning".
 */
#include "platform/logger/level.h"

namespace platform::logger {
namespace {

// Only a's letters are lowered, so b must already be lower case, as every name in kNames is; sizes
// are compared first, so " info" matches nothing.
bool equalFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

}  // namespace

std::string_view LevelName(Level level) {
  switch (level) {
    case Level::kPanic:
      return "panic";
    case Level::kFatal:
      return "fatal";
    case Level::kError:
      return "error";
    case Level::kWarning:
      return "warning";
    case Level::kInfo:
      return "info";
    case Level::kDebug:
      return "debug";
    case Level::kTrace:
      return "trace";
  }
  // Reached only for a value outside the enumerators, such as a cast from a number above 6.
  return "unknown";
}

std::optional<Level> ParseLevel(std::string_view name) {
  struct Named {
    std::string_view name;
    Level level;
  };
  static constexpr Named kNames[] = {
      {"panic", Level::kPanic},  {"fatal", Level::kFatal},     {"error", Level::kError},
      {"warn", Level::kWarning}, {"warning", Level::kWarning}, {"info", Level::kInfo},
      {"debug", Level::kDebug},  {"trace", Level::kTrace},
  };
  for (const Named& n : kNames) {
    if (equalFold(name, n.name)) return n.level;
  }
  return std::nullopt;
}

}  // namespace platform::logger
