/*
 * Limits how many child processes are started at once by handing out places from a shared
 * tokenPool, and measures that limit. GetSpawnToken turns the configured time-out into an absolute
 * point, asks the pool for a place, and on success returns a release closure that gives the place
 * back and records the forking time. A time-out is counted and returned as a ResourceExhausted
 * error; an ended context returns the context's error and records nothing. Waiting and forking
 * times go to histograms and, when the context carries custom log fields, to per-request sums.
 * Describe and Collect expose the four metrics in one fixed order.
 */
#include "internal/command/spawn_token.h"

#include <atomic>

#include "internal/log/custom_fields.h"
#include "internal/structerr/structerr.h"
#include "internal/tracing/tracing.h"
#include "platform/envconfig/envconfig.h"
#include "platform/errors/errorf.h"
#include "platform/errors/panic.h"
#include "platform/fmt/fmt.h"
#include "proto/errors.pb.h"

namespace korrin::command {
namespace {

namespace metrics = platform::metrics;
using platform::context::Context;

// Upper bounds in seconds; the infinite bucket is added by the histogram.
const std::vector<double>& spawnBuckets() {
  // Built on first call and never destroyed, so both histograms share the same bounds and the
  // vector stays valid even during static destruction. For example, a 0.03 s wait lands in the
  // 0.05 bucket.
  static const auto* buckets =
      new std::vector<double>{0.001, 0.005, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 5, 10};
  return *buckets;
}

// The point at which a wait that starts at start has lasted timeout; never past the clock's end.
platform::context::Clock::time_point timeoutPoint(platform::context::Clock::time_point start,
                                                  platform::duration::Duration timeout) {
  using Clock = platform::context::Clock;
  // A zero or negative time-out means the wait has already expired, so the pool gives a place only
  // when one is free without queueing.
  if (timeout <= timeout.zero()) return start;
  // Keeps start + timeout from overflowing: when the room left before time_point::max() is no
  // larger than the time-out, the result saturates to max, which the pool treats as a wait with no
  // time limit.
  if (timeout >= Clock::time_point::max() - start) return Clock::time_point::max();
  // duration_cast truncates to the clock's tick.
  return start + std::chrono::duration_cast<Clock::duration>(timeout);
}

// Observes the time since start, in seconds, in histogram and adds it, in whole milliseconds, to
// the request's field key. Returns the request's fields, or null when ctx carries none.
std::shared_ptr<log::CustomFields> recordElapsed(metrics::Histogram& histogram, const Context& ctx,
                                                 platform::context::Clock::time_point start,
                                                 std::string_view key) {
  // Measured once, so the histogram and the log field report the same span of time.
  platform::context::Clock::duration elapsed = platform::context::Clock::now() - start;
  // Observed as fractional seconds, so 1500 µs becomes 0.0015.
  histogram.Observe(std::chrono::duration<double>(elapsed).count());
  std::shared_ptr<log::CustomFields> fields = log::CustomFieldsFromContext(ctx);
  if (fields) {
    // Whole milliseconds, truncated, so 1.9 ms adds 1. RecordSum adds to what is already there, so
    // every spawn in one request accumulates under a single key.
    fields->RecordSum(key, std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  }
  return fields;
}

}  // namespace

SpawnTokenManager::SpawnTokenManager(SpawnConfig config)
    : spawnConfig(config),
      spawnTimeoutCount(metrics::NewCounter(
          {.Name = "korrin_spawn_timeouts_total", .Help = "Number of process spawn timeouts"})),
      spawnTokenWaitingLength(
          metrics::NewGauge({.Name = "korrin_spawn_token_waiting_length",
                             .Help = "The current length of the queue waiting for spawn tokens"})),
      spawnWaitingTimeHistogram(
          metrics::NewHistogram({.Name = "korrin_spawn_waiting_time_seconds",
                                 .Help = "Histogram of time waiting for spawn tokens",
                                 .Buckets = spawnBuckets()})),
      spawnForkingTimeHistogram(metrics::NewHistogram(
          {.Name = "korrin_spawn_forking_time_seconds",
           .Help = "Histogram of actual forking time after spawn tokens are acquired",
           .Buckets = spawnBuckets()})) {
  // Checked before the pool is built, because tokenPool requires a capacity of at least zero.
  if (config.MaxParallel < 0) {
    platform::Panic(
        platform::fmt::Sprintf("spawn token manager: negative MaxParallel %d", config.MaxParallel));
  }
  // Shared, because each release closure and the pool's own context callback must keep the pool
  // alive after this call returns.
  spawnTokens = std::make_shared<tokenPool>(config.MaxParallel);
}

std::shared_ptr<SpawnTokenManager> NewSpawnTokenManager(SpawnConfig config) {
  return std::make_shared<SpawnTokenManager>(config);
}

platform::errors::Error NewSpawnTokenManagerFromEnv(std::shared_ptr<SpawnTokenManager>* manager) {
  namespace envconfig = platform::envconfig;
  SpawnConfig config;
  platform::errors::Error err =
      envconfig::ReadDuration(kSpawnConfigPrefix, "Timeout", &config.Timeout);
  // Read only when Timeout parsed, so the error names the first bad variable.
  if (!err) err = envconfig::ReadInt64(kSpawnConfigPrefix, "MaxParallel", &config.MaxParallel);
  if (!err && config.MaxParallel < 0) {
    std::string name = envconfig::VarName(kSpawnConfigPrefix, "MaxParallel");
    err = platform::errors::Make<envconfig::FieldError>(
        name, "MaxParallel", envconfig::Lookup(name).value_or(""), "must not be negative");
  }
  if (err) {
    // Cleared so that a caller never keeps a manager from an earlier call after a failure.
    manager->reset();
    // %w wraps the error, so the FieldError stays reachable by unwrapping.
    return platform::errors::Errorf("read spawn configuration: %w", err);
  }
  *manager = NewSpawnTokenManager(config);
  return platform::errors::Error();
}

platform::errors::Error spawnTimeoutError(platform::duration::Duration timeout) {
  std::string message = platform::fmt::Sprintf("process spawn timed out after %s",
                                               platform::duration::String(timeout));
  auto detail = std::make_shared<korrin::LimitError>();
  detail->set_error_message(message);
  // Creates the field with zero seconds and nanos, so has_retry_after() is true even though both
  // parts hold their default values.
  detail->mutable_retry_after();  // present and zero
  // The message is passed as an argument to "%s", so the duration text is never read as a format
  // string.
  return platform::errors::Error(
      structerr::NewResourceExhausted("%s", message)->WithDetail(std::move(detail)));
}

platform::errors::Error SpawnTokenManager::GetSpawnToken(const Context& parent,
                                                         ReleaseFunc* release) {
  // Taken before anything else, so both the waiting time and the time-out point are measured from
  // entry.
  Clock::time_point start = Clock::now();
  // The gauge counts every caller inside this call, including those that get a place at once;
  // finisher lowers it again on every return path.
  spawnTokenWaitingLength->Inc();
  auto [span, ctx] = tracing::StartSpanIfHasParent(parent, "command.getSpawnToken", {});
  // Finishes the span and lowers the gauge when the function returns, whichever case returns.
  struct finish {
    tracing::SpanPtr& span;
    metrics::Gauge& waiting;
    ~finish() {
      span->Finish();
      waiting.Dec();
    }
  } finisher{span, *spawnTokenWaitingLength};

  *release = nullptr;
  switch (spawnTokens->Acquire(ctx, timeoutPoint(start, spawnConfig.Timeout))) {
    case tokenPool::Outcome::kAcquired: {
      // An empty error text, so no error metadata is written on success.
      recordQueuingTime(ctx, start, "");
      Clock::time_point forkStart = Clock::now();
      // The flag is shared, so every copy of the release function sees it. exchange lets exactly
      // one call through, even when calls race on different threads.
      auto released = std::make_shared<std::atomic<bool>>(false);
      *release = [self = shared_from_this(), ctx = ctx, forkStart, released]() {
        // Any call after the first returns here and gives nothing back.
        if (released->exchange(true)) return;
        // self keeps the manager, and through it the pool, alive until the release runs, even if
        // the caller has dropped its own reference.
        self->spawnTokens->Release();
        // The fork time runs from the moment the place was granted until it is released.
        self->recordForkTime(ctx, forkStart);
      };
      return platform::errors::Error();
    }
    case tokenPool::Outcome::kTimedOut:
      // A time-out records its waiting time and tags the request with the reason, before it is
      // counted.
      recordQueuingTime(ctx, start, "spawn token timeout");
      spawnTimeoutCount->Inc();
      return spawnTimeoutError(spawnConfig.Timeout);
    // An ended context falls through and records no waiting time.
    case tokenPool::Outcome::kContextDone:
      break;
  }
  platform::errors::Error err = ctx.Err();
  // The pool reports kContextDone as soon as the clock passes the context's deadline, and
  // ctx.Err() may not be set yet at that moment. Canceled is returned then, so that a failure
  // always carries an error.
  return err ? err : platform::context::Canceled();
}

void SpawnTokenManager::recordQueuingTime(const Context& ctx, Clock::time_point start,
                                          std::string_view errorText) {
  std::shared_ptr<log::CustomFields> fields =
      recordElapsed(*spawnWaitingTimeHistogram, ctx, start, "command.spawn_token_wait_ms");
  // Metadata is written only when the request carries fields and a reason was given.
  if (fields && !errorText.empty()) fields->RecordMetadata("command.spawn_token_error", errorText);
}

void SpawnTokenManager::recordForkTime(const Context& ctx, Clock::time_point start) {
  recordElapsed(*spawnForkingTimeHistogram, ctx, start, "command.spawn_token_fork_ms");
}

void SpawnTokenManager::Describe(std::vector<metrics::DescPtr>& descs) const {
  // Descriptors come from running Collect, so they follow the same order.
  metrics::DescribeByCollect(*this, descs);
}

void SpawnTokenManager::Collect(std::vector<metrics::Metric>& out) const {
  // This order is fixed: tests read the collected metrics by position.
  spawnTimeoutCount->Collect(out);
  spawnTokenWaitingLength->Collect(out);
  spawnWaitingTimeHistogram->Collect(out);
  spawnForkingTimeHistogram->Collect(out);
}

}  // namespace korrin::command
