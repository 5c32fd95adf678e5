// Process-spawn tokens: a caller about to start a child process first takes a token, so that no
// more than MaxParallel processes are being started at once; it gives the token back through the
// release function once the process has started.
//
//   command::ReleaseFunc release;
//   if (errors::Error err = manager->GetSpawnToken(ctx, &release)) return err;
//   ... fork and exec ...
//   release();
//
// The manager measures the limit: time-outs, callers waiting, time spent waiting and forking (as
// histograms, and as per-request log fields when the context carries them). It is a metrics
// collector; register it to expose them.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "internal/command/token_pool.h"
#include "platform/context/context.h"
#include "platform/duration/duration.h"
#include "platform/errors/error.h"
#include "platform/metrics/metrics.h"

namespace korrin::command {

// The spawn configuration, read from KORRIN_COMMAND_SPAWN_TIMEOUT and
// KORRIN_COMMAND_SPAWN_MAX_PARALLEL.
struct SpawnConfig {
  // How long a caller waits for a token.
  platform::duration::Duration Timeout = std::chrono::seconds(10);
  // How many tokens may be held at once.
  int64_t MaxParallel = 10;
};

// The prefix of the configuration's variable names.
inline constexpr const char* kSpawnConfigPrefix = "korrin_command_spawn";

// Gives a token back; call it exactly once (later calls do nothing), from any thread.
using ReleaseFunc = std::function<void()>;

class SpawnTokenManager final : public platform::metrics::Collector,
                                public std::enable_shared_from_this<SpawnTokenManager> {
 public:
  // Waits, behind earlier callers, for a token, at most the configured time-out and only while ctx
  // lives. On success *release is set and no error returned. A time-out gives a ResourceExhausted
  // structured error "process spawn timed out after <time-out>" with a LimitError detail (retry
  // after zero); the end of ctx gives ctx's own error, and records nothing. On either failure
  // *release is left empty.
  platform::errors::Error GetSpawnToken(const platform::context::Context& ctx,
                                        ReleaseFunc* release);

  const SpawnConfig& Config() const { return spawnConfig; }

  // The time-out counter, the waiting-length gauge, the waiting-time and the forking-time
  // histograms, in this order.
  void Describe(std::vector<platform::metrics::DescPtr>& descs) const override;
  void Collect(std::vector<platform::metrics::Metric>& metrics) const override;

  // Tokens held and callers queued right now.
  int64_t tokensHeld() const { return spawnTokens->Held(); }
  size_t callersQueued() const { return spawnTokens->Waiting(); }

  explicit SpawnTokenManager(SpawnConfig config);

 private:
  using Clock = platform::context::Clock;

  // Observes the time since start in the waiting-time histogram and adds it (whole milliseconds)
  // to the request's "command.spawn_token_wait_ms"; a non-empty errorText goes to
  // "command.spawn_token_error".
  void recordQueuingTime(const platform::context::Context& ctx, Clock::time_point start,
                         std::string_view errorText);
  // The same for the forking time and "command.spawn_token_fork_ms".
  void recordForkTime(const platform::context::Context& ctx, Clock::time_point start);

  std::shared_ptr<tokenPool> spawnTokens;
  SpawnConfig spawnConfig;
  std::shared_ptr<platform::metrics::Counter> spawnTimeoutCount;
  std::shared_ptr<platform::metrics::Gauge> spawnTokenWaitingLength;
  std::shared_ptr<platform::metrics::Histogram> spawnWaitingTimeHistogram;
  std::shared_ptr<platform::metrics::Histogram> spawnForkingTimeHistogram;
};

// A manager with an empty pool of config.MaxParallel tokens and its four metrics, unregistered.
// A negative MaxParallel is a programming error.
std::shared_ptr<SpawnTokenManager> NewSpawnTokenManager(SpawnConfig config);

// A manager built from the configuration in the environment: for Timeout, then MaxParallel, an
// unset variable keeps the default and a set one (also empty) must parse; a negative MaxParallel
// is an error too. On failure *manager is left empty and the error names the variable, the field
// and the value, and says why.
platform::errors::Error NewSpawnTokenManagerFromEnv(std::shared_ptr<SpawnTokenManager>* manager);

// "process spawn timed out after <timeout as duration text>", ResourceExhausted, with a LimitError
// detail carrying the same message and a present, zero retry_after.
platform::errors::Error spawnTimeoutError(platform::duration::Duration timeout);

}  // namespace korrin::command
