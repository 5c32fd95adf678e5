/*
 * Tests GitConfig's key checks and its use as git arguments: which message Validate gives, how it
 * quotes the key, the ValidationError it carries, GlobalArgs appending or refusing an entry,
 * equality, and the fixed set packedBinaries returns.
 */
#include "internal/korrin/config/git_config.h"

#include <gtest/gtest.h>

#include "internal/errors/cfgerror/cfgerror.h"
#include "internal/korrin/config/config.h"

namespace korrin::config {
namespace {

namespace errors = platform::errors;

class GitConfigTest : public ::testing::Test {
 protected:
  // Runs cfgerror's initialiser and then this package's before every test, so each test starts
  // from initialised package state whatever order the tests run in.
  void SetUp() override {
    cfgerror::Init();
    Init();
  }
};

// Validate's failure texts; %s stands for the key as Validate quotes it.
constexpr const char* kEquals = "key: key %s cannot contain \"=\"";
constexpr const char* kSection = "key: key %s must contain at least one section";
constexpr const char* kDot = "key: key %s must not start or end with a dot";
constexpr const char* kPattern = "key: key %s failed regexp validation";

// Fills the first %s of format with quoted, e.g. kEquals with "a=b" in quotes gives key: key "a=b"
// cannot contain "="; a null format gives the empty text of a passing Validate.
std::string expect(const char* format, const std::string& quoted) {
  if (format == nullptr) return "";
  std::string out(format);
  out.replace(out.find("%s"), 2, quoted);
  return out;
}

TEST_F(GitConfigTest, Validate) {
  // The expected quoting escapes control bytes, DEL, invalid UTF-8 and U+200B but keeps printable
  // UTF-8 such as ö as it is; a key with ö still fails the pattern.
  struct {
    std::string key;
    const char* format;  // nullptr: passes
    std::string quoted;
  } cases[] = {
      {"core.bare", nullptr, ""},
      {"core.sshCommand", nullptr, ""},
      {"branch.feature/x:y.remote", nullptr, ""},
      {"a..b", nullptr, ""},
      {"a.*+,-./_:@Z9", nullptr, ""},
      {"a=b", kEquals, R"("a=b")"},
      {"=", kEquals, R"("=")"},
      {"core.x=", kEquals, R"("core.x=")"},
      {"core", kSection, R"("core")"},
      {".core.x", kDot, R"(".core.x")"},
      {"core.x.", kDot, R"("core.x.")"},
      {".", kDot, R"(".")"},
      {"core.my key", kPattern, R"("core.my key")"},
      {"-core.x", kPattern, R"("-core.x")"},
      {"core.x~", kPattern, R"("core.x~")"},
      {"core.bare\n", kPattern, R"("core.bare\n")"},
      {"core.\tx", kPattern, R"("core.\tx")"},
      {"core.\x7f", kPattern, R"("core.\x7f")"},
      {"core.\xff", kPattern, R"("core.\xff")"},
      {"c\xc3\xb6re.x", kPattern, "\"c\xc3\xb6re.x\""},
      {"core.\xe2\x80\x8b", kPattern, R"("core.\u200b")"},
  };
  // Every value here holds a newline, yet the good keys pass: only the key decides the result. The
  // messages show the checks' order: "=" fails on its equals sign rather than its missing section.
  for (const auto& c : cases) {
    errors::Error err = GitConfig{c.key, "any value\n"}.Validate();
    EXPECT_EQ(err.Text(), expect(c.format, c.quoted)) << c.key;
    if (!err) continue;
    auto v = errors::As<cfgerror::ValidationError>(err);
    ASSERT_NE(v, nullptr);
    // Each failure names the field "key", matching the "key: " prefix of its text.
    EXPECT_EQ(v->Key, std::vector<std::string>{"key"});
  }
}

TEST_F(GitConfigTest, EmptyKeyCauseIsTheNotSetValue) {
  errors::Error err = GitConfig{"", "v"}.Validate();
  EXPECT_EQ(err.Text(), "key: not set");
  auto v = errors::As<cfgerror::ValidationError>(err);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->Cause, cfgerror::ErrNotSet());
}

TEST_F(GitConfigTest, GlobalArgs) {
  std::vector<std::string> args = {"--git-dir=x"};
  // Each call appends a "-c" and "key=value" pair after what args already holds; an empty value
  // keeps its "=", and the value is passed as written.
  EXPECT_FALSE(GitConfig("core.bare", "").GlobalArgs(&args));
  EXPECT_FALSE(GitConfig("core.alternateRefsCommand", "exit 0 #").GlobalArgs(&args));
  EXPECT_EQ(args, (std::vector<std::string>{"--git-dir=x", "-c", "core.bare=", "-c",
                                            "core.alternateRefsCommand=exit 0 #"}));
}

TEST_F(GitConfigTest, GlobalArgsRejectsKey) {
  std::vector<std::string> args;
  errors::Error err = GitConfig("a", "b").GlobalArgs(&args);
  // A refused key leaves args untouched.
  EXPECT_TRUE(args.empty());
  EXPECT_EQ(err.Text(),
            "invalid configuration key \"a\": key: key \"a\" must contain at least one section");
  // The validation error stays attached.
  EXPECT_NE(errors::As<cfgerror::ValidationError>(err), nullptr);
}

TEST_F(GitConfigTest, Equality) {
  EXPECT_EQ(GitConfig("a.b", "c"), GitConfig("a.b", "c"));
  EXPECT_FALSE(GitConfig("a.b", "c") == GitConfig("a.b", "d"));
}

TEST_F(GitConfigTest, PackedBinaries) {
  EXPECT_EQ(packedBinaries(),
            (std::set<std::string, std::less<>>{"korrin-gpg", "korrin-hooks", "korrin-lfs-smudge",
                                                "korrin-ssh", "korrin-wexfold"}));
}

}  // namespace
}  // namespace korrin::config
