/*
 * Checks the text of each boundary error, the text of ErrInvalidArgument and the value of
 * BinaryName, and that an IndexError of an unknown kind stops the process.
 */
#include "internal/wexfold/records.h"

#include <gtest/gtest.h>

namespace korrin::wexfold {
namespace {

TEST(RecordsTest, ErrorTexts) {
  struct Case {
    Error err;
    std::string text;
  };
  using platform::errors::Make;
  // Every IndexError case shares the path a/../b, and only the invalid-path text shows it, proving
  // the other kinds ignore Path; a default wrapError has an empty message and so an empty text.
  const Case cases[] = {
      {Make<IndexError>("a/../b", IndexErrorDirectoryExists),
       "A directory with this name already exists"},
      {Make<IndexError>("a/../b", IndexErrorDirectoryTraversal),
       "Path cannot include directory traversal"},
      {Make<IndexError>("a/../b", IndexErrorEmptyPath), "You must provide a file path"},
      {Make<IndexError>("a/../b", IndexErrorFileExists), "A file with this name already exists"},
      {Make<IndexError>("a/../b", IndexErrorFileNotFound), "A file with this name doesn't exist"},
      {Make<IndexError>("a/../b", IndexErrorInvalidPath), "invalid path: \"a/../b\""},
      {Make<IndexError>("tab\there\xff", IndexErrorInvalidPath),
       "invalid path: \"tab\\there\\xff\""},
      {Make<CommitNotFoundError>("main"), "commit not found: \"main\""},
      {Make<CommitNotFoundError>(), "commit not found: \"\""},
      {Make<wrapError>(), ""},
      {Make<UnknownIndexError>("u"), "u"},
      {Make<InvalidArgumentError>("i"), "i"},
      {Make<HasConflictsError>(), "could not apply due to conflicts"},
      {Make<ConflictingFilesError>(std::vector<std::string>{"a"}), "there are conflicting files"},
      {Make<EmptyError>(), "could not apply because the result was empty"},
      {ErrInvalidArgument(), "invalid parameters"},
  };
  // Text is called through Error, so each case reaches the override of its own kind.
  for (const Case& c : cases) EXPECT_EQ(c.err.Text(), c.text);
  EXPECT_EQ(BinaryName, "korrin-wexfold");
}

TEST(RecordsDeathTest, IndexErrorOfAnUnknownKind) {
  // 6 is the first value past IndexErrorInvalidPath; the death message prints the kind as a
  // number.
  IndexError e("p", static_cast<IndexErrorType>(6));
  EXPECT_DEATH((void)e.Text(), "panic: unhandled IndexErrorType: 6");
}

}  // namespace
}  // namespace korrin::wexfold
