#include "internal/command/token_pool.h"

#include <algorithm>

namespace korrin::command {

tokenPool::Outcome tokenPool::Acquire(const platform::context::Context& ctx,
                                      Clock::time_point timeoutAt) {
  if (ctx.Err()) return Outcome::kContextDone;

  auto w = std::make_shared<waiter>();
  {
    std::lock_guard lock(mu_);
    if (queue_.empty() && held_ < capacity_) {
      held_++;
      return Outcome::kAcquired;
    }
    if (Clock::now() >= timeoutAt) return Outcome::kTimedOut;
    queue_.push_back(w);
  }

  // A cancellation wakes the waiter. The callback may run at once, on this thread, so the pool's
  // lock is not held here; it keeps the pool and the waiter alive for as long as it may run.
  platform::context::Registration registration = ctx.AfterDone([pool = shared_from_this(), w]() {
    std::lock_guard lock(pool->mu_);
    w->done = true;
    w->cv.notify_one();
  });

  std::optional<Clock::time_point> ctxDeadline = ctx.Deadline();
  Clock::time_point until = timeoutAt;
  if (ctxDeadline && *ctxDeadline < until) until = *ctxDeadline;

  std::unique_lock lock(mu_);
  while (!w->granted && !w->done) {
    if (until == Clock::time_point::max()) {
      w->cv.wait(lock);
    } else if (w->cv.wait_until(lock, until) == std::cv_status::timeout) {
      break;
    }
  }
  if (w->granted) return Outcome::kAcquired;

  queue_.erase(std::find(queue_.begin(), queue_.end(), w));
  if (w->done || (ctxDeadline && Clock::now() >= *ctxDeadline)) return Outcome::kContextDone;
  return Outcome::kTimedOut;
}

void tokenPool::Release() {
  std::lock_guard lock(mu_);
  if (!queue_.empty()) {
    // The place goes straight to the longest waiter; held_ does not change.
    std::shared_ptr<waiter> next = std::move(queue_.front());
    queue_.pop_front();
    next->granted = true;
    next->cv.notify_one();
    return;
  }
  if (held_ > 0) held_--;
}

int64_t tokenPool::Held() const {
  std::lock_guard lock(mu_);
  return held_;
}

size_t tokenPool::Waiting() const {
  std::lock_guard lock(mu_);
  return queue_.size();
}

}  // namespace korrin::command
