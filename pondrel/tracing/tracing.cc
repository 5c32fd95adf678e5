/*
 * Adds tracing entries to a child process's environment. injectEnv gathers the correlation
 * identifier, this process's FERROX_TRACING value and the context span's text-map keys into one
 * map. appendMapToEnv then appends them, sorted, after the given environment. The span is injected
 * last, so a key it writes replaces an earlier entry of the same name. Failures are logged, never
 * returned.
 */
#include "pondrel/tracing/tracing.h"

#include <opentracing/propagation.h>
#include <opentracing/tracer.h>

#include <algorithm>
#include <cstdlib>

#include "platform/fmt/fmt.h"
#include "platform/spanctx/spanctx.h"
#include "pondrel/correlation/correlation.h"
#include "pondrel/log/log.h"

namespace pondrel::tracing {
namespace {

constexpr const char* kCorrelationIDEnv = "CORRELATION_ID";
constexpr const char* kTracingEnv = "FERROX_TRACING";

// The text-map carrier: every key the tracer writes becomes an entry, replacing one of that name.
class mapWriter final : public opentracing::TextMapWriter {
 public:
  explicit mapWriter(std::map<std::string, std::string>& entries) : entries_(entries) {}
  opentracing::expected<void> Set(opentracing::string_view key,
                                  opentracing::string_view value) const override {
    // Assigning rather than inserting lets a repeated key replace the earlier value.
    entries_[std::string(key)] = std::string(value);
    return {};
  }

 private:
  std::map<std::string, std::string>& entries_;
};

std::vector<std::string> injectEnv(const platform::context::Context& ctx,
                                   std::vector<std::string> env) {
  std::map<std::string, std::string> entries;
  std::string correlationID = correlation::ExtractFromContext(ctx);
  // An empty identifier adds no CORRELATION_ID entry.
  if (!correlationID.empty()) entries[kCorrelationIDEnv] = correlationID;
  // An unset variable adds nothing; a set but empty one is handed on as empty.
  if (const char* config = std::getenv(kTracingEnv)) entries[kTracingEnv] = config;

  // Without a span in ctx, no trace keys are added.
  if (platform::spanctx::SpanPtr span = platform::spanctx::SpanFromContext(ctx)) {
    // The span's own tracer, which knows the form of its span contexts.
    auto result = span->tracer().Inject(span->context(), mapWriter(entries));
    if (!result) {
      // The injection error is logged with ctx's correlation identifier, and the environment is
      // still returned.
      log::ContextLogger(ctx)
          .WithError(platform::errors::New(result.error().message()))
          .Error("tracing span injection failed");
    }
  }
  return appendMapToEnv(std::move(env), entries);
}

}  // namespace

void Init() { ErrConfiguration(); }

platform::errors::Error ErrConfiguration() {
  static const platform::errors::Error* err =
      new platform::errors::Error(platform::errors::New("tracing is not properly configured"));
  return *err;
}

EnvInjector NewEnvInjector(std::initializer_list<EnvInjectorOption> opts) {
  envInjectorConfig config;
  for (const EnvInjectorOption& opt : opts) opt(&config);
  return injectEnv;
}

std::vector<std::string> appendMapToEnv(std::vector<std::string> env,
                                        const std::map<std::string, std::string>& entries) {
  std::vector<std::string> added;
  added.reserve(entries.size());
  for (const auto& [name, value] : entries)
    added.push_back(platform::fmt::Sprintf("%s=%s", name, value));
  // Sorting whole texts can differ from the map's key order: key "a" precedes "a-b", but "a-b=…"
  // sorts before "a=…" because '-' is below '='.
  std::sort(added.begin(), added.end());
  // env's own texts come first and are kept as they are, duplicates included.
  env.insert(env.end(), added.begin(), added.end());
  return env;
}

}  // namespace pondrel::tracing
