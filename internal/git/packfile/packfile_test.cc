/*
 * Checks both pack-file patterns against the same paths. Where a pattern matches, it also checks
 * the two captured groups: the directory part up to and including the last "/pack-", and the 40-
 * or 64-digit name.
 */
#include "internal/git/packfile/packfile.h"

#include <gtest/gtest.h>

#include <string>

namespace korrin::git::packfile {
namespace {

const std::string kSHA1(40, 'a');
// This is 32 zeros followed by 32 lower-case hexadecimal digits, 64 digits in all.
const std::string kSHA256 = std::string(32, '0') + "0123456789abcdef0123456789abcdef";

TEST(PackfileTest, PackAndIndexNames) {
  Init();
  // The cases show the rules. A "/" must come before "pack-", and group 1 is greedy, so it ends at
  // the last "/pack-". Directory bytes need not be valid UTF-8 but may not include a line feed. A
  // trailing line feed, an extra suffix, or a wrong digit count or case fails.
  struct {
    std::string path;
    bool pack, idx;
    std::string dir, name;  // groups 1 and 2 of the match
  } cases[] = {
      {"objects/pack/pack-" + kSHA1 + ".pack", true, false, "objects/pack/pack-", kSHA1},
      {"/r.git/objects/pack/pack-" + kSHA256 + ".pack", true, false, "/r.git/objects/pack/pack-",
       kSHA256},
      {"objects/pack/pack-" + kSHA1 + ".idx", false, true, "objects/pack/pack-", kSHA1},
      {"/pack-" + kSHA1 + ".pack", true, false, "/pack-", kSHA1},
      {"a/pack-b/pack-" + kSHA1 + ".pack", true, false, "a/pack-b/pack-", kSHA1},
      {"r\xff\xc3.git/pack-" + kSHA1 + ".idx", false, true, "r\xff\xc3.git/pack-", kSHA1},
      {"d\xc3\xb6/pack-" + kSHA1 + ".pack", true, false, "d\xc3\xb6/pack-", kSHA1},
      {"d/pack-" + std::string(39, 'a') + ".pack", false, false, "", ""},
      {"d/pack-" + std::string(41, 'a') + ".pack", false, false, "", ""},
      {"d/pack-" + std::string(63, 'a') + ".pack", false, false, "", ""},
      {"d/pack-" + std::string(40, 'A') + ".pack", false, false, "", ""},
      {"d/pack-" + kSHA1 + ".pack.keep", false, false, "", ""},
      {"d/pack-" + kSHA1 + ".pack\n", false, false, "", ""},
      {"d/pack-" + kSHA1 + ".idx\n", false, false, "", ""},
      {"pack-" + kSHA1 + ".pack", false, false, "", ""},
      {"a\n/pack-" + kSHA1 + ".pack", false, false, "", ""},
      {"d/xpack-" + kSHA1 + ".pack", false, false, "", ""},
  };
  for (const auto& c : cases) {
    std::string dir, name;
    EXPECT_EQ(RE2::PartialMatch(c.path, packFileRegex(), &dir, &name), c.pack) << c.path;
    if (c.pack) {
      EXPECT_EQ(dir, c.dir);
      EXPECT_EQ(name, c.name);
    }
    // The groups are cleared so that captures left by the pack match cannot make the index check
    // pass.
    dir.clear();
    name.clear();
    EXPECT_EQ(RE2::PartialMatch(c.path, idxFileRegex(), &dir, &name), c.idx) << c.path;
    if (c.idx) {
      EXPECT_EQ(dir, c.dir);
      EXPECT_EQ(name, c.name);
    }
  }
}

}  // namespace
}  // namespace korrin::git::packfile
