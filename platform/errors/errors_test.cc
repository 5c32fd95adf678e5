/*
 * Tests the error values through their public functions: Errorf's %w against %v, Is by identity
 * and through the IsTarget hook, As searching depth first, Join, PathError text, and Panic's exit.
 */
#include "platform/errors/error.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/errors/errorf.h"
#include "platform/errors/panic.h"
#include "platform/errors/path_error.h"

namespace platform::errors {
namespace {

// Counts as equal to another typedError with the same code, so Is can match an error made
// separately from the target.
class typedError final : public ErrorBase {
 public:
  explicit typedError(int code) : code(code) {}
  std::string Text() const override { return "typed " + std::to_string(code); }
  bool IsTarget(const Error& target) const override {
    auto other = std::dynamic_pointer_cast<const typedError>(target.shared());
    return other && other->code == code;
  }
  int code;
};

TEST(ErrorfTest, SingleWrapUnwraps) {
  Error base = New("b");
  Error e = Errorf("a: %w", base);
  EXPECT_EQ(e.Text(), "a: b");
  EXPECT_EQ(e.Unwrap(), base);
  EXPECT_TRUE(e.Causes().empty());
}

TEST(ErrorfTest, VerbVDoesNotWrap) {
  Error e = Errorf("a: %v", New("b"));
  EXPECT_EQ(e.Text(), "a: b");
  EXPECT_FALSE(e.Unwrap());
}

TEST(ErrorfTest, SeveralWrapsAreCausesNotUnwrap) {
  Error x = New("x"), y = New("y");
  Error e = Errorf("%w and %w", x, y);
  EXPECT_EQ(e.Text(), "x and y");
  EXPECT_FALSE(e.Unwrap());
  ASSERT_EQ(e.Causes().size(), 2u);
  // Is reaches y through Causes, even though Unwrap returns none for several causes.
  EXPECT_TRUE(Is(e, y));
}

TEST(ErrorsTest, IsByIdentityAndHook) {
  Error sentinel = New("not set");
  Error same_text = New("not set");
  Error chain = Errorf("outer: %w", Errorf("middle: %w", sentinel));
  EXPECT_TRUE(Is(chain, sentinel));
  // Equal text is not enough; a plain error matches only the very object.
  EXPECT_FALSE(Is(chain, same_text));
  EXPECT_TRUE(Is(Errorf("w: %w", Make<typedError>(3)), Make<typedError>(3)));
  EXPECT_FALSE(Is(Errorf("w: %w", Make<typedError>(3)), Make<typedError>(4)));
  EXPECT_TRUE(Is(Error(), Error()));
  EXPECT_FALSE(Is(Error(), sentinel));
}

TEST(ErrorsTest, AsSearchesDepthFirstThroughSeveralCauses) {
  Error t1 = Make<typedError>(1), t2 = Make<typedError>(2);
  // t1 sits one level deeper than t2 but in the first cause, and the depth-first search returns it
  // first.
  Error e = Errorf("%w; %w", Errorf("left: %w", t1), t2);
  auto found = As<typedError>(e);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->code, 1);
  EXPECT_FALSE(As<typedError>(New("plain")));
}

TEST(ErrorsTest, JoinHasNoSingleCause) {
  // The absent middle error is dropped, so the text has one line feed and there are two causes.
  Error e = Join({New("a"), Error(), New("b")});
  EXPECT_EQ(e.Text(), "a\nb");
  EXPECT_FALSE(e.Unwrap());
  EXPECT_EQ(e.Causes().size(), 2u);
  EXPECT_FALSE(Join({}));
}

TEST(PathErrorTest, NamesOperationPathAndLowerCaseReason) {
  Error e = Errorf("open file: %w", Make<PathError>("open", "/x/key", ENOENT));
  EXPECT_EQ(e.Text(), "open file: open /x/key: no such file or directory");
  auto path_error = As<PathError>(e);
  ASSERT_TRUE(path_error);
  EXPECT_EQ(path_error->Errno(), ENOENT);
  EXPECT_EQ(ErrnoText(EISDIR), "is a directory");
  // The message begins with an acronym, so its capital is kept.
  EXPECT_EQ(ErrnoText(EDOTDOT), "RFS specific error");
}

TEST(PanicTest, WritesMessageAndExits) {
  // The third argument is a regular expression matched against standard error, which is why the
  // dot is escaped.
  EXPECT_EXIT(Panic("invalid feature flag name."), testing::ExitedWithCode(2),
              "panic: invalid feature flag name\\.");
}

}  // namespace
}  // namespace platform::errors
