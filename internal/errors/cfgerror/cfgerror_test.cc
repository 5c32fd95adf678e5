/*
 * Checks ValidationError's text for every mix of key path and cause, that NewValidationError keeps
 * the key order and the cause, and that an error chain search finds the ValidationError but not
 * its cause. The fixture calls Init before each test, so the error values exist when the cases are
 * built; a second call does nothing.
 */
#include "internal/errors/cfgerror/cfgerror.h"

#include <gtest/gtest.h>

#include "platform/errors/errorf.h"

namespace korrin::cfgerror {
namespace {

namespace errors = platform::errors;

class CfgErrorTest : public ::testing::Test {
 protected:
  void SetUp() override { Init(); }
};

TEST_F(CfgErrorTest, Text) {
  // Key path and cause each drop out when empty. With neither, the text is empty, both for a built
  // error and for a default-constructed one.
  struct {
    ValidationError err;
    const char* want;
  } cases[] = {
      {NewValidationError(ErrNotAbsolutePath(), "storage", "path"),
       "storage.path: not an absolute path"},
      {NewValidationError(ErrNotAbsolutePath(), "storage"), "storage: not an absolute path"},
      {NewValidationError(ErrNotAbsolutePath()), "not an absolute path"},
      {NewValidationError(errors::Error(), "storage", "path"), "storage.path"},
      {NewValidationError(errors::Error()), ""},
      {ValidationError(), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.err.Text(), c.want);
}

TEST_F(CfgErrorTest, KeyOrderAndCauseKept) {
  // The names may have different types; each is turned into a std::string and kept in argument
  // order.
  ValidationError v = NewValidationError(ErrNotSet(), "a", std::string("b"), "c");
  EXPECT_EQ(v.Key, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(v.Cause, ErrNotSet());
}

// The chain search stops at the ValidationError: its cause is a field, not a wrapped error.
TEST_F(CfgErrorTest, FoundAlongChainButCauseIsNot) {
  errors::Error err = errors::Errorf(
      "load: %w", errors::Make<ValidationError>(NewValidationError(ErrNotDir(), "storage")));
  EXPECT_EQ(err.Text(), "load: storage: not a dir");
  auto found = errors::As<ValidationError>(err);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->Cause, ErrNotDir());
  EXPECT_FALSE(errors::Is(err, ErrNotDir()));
}

}  // namespace
}  // namespace korrin::cfgerror
