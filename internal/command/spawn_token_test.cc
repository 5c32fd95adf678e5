/*
 * Drives SpawnTokenManager through its public calls. The tests cover the order in which waiters
 * are served, the limit under contention, the outcomes of time-outs and cancellation, and the
 * structure and text of the time-out error. They also cover release idempotence, metric order and
 * the tracing span. Snapshot reads the four metrics by the position Collect gives them. Tests
 * coordinate with waiting threads by polling callersQueued rather than sleeping. Finally makes
 * sure threads are released and joined even when an ASSERT returns early from a test body.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "internal/command/spawn_token.h"
#include "internal/log/custom_fields.h"
#include "internal/structerr/structerr.h"
#include "internal/tracing/tracing.h"
#include "platform/spanctx/recording_tracer.h"
#include "proto/errors.pb.h"

namespace korrin::command {
namespace {

using platform::context::Context;
using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::seconds;
using ::testing::ElementsAre;

// What the manager's four metrics say.
struct Snapshot {
  // Counter and gauge values are read as collected doubles; the histograms contribute only their
  // sample counts.
  double timeouts = 0;
  double waiting = 0;
  uint64_t waits = 0;  // observations of the waiting-time histogram
  uint64_t forks = 0;  // observations of the forking-time histogram
};

// Fails the test, rather than reading past the end, when the manager collects another number.
void snapshot(const SpawnTokenManager& m, Snapshot* s) {
  std::vector<platform::metrics::Metric> metrics;
  m.Collect(metrics);
  // An ASSERT in a void helper returns only from the helper, so callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE to stop the test.
  ASSERT_EQ(metrics.size(), 4u);
  *s = {metrics[0].Value, metrics[1].Value, metrics[2].SampleCount, metrics[3].SampleCount};
}

// Shorthand for a manager with both configuration fields set.
std::shared_ptr<SpawnTokenManager> manager(platform::duration::Duration timeout, int64_t max) {
  return NewSpawnTokenManager({.Timeout = timeout, .MaxParallel = max});
}

// Waits until n callers are queued; false when they are not within a minute. The bound only keeps
// a fault from hanging the test: nothing is timed.
bool awaitQueued(const SpawnTokenManager& m, size_t n) {
  // The steady clock is independent of the manager's clock; the deadline is only a guard against
  // hanging.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  // callersQueued counts only threads already in the pool's queue. A thread that has entered
  // GetSpawnToken but not yet queued is not counted, which is why the tests wait on this number.
  while (m.callersQueued() != n) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    // Yields so that the thread being waited for can make progress.
    std::this_thread::yield();
  }
  return true;
}

// Runs f when the scope ends, also when a failed assertion leaves it.
template <typename F>
struct Finally {
  F f;
  // Runs f on every exit from the scope, including the early return a failed ASSERT makes.
  ~Finally() { f(); }
};
// Lets `Finally join{lambda}` deduce F from the lambda.
template <typename F>
Finally(F) -> Finally<F>;

// Returns the fields as well, so a test can inspect what the manager recorded for the request.
std::pair<Context, std::shared_ptr<log::CustomFields>> withFields() {
  auto fields = std::make_shared<log::CustomFields>();
  return {log::ContextWithCustomFields(Context::Background(), fields), fields};
}

// One place, already held, so every waiter queues. Each thread starts only after the one before it
// has queued, so i matches the queue position.
TEST(SpawnTokenTest, WaitersAreServedInOrder) {
  auto m = manager(hours(1), 1);
  ReleaseFunc first;
  ASSERT_FALSE(m->GetSpawnToken(Context::Background(), &first));

  constexpr size_t kWaiters = 16;
  std::mutex mu;
  std::vector<size_t> served;
  {
    std::vector<std::thread> threads;
    // The first token back, so that the waiters are served in turn, then every thread joined.
    Finally join{[&] {
      // Returning the first place hands it to waiter 0, and each waiter's release passes it to the
      // next.
      first();
      for (auto& t : threads) t.join();
    }};
    for (size_t i = 0; i < kWaiters; i++) {
      threads.emplace_back([&, i] {
        ReleaseFunc release;
        // An ASSERT inside the thread returns only from the lambda.
        ASSERT_FALSE(m->GetSpawnToken(Context::Background(), &release));
        {
          std::lock_guard lock(mu);
          served.push_back(i);
        }
        release();
      });
      // If this fails, the test returns and join still releases the first place and joins the
      // threads already started.
      ASSERT_TRUE(awaitQueued(*m, i + 1)) << "waiter " << i << " never queued";
    }
  }

  std::vector<size_t> want(kWaiters);
  for (size_t i = 0; i < kWaiters; i++) want[i] = i;
  EXPECT_EQ(served, want);
  EXPECT_EQ(m->tokensHeld(), 0);
  Snapshot s;
  ASSERT_NO_FATAL_FAILURE(snapshot(*m, &s));
  EXPECT_EQ(s.waiting, 0);
  // 17: the first caller also records a waiting time, though it did not queue.
  EXPECT_EQ(s.waits, kWaiters + 1);
  // The first caller's release records a fork time too, so this is also 17.
  EXPECT_EQ(s.forks, kWaiters + 1);
  EXPECT_EQ(s.timeouts, 0);
}

// 24 threads × 40 rounds gives 960 acquisitions contending for 3 places.
TEST(SpawnTokenTest, ContentionNeverExceedsTheLimitAndLeaksNothing) {
  constexpr int64_t kMax = 3;
  constexpr int kThreads = 24;
  constexpr int kRounds = 40;
  auto m = manager(hours(1), kMax);
  auto [ctx, fields] = withFields();

  std::atomic<int64_t> holding{0};
  std::atomic<int64_t> most{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    // Each thread gets its own copy of ctx, which still points at the same shared fields.
    threads.emplace_back([&, ctx = ctx] {
      for (int r = 0; r < kRounds; r++) {
        ReleaseFunc release;
        ASSERT_FALSE(m->GetSpawnToken(ctx, &release));
        int64_t now = ++holding;
        int64_t seen = most.load();
        // Raises most to now unless it is already larger. On failure compare_exchange_weak reloads
        // seen, and the loop tries again.
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        // Lowered before the release, so holding never counts a thread whose place may already
        // have passed to another thread.
        --holding;
        // Some releases happen on another thread than the one that took the token.
        if (r % 8 == 0) {
          std::thread(release).join();
        } else {
          release();
        }
      }
    });
  }
  for (auto& t : threads) t.join();

  EXPECT_LE(most.load(), kMax);
  EXPECT_EQ(m->tokensHeld(), 0);
  EXPECT_EQ(m->callersQueued(), 0u);
  Snapshot s;
  ASSERT_NO_FATAL_FAILURE(snapshot(*m, &s));
  EXPECT_EQ(s.waiting, 0);
  // All 960 acquisitions recorded a waiting time and a fork time.
  EXPECT_EQ(s.waits, uint64_t{kThreads * kRounds});
  EXPECT_EQ(s.forks, uint64_t{kThreads * kRounds});
  auto recorded = fields->Fields();
  // Each sum is one key however many spawns add to it, and no error was ever tagged.
  EXPECT_EQ(recorded.count("command.spawn_token_wait_ms"), 1u);
  EXPECT_EQ(recorded.count("command.spawn_token_fork_ms"), 1u);
  EXPECT_EQ(recorded.count("command.spawn_token_error"), 0u);
}

TEST(SpawnTokenTest, TimeoutMessageUsesTheDurationText) {
  struct Case {
    platform::duration::Duration timeout;
    const char* want;
  };
  // The message uses the duration's text form, for example 1500 ms becomes "1.5s".
  for (const Case& c : {Case{seconds(90), "process spawn timed out after 1m30s"},
                        Case{seconds(0), "process spawn timed out after 0s"},
                        Case{milliseconds(1500), "process spawn timed out after 1.5s"},
                        Case{hours(1), "process spawn timed out after 1h0m0s"}}) {
    EXPECT_EQ(spawnTimeoutError(c.timeout).Text(), c.want);
  }
}

TEST(SpawnTokenTest, TimeoutIsResourceExhaustedWithLimitDetail) {
  // A zero time-out with the one place held, so the second caller fails at once without queueing.
  auto m = manager(seconds(0), 1);
  ReleaseFunc held;
  ASSERT_FALSE(m->GetSpawnToken(Context::Background(), &held));

  auto [ctx, fields] = withFields();
  ReleaseFunc release;
  platform::errors::Error err = m->GetSpawnToken(ctx, &release);
  ASSERT_TRUE(err);
  EXPECT_FALSE(release);
  EXPECT_EQ(err.Text(), "process spawn timed out after 0s");

  auto serr = platform::errors::As<structerr::Error>(err);
  ASSERT_NE(serr, nullptr);
  EXPECT_EQ(serr->Code(), grpc::StatusCode::RESOURCE_EXHAUSTED);
  // The structured error wraps no cause.
  EXPECT_EQ(serr->Unwrap(), platform::errors::Error());
  ASSERT_EQ(serr->Details().size(), 1u);
  std::string bytes = serr->Details()[0]->SerializeAsString();
  korrin::LimitError decoded;
  ASSERT_TRUE(decoded.ParseFromString(bytes));
  EXPECT_EQ(decoded.error_message(), "process spawn timed out after 0s");
  EXPECT_TRUE(decoded.has_retry_after());
  EXPECT_EQ(decoded.retry_after().seconds(), 0);
  EXPECT_EQ(decoded.retry_after().nanos(), 0);
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(bytes.size() - 2), std::string("\x12\x00", 2));
  grpc::Status status = serr->GRPCStatus();
  EXPECT_EQ(status.error_code(), grpc::StatusCode::RESOURCE_EXHAUSTED);
  EXPECT_EQ(status.error_message(), "process spawn timed out after 0s");

  Snapshot s;
  ASSERT_NO_FATAL_FAILURE(snapshot(*m, &s));
  EXPECT_EQ(s.timeouts, 1);
  // 2: the successful first call and the timed-out second call both recorded a waiting time.
  EXPECT_EQ(s.waits, 2u);
  EXPECT_EQ(s.waiting, 0);
  auto recorded = fields->Fields();
  ASSERT_EQ(recorded.count("command.spawn_token_error"), 1u);
  EXPECT_EQ(recorded.at("command.spawn_token_error").Text(), "spawn token timeout");
  EXPECT_EQ(recorded.count("command.spawn_token_wait_ms"), 1u);
  // No place was taken, so no fork time was recorded.
  EXPECT_EQ(recorded.count("command.spawn_token_fork_ms"), 0u);
  // Returned only after the checks, so that the second caller could not get a place.
  held();
  EXPECT_EQ(m->tokensHeld(), 0);
}

TEST(SpawnTokenTest, WaitEndsAfterTheTimeout) {
  // Capacity 0 with a 20 ms limit, so the caller really queues and then gives up; the queue must
  // be empty afterwards.
  auto m = manager(milliseconds(20), 0);  // no token ever
  ReleaseFunc release;
  platform::errors::Error err = m->GetSpawnToken(Context::Background(), &release);
  EXPECT_EQ(err.Text(), "process spawn timed out after 20ms");
  EXPECT_EQ(m->callersQueued(), 0u);
  Snapshot s;
  ASSERT_NO_FATAL_FAILURE(snapshot(*m, &s));
  EXPECT_EQ(s.waiting, 0);
}

TEST(SpawnTokenTest, CancelledWaitReturnsTheContextErrorAndRecordsNothing) {
  auto m = manager(hours(1), 1);
  ReleaseFunc held;
  ASSERT_FALSE(m->GetSpawnToken(Context::Background(), &held));
  Snapshot before;
  // Taken after the first call, so only what the cancelled wait adds is compared.
  ASSERT_NO_FATAL_FAILURE(snapshot(*m, &before));

  auto fields = std::make_shared<log::CustomFields>();
  auto [ctx, cancel] =
      platform::context::WithCancel(log::ContextWithCustomFields(Context::Background(), fields));
  platform::errors::Error err;
  ReleaseFunc release;
  {
    std::thread waiter([&, ctx = ctx] { err = m->GetSpawnToken(ctx, &release); });
    // cancel is copied into the guard; leaving the block cancels the queued waiter and then joins
    // it.
    Finally join{[&, cancel = cancel] {
      cancel();
      waiter.join();
    }};
    ASSERT_TRUE(awaitQueued(*m, 1)) << "the waiter never queued";
  }

  EXPECT_EQ(err, platform::context::Canceled());
  EXPECT_FALSE(release);
  // An ended context writes no fields at all.
  EXPECT_TRUE(fields->Fields().empty());
  Snapshot after;
  ASSERT_NO_FATAL_FAILURE(snapshot(*m, &after));
  // The cancelled wait added no observation.
  EXPECT_EQ(after.waits, before.waits);
  EXPECT_EQ(after.timeouts, 0);
  EXPECT_EQ(after.waiting, 0);
  EXPECT_EQ(m->callersQueued(), 0u);

  held();
  EXPECT_EQ(m->tokensHeld(), 0);
}

// The context's 10 ms deadline comes before the 1 h time-out, so the pool waits only until the
// context's deadline and reports an ended context, not a time-out.
TEST(SpawnTokenTest, ContextDeadlineEndsTheWait) {
  auto m = manager(hours(1), 0);
  auto [ctx, cancel] = platform::context::WithTimeout(Context::Background(), milliseconds(10));
  ReleaseFunc release;
  EXPECT_EQ(m->GetSpawnToken(ctx, &release), platform::context::DeadlineExceeded());
  // Frees the context's timer.
  cancel();
  Snapshot s;
  ASSERT_NO_FATAL_FAILURE(snapshot(*m, &s));
  // An ended context records no waiting time, and it is not counted as a time-out.
  EXPECT_EQ(s.waits, 0u);
  EXPECT_EQ(s.timeouts, 0);
  EXPECT_EQ(s.waiting, 0);
}

TEST(SpawnTokenTest, EndedContextTakesNoFreeToken) {
  // With 5 free places, a context that is already cancelled is turned away before the pool looks
  // for a free place.
  auto m = manager(hours(1), 5);
  auto [ctx, cancel] = platform::context::WithCancel(Context::Background());
  cancel();
  ReleaseFunc release;
  EXPECT_EQ(m->GetSpawnToken(ctx, &release), platform::context::Canceled());
  EXPECT_EQ(m->tokensHeld(), 0);
}

// A failed wait leaves the caller's release function empty, whatever it held before.
TEST(SpawnTokenTest, FailedWaitLeavesNoReleaseFunction) {
  auto [cancelled, cancel] = platform::context::WithCancel(Context::Background());
  cancel();
  auto [expiring, stop] = platform::context::WithTimeout(Context::Background(), milliseconds(10));
  struct Case {
    const char* name;
    platform::duration::Duration timeout;
    Context ctx;
    std::string want;
  };
  // With capacity 0, the first case fails at once, the second fails at entry, and the third queues
  // until its 10 ms deadline.
  const Case cases[] = {
      {"time-out", seconds(0), Context::Background(), "process spawn timed out after 0s"},
      {"cancelled", hours(1), cancelled, "context canceled"},
      {"deadline while waiting", hours(1), expiring, "context deadline exceeded"},
  };
  for (const Case& c : cases) {
    auto m = manager(c.timeout, 0);
    bool stale = false;
    // Filled beforehand, to show that a failure clears it rather than leaving it as it was.
    ReleaseFunc release = [&stale] { stale = true; };
    platform::errors::Error err = m->GetSpawnToken(c.ctx, &release);
    EXPECT_EQ(err.Text(), c.want) << c.name;
    EXPECT_FALSE(release) << c.name;
    if (release) release();
    EXPECT_FALSE(stale) << c.name;
  }
  // Frees the timer of the context with a deadline after the loop.
  stop();
}

TEST(SpawnTokenTest, MaxParallelZeroNeverGivesAToken) {
  // No place exists and there is no time to wait, so the result is a time-out.
  auto m = manager(seconds(0), 0);
  ReleaseFunc release;
  EXPECT_EQ(m->GetSpawnToken(Context::Background(), &release).Text(),
            "process spawn timed out after 0s");
  EXPECT_EQ(m->tokensHeld(), 0);
}

// One place and a zero time-out, so a place still held makes the next call fail at once.
TEST(SpawnTokenTest, ReleaseTwiceGivesBackOneToken) {
  auto m = manager(seconds(0), 1);
  ReleaseFunc a, b, c;
  ASSERT_FALSE(m->GetSpawnToken(Context::Background(), &a));
  a();
  // The second call is ignored, so the place is free for b.
  a();
  ASSERT_FALSE(m->GetSpawnToken(Context::Background(), &b));
  // Calling a after b has taken the place does not take the place away from b.
  a();
  EXPECT_EQ(m->tokensHeld(), 1);
  // The place is held, so c times out at once.
  EXPECT_TRUE(m->GetSpawnToken(Context::Background(), &c));
  b();
  Snapshot s;
  ASSERT_NO_FATAL_FAILURE(snapshot(*m, &s));
  // 2: only the first call to a and the call to b recorded a fork time.
  EXPECT_EQ(s.forks, 2u);
}

TEST(SpawnTokenTest, CollectsAndDescribesInOrder) {
  auto m = manager(seconds(1), 1);
  std::vector<platform::metrics::DescPtr> descs;
  m->Describe(descs);
  std::vector<std::string> names;
  for (const auto& d : descs) names.push_back(d->FQName());
  EXPECT_THAT(
      names, ElementsAre("korrin_spawn_timeouts_total", "korrin_spawn_token_waiting_length",
                         "korrin_spawn_waiting_time_seconds", "korrin_spawn_forking_time_seconds"));
}

// A recording tracer is installed globally for the duration of the call and the previous one is
// restored afterwards.
TEST(SpawnTokenTest, WaitRunsInAChildSpanOfTheContextSpan) {
  auto tracer = std::make_shared<platform::spanctx::RecordingTracer>();
  auto previous = opentracing::Tracer::InitGlobal(tracer);
  tracing::SpanPtr parent(tracer->StartSpan("request"));
  Context ctx = tracing::ContextWithSpan(Context::Background(), parent);

  auto m = manager(seconds(1), 1);
  ReleaseFunc release;
  ASSERT_FALSE(m->GetSpawnToken(ctx, &release));
  release();
  opentracing::Tracer::InitGlobal(previous);

  auto records = tracer->Records();
  // The two records are the parent span created here and the span created by the wait.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].operation, "command.getSpawnToken");
  EXPECT_THAT(records[1].parents, ElementsAre(records[0].id));
  // The span is started with no tags.
  EXPECT_TRUE(records[1].tags.empty());
  EXPECT_TRUE(records[1].finished);
}

}  // namespace
}  // namespace korrin::command
