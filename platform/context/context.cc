/*
 * Request contexts are an immutable chain of Node objects, each holding a shared pointer to its
 * parent. WithValue adds a node that shares its parent's cancellation state and deadline, while
 * WithDeadline, WithCancel and WithTimeout add a node with a fresh CancelState. That state
 * registers with the parent's state through AfterDone, so cancelling a parent cancels every child
 * below it. Value walks the chain upward, and Err checks the nearest cancellation state before
 * comparing the deadline with the clock.
 */
#include "platform/context/context.h"

#include <map>
#include <mutex>
#include <vector>

namespace platform::context {
namespace internal {

// err is set at most once. Callbacks are keyed by ids that only grow, so a Registration can erase
// exactly its own entry.
struct CancelState : std::enable_shared_from_this<CancelState> {
  std::mutex mu;
  errors::Error err;
  uint64_t next_id = 1;
  std::map<uint64_t, std::function<void()>> callbacks;
  Registration parent_registration;

  void Cancel(errors::Error why) {
    std::map<uint64_t, std::function<void()>> run;
    {
      std::lock_guard lock(mu);
      // Only the first cancel takes effect; later calls run nothing.
      if (err) return;
      err = std::move(why);
      run.swap(callbacks);
    }
    // Callbacks run outside the lock, so one can call Err, AfterDone or release on this same state
    // without deadlocking. The swap empties the map, so each callback runs at most once, in id
    // order.
    for (auto& [id, fn] : run) fn();
  }
};

struct Node {
  std::shared_ptr<const Node> parent;
  const Key* key = nullptr;
  std::any value;
  std::shared_ptr<CancelState> cancel;  // nearest cancellation state, shared along the chain
  std::optional<Clock::time_point> deadline;
};

}  // namespace internal

using internal::CancelState;
using internal::Node;

errors::Error Canceled() {
  static const errors::Error err = errors::New("context canceled");
  return err;
}

errors::Error DeadlineExceeded() {
  static const errors::Error err = errors::New("context deadline exceeded");
  return err;
}

Registration& Registration::operator=(Registration&& o) noexcept {
  if (this != &o) {
    release();
    state_ = std::move(o.state_);
    id_ = o.id_;
  }
  return *this;
}

Registration::~Registration() { release(); }

// Erasing an id that Cancel has already swapped out does nothing.
void Registration::release() {
  if (state_) {
    std::lock_guard lock(state_->mu);
    state_->callbacks.erase(id_);
  }
  state_.reset();
}

Context Context::Background() {
  // Every call to Background shares this one root; with no cancel state and no deadline, Err on it
  // is always none.
  static const std::shared_ptr<const Node> root = std::make_shared<const Node>();
  return Context(root);
}

Context Context::WithValue(const Key* key, std::any value) const {
  auto node = std::make_shared<Node>();
  node->parent = node_;
  node->key = key;
  node->value = std::move(value);
  node->cancel = node_->cancel;
  node->deadline = node_->deadline;
  return Context(std::move(node));
}

const std::any* Context::Value(const Key* key) const {
  for (const Node* n = node_.get(); n != nullptr; n = n->parent.get()) {
    if (n->key == key) return &n->value;
  }
  return nullptr;
}

errors::Error Context::Err() const {
  if (node_->cancel) {
    std::lock_guard lock(node_->cancel->mu);
    if (node_->cancel->err) return node_->cancel->err;
  }
  // Cancellation wins over the deadline, and the deadline is compared with the clock on every
  // call.
  if (node_->deadline && Clock::now() >= *node_->deadline) return DeadlineExceeded();
  return errors::Error();
}

std::optional<Clock::time_point> Context::Deadline() const { return node_->deadline; }

Registration Context::AfterDone(std::function<void()> fn) const {
  if (!node_->cancel) return Registration();
  auto& state = node_->cancel;
  {
    std::unique_lock lock(state->mu);
    // Checking err and inserting under one lock means a concurrent Cancel either runs fn or fn
    // sees err here and runs below.
    if (!state->err) {
      uint64_t id = state->next_id++;
      state->callbacks.emplace(id, std::move(fn));
      return Registration(state, id);
    }
  }
  fn();
  return Registration();
}

std::pair<Context, CancelFunc> WithDeadline(const Context& parent, Clock::time_point deadline) {
  auto state = std::make_shared<CancelState>();
  auto node = std::make_shared<Node>();
  node->parent = parent.node_;
  node->cancel = state;
  node->deadline = parent.node_->deadline;
  // max stands for no deadline, which is what WithCancel passes. Otherwise the earlier deadline
  // wins: with a parent at now+20ms and a request for now+1h, the child keeps now+20ms.
  if (deadline != Clock::time_point::max() && (!node->deadline || deadline < *node->deadline)) {
    node->deadline = deadline;
  }
  // Weak pointers keep the parent's callback map from holding the child alive; once the child
  // state is gone, the callback does nothing.
  std::weak_ptr<CancelState> weak = state;
  std::weak_ptr<CancelState> weak_parent = parent.node_->cancel;
  Registration reg = parent.AfterDone([weak, weak_parent]() {
    auto s = weak.lock();
    if (!s) return;
    errors::Error why = Canceled();
    if (auto p = weak_parent.lock()) {
      std::lock_guard lock(p->mu);
      if (p->err) why = p->err;
    }
    s->Cancel(why);
  });
  // Held by the child's state, so destroying that state unregisters it from the parent. If the
  // parent has already ended, AfterDone above has already cancelled the child.
  state->parent_registration = std::move(reg);
  CancelFunc cancel = [state]() { state->Cancel(Canceled()); };
  return {Context(std::move(node)), std::move(cancel)};
}

std::pair<Context, CancelFunc> WithCancel(const Context& parent) {
  return WithDeadline(parent, Clock::time_point::max());
}

std::pair<Context, CancelFunc> WithTimeout(const Context& parent, Clock::duration timeout) {
  // The timeout counts from the moment of this call.
  return WithDeadline(parent, Clock::now() + timeout);
}

}  // namespace platform::context
