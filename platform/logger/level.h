// Severity levels of the structured logger, from most to least severe. A logger writes an entry
// when the entry's level number is at most the logger's.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform::logger {

enum class Level : uint32_t {
  kPanic = 0,
  kFatal = 1,
  kError = 2,
  kWarning = 3,
  kInfo = 4,
  kDebug = 5,
  kTrace = 6,
};

inline constexpr size_t kLevelCount = 7;

// "panic", "fatal", "error", "warning", "info", "debug" or "trace".
std::string_view LevelName(Level level);

// The level named by name in any letter case: "panic", "fatal", "error", "warn" or "warning",
// "info", "debug", "trace". Any other name gives nothing.
std::optional<Level> ParseLevel(std::string_view name);

}  // namespace platform::logger
