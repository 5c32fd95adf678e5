/*
 * Checks both conversions for each of the six kinds, including a path that needs escaping. Each
 * case gives the expected schema number, status code and text. It also checks that the structured
 * error wraps exactly one plain error with the same text and carries no details or metadata.
 */
#include "internal/wexfold/index_error_conversions.h"

#include <gtest/gtest.h>

namespace korrin::wexfold {
namespace {

using grpc::StatusCode;

TEST(IndexErrorConversions, EveryKind) {
  struct Case {
    IndexErrorType type;
    std::string path;
    int proto_type;
    StatusCode code;
    std::string text;
  };
  // A path is given even where the text ignores it, so the proto check shows the path is copied
  // for every kind; the last case shows %q escaping a 0xff byte and a newline.
  const Case cases[] = {
      {IndexErrorDirectoryExists, "", 3, StatusCode::ALREADY_EXISTS,
       "A directory with this name already exists"},
      {IndexErrorDirectoryTraversal, "../x", 4, StatusCode::INVALID_ARGUMENT,
       "Path cannot include directory traversal"},
      {IndexErrorEmptyPath, "", 1, StatusCode::INVALID_ARGUMENT, "You must provide a file path"},
      {IndexErrorFileExists, "f", 5, StatusCode::ALREADY_EXISTS,
       "A file with this name already exists"},
      {IndexErrorFileNotFound, "f", 6, StatusCode::NOT_FOUND,
       "A file with this name doesn't exist"},
      {IndexErrorInvalidPath, "a/b", 2, StatusCode::INVALID_ARGUMENT, "invalid path: \"a/b\""},
      {IndexErrorInvalidPath, "bad\xff\n", 2, StatusCode::INVALID_ARGUMENT,
       "invalid path: \"bad\\xff\\n\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    IndexError e(c.path, c.type);
    ::korrin::IndexError p = Proto(e);
    EXPECT_EQ(p.path(), c.path);  // bytes, unchanged
    EXPECT_EQ(static_cast<int>(p.error_type()), c.proto_type);

    structerr::ErrorPtr s = StructuredError(e);
    EXPECT_EQ(s->Code(), c.code);
    EXPECT_EQ(s->Text(), c.text);
    ASSERT_TRUE(s->Unwrap());
    EXPECT_EQ(s->Unwrap().Text(), c.text);
    EXPECT_FALSE(s->Unwrap().Unwrap());
    EXPECT_TRUE(s->Details().empty());
    EXPECT_TRUE(s->MetadataItems().empty());

    // The shared_ptr overloads must give byte-for-byte the same message and the same text as the
    // value overloads.
    auto ref = std::make_shared<const IndexError>(e);
    EXPECT_EQ(Proto(ref).SerializeAsString(), p.SerializeAsString());
    EXPECT_EQ(StructuredError(ref)->Text(), c.text);
  }
}

TEST(IndexErrorConversionsDeathTest, KindOutsideTheTable) {
  // 7 lies past the last kind, 5, so Proto falls back to unspecified while StructuredError exits
  // with code 2.
  IndexError e("p", static_cast<IndexErrorType>(7));
  ::korrin::IndexError p = Proto(e);
  EXPECT_EQ(p.error_type(), ::korrin::IndexError::ERROR_TYPE_UNSPECIFIED);
  EXPECT_EQ(p.path(), "p");
  EXPECT_EXIT(StructuredError(e), ::testing::ExitedWithCode(2),
              "panic: unhandled IndexErrorType: 7");
  // The empty pointer is caught by deref before any conversion runs.
  EXPECT_EXIT(Proto(std::shared_ptr<const IndexError>()), ::testing::ExitedWithCode(2),
              "absent IndexError");
}

}  // namespace
}  // namespace korrin::wexfold
