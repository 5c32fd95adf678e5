// A counting semaphore that hands its places out in the order in which callers began to wait.
// Waiters hold no lock while they wait: each sleeps on its own condition variable until a
// release hands it a place, its context ends or its time is up.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "platform/context/context.h"

namespace korrin::command {

class tokenPool : public std::enable_shared_from_this<tokenPool> {
 public:
  using Clock = platform::context::Clock;

  enum class Outcome { kAcquired, kTimedOut, kContextDone };

  // capacity >= 0. Pools are shared: make them with std::make_shared.
  explicit tokenPool(int64_t capacity) : capacity_(capacity) {}

  // Takes a place, waiting behind earlier waiters. Gives up at timeoutAt (at once when it has
  // passed and no place is free without waiting), or when ctx ends (cancelled, or its deadline
  // passes). A context that has already ended takes nothing. A place handed over wins over a
  // context ending at the same moment.
  Outcome Acquire(const platform::context::Context& ctx, Clock::time_point timeoutAt);

  // Gives a place back: to the longest waiter when there is one, else to the pool.
  void Release();

  int64_t Held() const;
  size_t Waiting() const;

 private:
  struct waiter {
    std::condition_variable cv;
    bool granted = false;
    bool done = false;  // the waiter's context was cancelled
  };

  const int64_t capacity_;
  mutable std::mutex mu_;
  int64_t held_ = 0;
  std::deque<std::shared_ptr<waiter>> queue_;
};

}  // namespace korrin::command
