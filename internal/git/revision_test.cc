/*
 * Table tests pin the order in which validateRevision applies its rules and the exact error texts.
 * Further tests check that ValidateRevision's options combine freely and that
 * validateRevListPositionalArgs reports the first argument that fails.
 */
#include "internal/git/revision.h"

#include <gtest/gtest.h>

#include "internal/structerr/structerr.h"

namespace korrin::git {
namespace {

namespace errors = platform::errors;

constexpr const char* kDash = "revision can't start with '-'";
constexpr const char* kNUL = "revision can't contain NUL";
constexpr const char* kEmpty = "empty revision";
constexpr const char* kSpace = "revision can't contain whitespace";
constexpr const char* kColon = "revision can't contain ':'";
constexpr const char* kBackslash = "revision can't contain '\\'";
constexpr const char* kOK = "";

using std::string_literals::operator""s;

// The fields follow validateRevisionConfig's order, because the loop builds the config from them
// by aggregate initialization.
struct revisionCase {
  std::string revision;
  bool empty, pathScoped, pseudo;
  const char* want;
};

TEST(ValidateRevisionTest, Rules) {
  // Several cases pin the rule order. "\0" with every switch on gives the NUL error before the
  // empty rule, and "-x:y" fails on its dash even when path-scoped. "a b:c" fails on whitespace
  // because the space lies before the colon, and "a:b\c" reports the colon before the backslash.
  // Pseudo-revisions must match exactly, so "--glob", "--all " and "--ALL" fall to the dash rule.
  const revisionCase cases[] = {
      {"main", 0, 0, 0, kOK},
      {"refs/heads/feature^{commit}~2", 0, 0, 0, kOK},
      {"", 0, 0, 0, kEmpty},
      {"", 1, 0, 0, kOK},
      {"--all", 0, 0, 0, kDash},
      {"--all", 0, 0, 1, kOK},
      {"--not", 0, 0, 1, kOK},
      {"--branches", 0, 0, 1, kOK},
      {"--tags", 0, 0, 1, kOK},
      {"--alternate-refs", 0, 0, 1, kOK},
      {"--branches=feature/*", 0, 0, 1, kOK},
      {"--tags=v1.*", 0, 0, 1, kOK},
      {"--glob", 0, 0, 1, kDash},
      {"--glob=", 0, 0, 1, kOK},
      {"--glob=refs/heads/a b", 0, 0, 1, kOK},  // nothing after "=" is looked at
      {"--glob=a\0b"s, 0, 0, 1, kOK},
      {"--all ", 0, 0, 1, kDash},
      {"--ALL", 0, 0, 1, kDash},
      {"-", 0, 0, 0, kDash},
      {"a\0b"s, 0, 0, 0, kNUL},
      {"\0"s, 1, 1, 1, kNUL},
      {"main:README.md", 0, 0, 0, kColon},
      {"main:README.md", 0, 1, 0, kOK},
      {"main:a file with spaces", 0, 1, 0, kOK},
      {"main:a:b\\c", 0, 1, 0, kOK},
      {":README.md", 0, 1, 0, kEmpty},
      {":README.md", 1, 1, 0, kOK},
      {"-x:y", 0, 1, 0, kDash},
      {"main:a\0"s, 0, 1, 0, kNUL},
      {"a b:c", 0, 1, 0, kSpace},
      {"a\tb", 0, 0, 0, kSpace},
      {"a\nb", 0, 0, 0, kSpace},
      {"a\rb", 0, 0, 0, kSpace},
      {"a\vb\fc", 0, 0, 0, kOK},  // only blank, tab, line feed and carriage return count
      {"-a b", 0, 0, 0, kDash},
      {"a b:c", 0, 0, 0, kSpace},
      {"a:b\\c", 0, 0, 0, kColon},
      {"a\\b", 0, 0, 0, kBackslash},
      {"a\\b:c", 0, 1, 0, kBackslash},
      {"\xff\xfe", 0, 0, 0, kOK},  // bytes, not text
  };
  for (const auto& c : cases) {
    validateRevisionConfig cfg{c.empty, c.pathScoped, c.pseudo};
    errors::Error err = validateRevision(c.revision, cfg);
    EXPECT_EQ(err.Text(), c.want) << testing::PrintToString(c.revision) << " empty=" << c.empty
                                  << " pathScoped=" << c.pathScoped << " pseudo=" << c.pseudo;
    // Every rule returns a plain error with no wrapped cause.
    if (err) {
      EXPECT_FALSE(err.Unwrap());
    }
  }
}

TEST(ValidateRevisionTest, Options) {
  EXPECT_EQ(ValidateRevision("").Text(), kEmpty);
  EXPECT_FALSE(ValidateRevision("", AllowEmpty()));
  EXPECT_FALSE(ValidateRevision("--all", AllowPseudoRevisions()));
  // Path scoping alone leaves ":x" with an empty part before the colon, which fails until
  // AllowEmpty is added.
  EXPECT_EQ(ValidateRevision(":x", AllowPathScopedRevision()).Text(), kEmpty);
  // Order and repetition do not matter.
  EXPECT_FALSE(ValidateRevision(":x", AllowEmpty(), AllowPathScopedRevision()));
  EXPECT_FALSE(ValidateRevision(":x", AllowPathScopedRevision(), AllowEmpty(), AllowEmpty()));
}

TEST(ValidateRevListPositionalArgsTest, AcceptsRevisionsAndPseudoRevisions) {
  // An empty list passes. Pseudo-revisions pass too, and so do arguments without a leading dash
  // however malformed, such as an empty string or "a b:c\".
  EXPECT_FALSE(validateRevListPositionalArgs({}));
  EXPECT_FALSE(validateRevListPositionalArgs(
      {"main", "--not", "--branches=feature/*", "^other", "", "a b:c\\"}));
}

TEST(ValidateRevListPositionalArgsTest, NamesFirstBadArgument) {
  // "--max-count=1" is the first dashed argument that is not a pseudo-revision, so the check stops
  // there and never reaches "--glob" or "-n".
  errors::Error err =
      validateRevListPositionalArgs({"main", "--max-count=1", "--glob", "--not", "-n"});
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text(), "validating positional argument: revision can't start with '-'");
  auto serr = errors::As<structerr::Error>(err);
  ASSERT_NE(serr, nullptr);
  EXPECT_EQ(serr->Code(), grpc::StatusCode::INVALID_ARGUMENT);
  EXPECT_EQ(serr->Metadata(), (std::map<std::string, std::string>{{"argument", "--max-count=1"}}));
  // The cause, reached through Unwrap, is the plain dash error, and the gRPC status message
  // carries the full wrapped text.
  ASSERT_TRUE(err.Unwrap());
  EXPECT_EQ(err.Unwrap().Text(), kDash);
  EXPECT_EQ(serr->GRPCStatus().error_message(), err.Text());
}

}  // namespace
}  // namespace korrin::git
