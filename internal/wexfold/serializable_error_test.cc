/*
 * Checks SerializableError against expected values, compared with BoundaryErrorsEqual: none, plain
 * and joined errors, cause chains and registered kinds. It then checks that registered errors
 * without a cause come back as the very same value.
 */
#include "internal/wexfold/serializable_error.h"

#include <gtest/gtest.h>

#include "platform/errors/errorf.h"

namespace korrin::wexfold {
namespace {

using platform::errors::Errorf;
using platform::errors::Make;
using platform::errors::New;

Error WrapE(std::string message, Error err) { return Make<wrapError>(std::move(message), err); }

TEST(SerializableErrorTest, Cases) {
  Error conflict = Make<ConflictingFilesError>(std::vector<std::string>{"a.txt", "b.txt"});
  Error lone_wrap = WrapE("w", Error());
  struct Case {
    const char* what;
    Error in;
    Error want;
  };
  // A wrapped registered error keeps its inner value, so the conflict's file list survives. A
  // wrapError with a cause is rebuilt like any chain. A joined error, having no single cause,
  // flattens to one wrapError.
  const Case cases[] = {
      {"none", Error(), Error()},
      {"plain error", New("x"), WrapE("x", Error())},
      {"error with a cause", Errorf("a: %w", New("b")), WrapE("a: b", WrapE("b", Error()))},
      {"conflict of a commit", Errorf("commit %q: %w", "abc", conflict),
       WrapE("commit \"abc\": there are conflicting files", conflict)},
      {"registered type", conflict, conflict},
      {"chain of three", Errorf("one: %w", Errorf("two: %w", New("three"))),
       WrapE("one: two: three", WrapE("two: three", WrapE("three", Error())))},
      {"joined errors", platform::errors::Join({New("p"), New("q")}), WrapE("p\nq", Error())},
      {"wrapError with a cause is rebuilt", WrapE("outer", New("inner")),
       WrapE("outer", WrapE("inner", Error()))},
  };
  for (const Case& c : cases) {
    Error got = SerializableError(c.in);
    EXPECT_TRUE(BoundaryErrorsEqual(got, c.want)) << c.what << ": " << got.Text();
  }
  // Registered errors without a cause pass as the same value.
  EXPECT_EQ(SerializableError(conflict), conflict);
  // lone_wrap passes unchanged because it has no cause.
  EXPECT_EQ(SerializableError(lone_wrap), lone_wrap);
}

}  // namespace
}  // namespace korrin::wexfold
