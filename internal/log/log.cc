#include "internal/log/log.h"

#include <re2/re2.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "platform/errors/panic.h"
#include "platform/logger/json_formatter.h"
#include "platform/logger/text_formatter.h"
#include "platform/pkginit/state.h"
#include "platform/timestamp/time.h"

namespace korrin::log {
namespace {

using platform::logger::Entry;
using platform::logger::Level;

struct packageState {
  static constexpr const char* kPackage = "log";
  std::unique_ptr<re2::RE2> hostPattern;
};

constexpr char kHostPattern[] =
    R"re((?i)([a-z][a-z0-9+\-.]*://)?([a-z0-9\-._~%!$&'()*+,;=:]+@)([a-z0-9\-._~%]+|\[[a-z0-9\-._~%!$&'()*+,;=:]+\]))re";

}  // namespace

// Defined in rpc_logger.cc.
void installRPCLogger(std::shared_ptr<platform::logger::Writer> out, std::string_view format,
                      std::string_view level,
                      const std::vector<std::shared_ptr<platform::logger::Hook>>& hooks);

void Init() {
  platform::pkginit::BuildOnce<packageState>([](packageState& s) {
    re2::RE2::Options options;
    options.set_log_errors(false);
    s.hostPattern = std::make_unique<re2::RE2>(kHostPattern, options);
    if (!s.hostPattern->ok()) {
      platform::Panic("log: compiling the host pattern: " + s.hostPattern->error());
    }
  });
}

const re2::RE2& hostPattern() { return *platform::pkginit::Get<packageState>().hostPattern; }

platform::errors::Error utcFormatter::Format(const Entry& entry, std::string& out) const {
  return Formatter->Format(entry.WithTime(entry.time().UTC()), out);
}

std::shared_ptr<platform::logger::Formatter> UTCTextFormatter() {
  return std::make_shared<utcFormatter>(
      std::make_shared<platform::logger::TextFormatter>(platform::timestamp::FormatUTCMillis));
}

std::shared_ptr<platform::logger::Formatter> UTCJsonFormatter() {
  return std::make_shared<utcFormatter>(
      std::make_shared<platform::logger::JSONFormatter>(platform::timestamp::FormatUTCMillis));
}

Entry Default() {
  return platform::logger::StandardLogger().WithField("pid", static_cast<int64_t>(getpid()));
}

void configure(platform::logger::Logger& logger, std::shared_ptr<platform::logger::Writer> out,
               std::string_view format, std::string_view level,
               const std::vector<std::shared_ptr<platform::logger::Hook>>& hooks) {
  std::shared_ptr<platform::logger::Formatter> formatter;
  if (format == "json") {
    formatter = UTCJsonFormatter();
  } else if (format == "text" || format.empty()) {
    formatter = UTCTextFormatter();
  } else {
    platform::logger::StandardLogger()
        .WithField("format", std::string(format))
        .Fatal("invalid logger format");
    return;  // only when the exit action returns, as in tests
  }
  Level parsed = platform::logger::ParseLevel(level).value_or(Level::kInfo);
  logger.SetOutput(std::move(out));
  logger.SetLevel(parsed);
  logger.SetFormatter(std::move(formatter));
  for (const auto& hook : hooks) logger.AddHook(hook);
}

std::string mapGRPCLogLevel(std::string_view level) {
  if (const char* v = std::getenv("GRPC_VERBOSITY")) {
    std::string_view verbosity(v);
    if (verbosity == "ERROR" || verbosity == "error") return "error";
    if (verbosity == "WARNING" || verbosity == "warning") return "warning";
    if (verbosity == "INFO" || verbosity == "info") return "info";
  }
  if (level == "info") return "warning";
  return std::string(level);
}

Entry Configure(std::shared_ptr<platform::logger::Writer> out, std::string_view format,
                std::string_view level,
                std::vector<std::shared_ptr<platform::logger::Hook>> hooks) {
  configure(platform::logger::StandardLogger(), out, format, level, hooks);
  installRPCLogger(out, format, mapGRPCLogLevel(level), hooks);
  return Default();
}

}  // namespace korrin::log
