/*
 * Tests that ObjectID keeps its text exactly as given, that Bytes decodes hexadecimal of either
 * case or fails without touching its output, and that Signature equality also compares the time
 * zone.
 */
#include "internal/git/types.h"

#include <gtest/gtest.h>

namespace korrin::git {
namespace {

TEST(ObjectIDTest, StringIsUnchanged) {
  EXPECT_EQ(ObjectID("ABC").String(), "ABC");
  EXPECT_EQ(ObjectID("ABC").Revision(), Revision("ABC"));
}

TEST(ObjectIDTest, Bytes) {
  struct Case {
    std::string in;
    std::string err;  // empty: success
    size_t len;
  };
  // When a character is invalid, the error names it even if the length is also odd: "abz" reports
  // 'z' and not the odd length, while "abc" reports the odd length.
  const Case cases[] = {
      {"", "", 0},
      {"0a", "", 1},
      {"0123456789ABCDEFabcdef0123456789abcdef01", "", 20},
      {std::string(64, 'f'), "", 32},
      {"00g0", "invalid hexadecimal character U+0067 'g'", 0},
      {"0g", "invalid hexadecimal character U+0067 'g'", 0},
      {"abc", "odd length of hexadecimal text", 0},
      {"abz", "invalid hexadecimal character U+007A 'z'", 0},
      {"a\n", "invalid hexadecimal character U+000A", 0},
      {"0\xc3\xa9", "invalid hexadecimal character U+00E9 '\xc3\xa9'", 0},
      {"0\xff", "invalid hexadecimal byte \"\\xff\"", 0},
  };
  for (const auto& c : cases) {
    // Seeded with two bytes, so a failing call that wrote anything would change the size from 2.
    std::vector<unsigned char> out = {9, 9};
    auto err = ObjectID(c.in).Bytes(&out);
    if (c.err.empty()) {
      EXPECT_FALSE(err) << c.in;
      EXPECT_EQ(out.size(), c.len) << c.in;
    } else {
      ASSERT_TRUE(err) << c.in;
      EXPECT_EQ(err.Text(), c.err);
      EXPECT_EQ(out.size(), 2u) << "no bytes on error";
    }
  }
  // Both texts decode to the same five bytes, so the case of the letters makes no difference.
  std::vector<unsigned char> upper, lower;
  ASSERT_FALSE(ObjectID("ABCDEF0123").Bytes(&upper));
  ASSERT_FALSE(ObjectID("abcdef0123").Bytes(&lower));
  EXPECT_EQ(upper, lower);
}

TEST(SignatureTest, EqualityNeedsTheSameZone) {
  using platform::timestamp::Time;
  using platform::timestamp::Zone;
  Signature a{"A", "a@example.com", Time::Unix(1000, 0, Zone::kUTC)};
  Signature b = a;
  EXPECT_EQ(a, b);
  // Only When changes, to a fixed zone with offset 0, and that alone must make the signatures
  // unequal.
  b.When = a.When.InFixed(0);
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace korrin::git
