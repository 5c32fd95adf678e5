// Logging configuration of the service: the process-wide logger writes text or JSON lines with UTC
// timestamps at the configured level, every entry of log::Default() carries the field "pid", and
// the RPC library's own messages go through a second logger with the same writer, format and
// hooks, whose entries carry "pid" and "system"="system".
//
//   log::Configure(platform::logger::Stderr(), log_format, log_level);
//   platform::logger::Entry base = log::Default().WithField("correlation_id", id);
//   base.Infof("starting %s command", name);
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/logger/entry.h"
#include "platform/logger/formatter.h"
#include "platform/logger/hook.h"
#include "platform/logger/logger.h"
#include "platform/logger/writer.h"

namespace re2 {
class RE2;
}

namespace korrin::log {

// Package start-up, after platform::logger::Init: compiles hostPattern. The process-wide logger
// is platform::logger::StandardLogger().
void Init();

// Configures the process-wide logger and the RPC library's logger with out, format and level and
// registers hooks on both, then returns Default(). format is "text" or empty (text lines), or
// "json" (JSON lines), matched exactly; any other format writes one fatal line "invalid logger
// format" with the field "format" through the logger as it is, and the process ends with status 1.
// level is a level name in any letter case; an unknown or empty name means info.
platform::logger::Entry Configure(std::shared_ptr<platform::logger::Writer> out,
                                  std::string_view format, std::string_view level,
                                  std::vector<std::shared_ptr<platform::logger::Hook>> hooks = {});

// A new entry of the process-wide logger with the one field "pid", the process identifier.
platform::logger::Entry Default();

// Text and JSON formatters that write the time in UTC with milliseconds, cut, not rounded:
// "2006-01-02T15:04:05.000Z".
std::shared_ptr<platform::logger::Formatter> UTCTextFormatter();
std::shared_ptr<platform::logger::Formatter> UTCJsonFormatter();

// Hands its inner formatter the entry with its time in UTC.
class utcFormatter final : public platform::logger::Formatter {
 public:
  explicit utcFormatter(std::shared_ptr<platform::logger::Formatter> inner)
      : Formatter(std::move(inner)) {}
  platform::errors::Error Format(const platform::logger::Entry& entry,
                                 std::string& out) const override;

  std::shared_ptr<platform::logger::Formatter> Formatter;
};

// Finds user credentials in URLs: group 1 an optional scheme with "://", group 2 the user
// information with its "@", group 3 the host (a name, or an address in square brackets).
const re2::RE2& hostPattern();

// Package internals, exposed for tests.

// Applies format, level, writer and hooks to one logger (see Configure).
void configure(platform::logger::Logger& logger, std::shared_ptr<platform::logger::Writer> out,
               std::string_view format, std::string_view level,
               const std::vector<std::shared_ptr<platform::logger::Hook>>& hooks);

// The level name for the RPC library's logger: the value of GRPC_VERBOSITY when it is exactly
// "ERROR", "error", "WARNING", "warning", "INFO" or "info" (lower-cased); otherwise "warning" for
// the exact name "info", and level unchanged for any other name.
std::string mapGRPCLogLevel(std::string_view level);

// The entry the RPC library's messages are written on, or null before Configure.
const platform::logger::Entry* rpcLogger();

}  // namespace korrin::log
