/*
 * Tests CRC-24 against fixed values, the exact layout Armor writes, round trips through Dearmor
 * for lengths around the 3-byte base64 group and the 48-byte line, Dearmor's tolerance of headers,
 * carriage returns and surrounding text, and the error text of each failure.
 */
#include "platform/openpgp/armor.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace platform::openpgp {
namespace {

TEST(CRC24Test, KnownValues) {
  EXPECT_EQ(CRC24(""), 0xb704ceu);
  // "123456789" is the customary check input for CRC parameters.
  EXPECT_EQ(CRC24("123456789"), 0x21cf02u);
}

TEST(ArmorTest, Layout) {
  // 48 bytes give exactly 64 base64 characters: one full line, then directly the checksum line.
  const std::string data(48, '\xff');
  EXPECT_EQ(Armor("PGP SIGNATURE", data),
            "-----BEGIN PGP SIGNATURE-----\n"
            "\n" +
                std::string(64, '/') +
                "\n"
                "=" +
                "eXJ1" +  // base64 of the CRC-24 of the data
                "\n"
                "-----END PGP SIGNATURE-----");
  EXPECT_EQ(CRC24(data), 0x797275u);

  // 50 bytes: a full line and a short one with padding.
  std::vector<std::string> lines;
  // 50 bytes make 68 base64 characters: one full line of 64, then "YWE=" for the last two bytes.
  // Six lines in all: BEGIN, empty, two body lines, checksum and END, which getline returns
  // without a line feed.
  std::istringstream in(Armor("PGP SIGNATURE", std::string(50, 'a')));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[2].size(), 64u);
  EXPECT_EQ(lines[3], "YWE=");
  EXPECT_EQ(lines[4].substr(0, 1), "=");
  EXPECT_EQ(lines[5], "-----END PGP SIGNATURE-----");
}

TEST(ArmorTest, RoundTrip) {
  // Zero bytes give an empty body, so the checksum line follows the empty line directly; 47, 48
  // and 49 sit around the line length.
  for (size_t n : {0, 1, 2, 3, 47, 48, 49, 200}) {
    std::string data;
    // Multiplying by 37 spreads the values across all byte values.
    for (size_t i = 0; i < n; ++i) data.push_back(static_cast<char>(i * 37));
    ArmorBlock block;
    ASSERT_FALSE(Dearmor(Armor("PGP SIGNATURE", data), &block)) << n;
    EXPECT_EQ(block.type, "PGP SIGNATURE");
    EXPECT_EQ(block.data, data);
    EXPECT_TRUE(block.headers.empty());
  }
}

// "aGVs  " loses its blanks to trimming, and "aGVs" joined with "bG8=" decodes to "hello".
TEST(DearmorTest, ToleratesHeadersCarriageReturnsAndSurroundingText) {
  const std::string text =
      "some text before\r\n"
      "-----BEGIN PGP MESSAGE-----\r\n"
      "Version: 1\r\n"
      "Comment: two\r\n"
      "\r\n"
      "aGVs  \r\n"
      "bG8=\r\n"
      "-----END PGP MESSAGE-----\r\n"
      "and after";
  ArmorBlock block;
  ASSERT_FALSE(Dearmor(text, &block));
  EXPECT_EQ(block.type, "PGP MESSAGE");
  EXPECT_EQ(block.data, "hello");
  ASSERT_EQ(block.headers.size(), 2u);
  EXPECT_EQ(block.headers[1].first, "Comment");
  EXPECT_EQ(block.headers[1].second, "two");
}

TEST(DearmorTest, Failures) {
  const std::string good = Armor("PGP SIGNATURE", "hello");
  struct Case {
    std::string text, want;
  };
  // In order: no text at all, a header without ": ", no END line, an END line naming another type,
  // a body missing its padding, a padding character in mid-body, and a checksum that decodes but
  // does not match.
  const Case cases[] = {
      {"", "openpgp: invalid data: armour: no BEGIN line found"},
      {"-----BEGIN PGP SIGNATURE-----\nVersion 1\n\n",
       "openpgp: invalid data: armour: invalid header line"},
      {"-----BEGIN PGP SIGNATURE-----\n\naGVsbG8=\n",
       "openpgp: invalid data: armour: no END line found"},
      {"-----BEGIN PGP SIGNATURE-----\n\naGVsbG8=\n-----END PGP MESSAGE-----",
       "openpgp: invalid data: armour: no END line found"},
      {"-----BEGIN PGP SIGNATURE-----\n\naGVsbG8\n-----END PGP SIGNATURE-----",
       "openpgp: invalid data: armour: invalid base64 data"},
      {"-----BEGIN PGP SIGNATURE-----\n\naG=sbG8=\n-----END PGP SIGNATURE-----",
       "openpgp: invalid data: armour: invalid base64 data"},
      {"-----BEGIN PGP SIGNATURE-----\n\naGVsbG8=\n=AAAA\n-----END PGP SIGNATURE-----",
       "openpgp: invalid data: armour: checksum mismatch"},
  };
  for (const Case& c : cases) {
    ArmorBlock block;
    EXPECT_EQ(Dearmor(c.text, &block).Text(), c.want) << c.text;
  }
  ArmorBlock block;
  // The well-formed text passes, so each case above fails for its own defect.
  EXPECT_FALSE(Dearmor(good, &block));
}

}  // namespace
}  // namespace platform::openpgp
