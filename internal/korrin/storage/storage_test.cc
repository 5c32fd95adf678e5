/*
 * Checks the prefixes Init builds and which paths objectPoolDirRegexp accepts, with the three
 * groups it captures.
 */
#include "internal/korrin/storage/storage.h"

#include <gtest/gtest.h>

namespace korrin::storage {
namespace {

class StorageTest : public ::testing::Test {
 protected:
  void SetUp() override { Init(); }
};

TEST_F(StorageTest, PathPrefixes) {
  EXPECT_EQ(TrennicRootPathPrefix, "@cluster");
  EXPECT_EQ(trennicPoolPathPrefix(), "@cluster/pools");
  EXPECT_EQ(trennicRepositoryPathPrefix(), "@cluster/repositories");
}

TEST_F(StorageTest, ObjectPoolDirRegexp) {
  // 64 hex digits starting with "ab", so the first case's pairs repeat the name's start and the
  // second's do not.
  const std::string name = "ab" + std::string(62, '0');
  struct {
    std::string path;
    bool match;
  } cases[] = {
      {"@pools/ab/00/" + name + ".git", true},
      {"@pools/ff/ee/" + name + ".git", true},  // the pairs need not repeat the name
      {"@pools/ab/00/" + std::string(40, 'a') + ".git", false},
      {"@pools/ab/00/" + name + ".git/", false},
      {"@pools/ab/00/" + name + ".git\n", false},
      {"@pools/AB/00/" + name + ".git", false},
      {"@pools/ab/00/" + std::string(64, 'A') + ".git", false},
      {"@cluster/@pools/ab/00/" + name + ".git", false},
      {"@pools/ab/00/" + name, false},
      {"@pools/a/b00/" + name + ".git", false},
  };
  for (const auto& c : cases) {
    std::string first, second, hash;
    // PartialMatch still needs the whole path because the pattern is anchored; a trailing newline
    // fails since RE2's $ matches only at the end of the text.
    EXPECT_EQ(RE2::PartialMatch(c.path, objectPoolDirRegexp(), &first, &second, &hash), c.match)
        << c.path;
    if (c.match) {
      // substr(7) drops "@pools/"; the groups rejoined must give back the rest of the path
      // exactly.
      EXPECT_EQ(first + "/" + second + "/" + hash + ".git", c.path.substr(7));
    }
  }
}

}  // namespace
}  // namespace korrin::storage
