#include "platform/base64/base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::base64 {
namespace {

TEST(Base64Test, Encode) {
  EXPECT_EQ(Encode(""), "");
  EXPECT_EQ(Encode("h"), "aA==");
  EXPECT_EQ(Encode("he"), "aGU=");
  EXPECT_EQ(Encode("hel"), "aGVs");
  EXPECT_EQ(Encode(std::string("\xff\xfe\x00", 3)), "//4A");
}

TEST(Base64Test, AppendLines) {
  std::string out = "head\n";
  AppendLines(std::string(7, 'x'), 4, &out);
  EXPECT_EQ(out, "head\neHh4\neHh4\neA==\n");
  out.clear();
  AppendLines("", 4, &out);
  EXPECT_EQ(out, "");
}

TEST(Base64Test, Decode) {
  struct Case {
    const char* text;
    bool strict_ok;  // with Blanks::kReject
    bool skip_ok;    // with Blanks::kSkip
    std::string want;
  };
  const Case cases[] = {
      {"", true, true, ""},
      {"aGVsbG8=", true, true, "hello"},
      {"aA==", true, true, "h"},
      {"//4A", true, true, std::string("\xff\xfe\x00", 3)},
      {" aGVs\nbG8 = ", false, true, "hello"},
      {"aGVs\r\nbG8=\r\n", false, true, "hello"},
      {"A", false, false, ""},
      {"AB", false, false, ""},
      {"ABC", false, false, ""},
      {"A===", false, false, ""},
      {"AB=C", false, false, ""},
      {"AB==AB==", false, false, ""},
      {"AB*=", false, false, ""},
      {"=AAA", false, false, ""},
      {"ABCD==", false, false, ""},
      {"AB===", false, false, ""},
  };
  for (const Case& c : cases) {
    for (Blanks blanks : {Blanks::kReject, Blanks::kSkip}) {
      const bool ok = blanks == Blanks::kReject ? c.strict_ok : c.skip_ok;
      std::string out = "unchanged";
      EXPECT_EQ(Decode(c.text, blanks, &out), ok) << '"' << c.text << '"';
      EXPECT_EQ(out, ok ? c.want : "unchanged") << '"' << c.text << '"';
    }
  }
  std::vector<unsigned char> bytes;
  ASSERT_TRUE(Decode("aGk=", Blanks::kReject, &bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "hi");
}

}  // namespace
}  // namespace platform::base64
