/*
 * Checks that BuildOnce runs the builder only once per state type, that Get returns the same
 * stored object each time, and that Get before any build stops the process.
 */
#include "platform/pkginit/state.h"

#include <gtest/gtest.h>

#include "platform/errors/error.h"

namespace platform::pkginit {
namespace {

struct first {
  static constexpr const char* kPackage = "first";
  errors::Error err;
  int builds = 0;
};
struct second {
  static constexpr const char* kPackage = "second";
  int n = 0;
};

TEST(StateTest, BuiltOnceAndSharedPerType) {
  EXPECT_FALSE(StateOf<first>().Built());
  for (int i = 0; i < 2; ++i) {
    BuildOnce<first>([](first& s) {
      s.err = errors::New("x");
      ++s.builds;
    });
  }
  EXPECT_TRUE(StateOf<first>().Built());
  EXPECT_EQ(Get<first>().builds, 1);
  // The same address shows that both paths read one stored value, not a copy.
  EXPECT_EQ(&Get<first>().err, &StateOf<first>().Get().err);
  // Building one type must leave another type's state unbuilt.
  EXPECT_FALSE(StateOf<second>().Built());
}

TEST(StateDeathTest, UseBeforeInit) {
  // Relies on no earlier test having built second.
  EXPECT_EXIT(Get<second>(), ::testing::ExitedWithCode(2), "^panic: second: used before Init\n$");
}

}  // namespace
}  // namespace platform::pkginit
