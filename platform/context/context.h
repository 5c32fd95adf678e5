// Request contexts: an immutable chain of values, with cancellation and a deadline, passed by value.
// Keys are addresses of private tag objects, so packages cannot collide:
//
//   namespace { constexpr platform::context::Key kLoggerKey{"logger"}; }
//   ctx = ctx.WithValue(&kLoggerKey, entry);
//   const Entry* e = ctx.ValueAs<Entry>(&kLoggerKey);
//
// Deadlines are checked when asked (Err, Deadline); no timer thread is started. Code that waits
// registers with AfterDone to be woken by a cancellation and waits at most until Deadline().
#pragma once

#include <any>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "platform/errors/error.h"

namespace platform::context {

struct Key {
  const char* name;
};

using Clock = std::chrono::steady_clock;
using CancelFunc = std::function<void()>;

// "context canceled" and "context deadline exceeded"; compared by identity.
errors::Error Canceled();
errors::Error DeadlineExceeded();

namespace internal {
struct Node;
struct CancelState;
}  // namespace internal

// Unregisters its callback when destroyed. A callback that a cancellation has already started may
// still be running, or about to run, after its registration is gone: callbacks must own (hold
// shared pointers to) whatever they touch.
class Registration {
 public:
  Registration() = default;
  Registration(std::shared_ptr<internal::CancelState> state, uint64_t id)
      : state_(std::move(state)), id_(id) {}
  Registration(Registration&& o) noexcept : state_(std::move(o.state_)), id_(o.id_) {}
  Registration& operator=(Registration&& o) noexcept;
  ~Registration();

 private:
  // Unregisters the callback, if any, and leaves the registration empty.
  void release();

  std::shared_ptr<internal::CancelState> state_;
  uint64_t id_ = 0;
};

class Context {
 public:
  // The empty context: no values, never cancelled, no deadline.
  static Context Background();

  Context WithValue(const Key* key, std::any value) const;
  // The value stored under key by this context or the nearest ancestor that has one, or null.
  const std::any* Value(const Key* key) const;
  template <typename T>
  const T* ValueAs(const Key* key) const {
    const std::any* v = Value(key);
    return v ? std::any_cast<T>(v) : nullptr;
  }

  // None while the context is live; Canceled() or DeadlineExceeded() once it has ended.
  errors::Error Err() const;
  std::optional<Clock::time_point> Deadline() const;

  // Runs fn once when the context is cancelled (at once, on this thread, when it already is). A
  // deadline passing does not run it: waiters bound their wait by Deadline() themselves.
  Registration AfterDone(std::function<void()> fn) const;

 private:
  explicit Context(std::shared_ptr<const internal::Node> node) : node_(std::move(node)) {}
  friend std::pair<Context, CancelFunc> WithDeadline(const Context&, Clock::time_point);
  friend std::pair<Context, CancelFunc> WithCancel(const Context&);

  std::shared_ptr<const internal::Node> node_;
};

std::pair<Context, CancelFunc> WithCancel(const Context& parent);
std::pair<Context, CancelFunc> WithDeadline(const Context& parent, Clock::time_point deadline);
std::pair<Context, CancelFunc> WithTimeout(const Context& parent, Clock::duration timeout);

}  // namespace platform::context
