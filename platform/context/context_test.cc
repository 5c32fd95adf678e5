#include "platform/context/context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace platform::context {
namespace {

constexpr Key kA{"a"};
constexpr Key kB{"b"};

TEST(ContextTest, ValuesShadowAndDoNotLeakUpward) {
  Context root = Context::Background();
  Context c1 = root.WithValue(&kA, std::string("one"));
  Context c2 = c1.WithValue(&kA, std::string("two")).WithValue(&kB, 7);
  EXPECT_EQ(*c2.ValueAs<std::string>(&kA), "two");
  EXPECT_EQ(*c1.ValueAs<std::string>(&kA), "one");
  EXPECT_EQ(*c2.ValueAs<int>(&kB), 7);
  EXPECT_EQ(c1.Value(&kB), nullptr);
  EXPECT_EQ(c2.ValueAs<int>(&kA), nullptr);  // another kind under the key
  EXPECT_FALSE(root.Err());
}

TEST(ContextTest, CancelPropagatesToChildrenAndRunsCallbacks) {
  auto [parent, cancel] = WithCancel(Context::Background());
  auto [child, cancel_child] = WithCancel(parent.WithValue(&kA, 1));
  std::atomic<int> calls{0};
  Registration r = child.AfterDone([&] { calls++; });
  Registration dropped = child.AfterDone([&] { calls += 100; });
  dropped = Registration();  // unregistered before the cancel
  EXPECT_FALSE(child.Err());
  cancel();
  EXPECT_EQ(parent.Err(), Canceled());
  EXPECT_EQ(child.Err(), Canceled());
  EXPECT_EQ(calls.load(), 1);
  cancel();  // idempotent
  EXPECT_EQ(calls.load(), 1);
  // Registering on an ended context runs at once.
  Registration late = child.AfterDone([&] { calls++; });
  EXPECT_EQ(calls.load(), 2);
  cancel_child();
}

// Assigning a registration releases the one it held and takes over the other; the sanitizer build
// runs this too.
TEST(ContextTest, MoveAssignmentReleasesTheOldRegistration) {
  auto [ctx, cancel] = WithCancel(Context::Background());
  int calls = 0;
  Registration r = ctx.AfterDone([&] { calls += 1; });
  Registration other = ctx.AfterDone([&] { calls += 10; });
  r = std::move(other);  // the first callback is unregistered, the second now r's
  other = std::move(r);  // and back: other holds it again, r is empty
  Registration& same = other;
  other = std::move(same);  // assigning to itself keeps it
  r = ctx.AfterDone([&] { calls += 100; });
  r = Registration();
  cancel();
  EXPECT_EQ(calls, 10);
}

TEST(ContextTest, DeadlineIsCheckedWhenAsked) {
  auto [ctx, cancel] = WithTimeout(Context::Background(), std::chrono::milliseconds(20));
  ASSERT_TRUE(ctx.Deadline().has_value());
  EXPECT_FALSE(ctx.Err());
  std::this_thread::sleep_until(*ctx.Deadline());
  EXPECT_EQ(ctx.Err(), DeadlineExceeded());
  // A child cannot extend its parent's deadline.
  auto [child, cancel_child] = WithTimeout(ctx, std::chrono::hours(1));
  EXPECT_EQ(child.Deadline(), ctx.Deadline());
  cancel();
  cancel_child();
}

}  // namespace
}  // namespace platform::context
