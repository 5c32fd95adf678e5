/*
 * Tests Encode and AppendLines against fixed outputs and Decode against fixed cases. Decode is
 * then compared with Reference over every short text from a small character set and over many
 * random damaged encodings. Each check runs in both blank modes and starts *out as "unchanged", so
 * a failed decode must leave it untouched.
 */
#include "platform/base64/base64.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace platform::base64 {
namespace {

TEST(Base64Test, Encode) {
  EXPECT_EQ(Encode(""), "");
  // One leftover byte gives two sextets and two "=", two give three and one "=", three give four
  // with none.
  EXPECT_EQ(Encode("h"), "aA==");
  EXPECT_EQ(Encode("he"), "aGU=");
  EXPECT_EQ(Encode("hel"), "aGVs");
  EXPECT_EQ(Encode(std::string("\xff\xfe\x00", 3)), "//4A");
}

TEST(Base64Test, AppendLines) {
  std::string out = "head\n";
  // Seven bytes encode to 12 characters, appended after the existing text as three lines of width
  // 4, each ending in a line feed.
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
  // strict_ok and skip_ok differ only for texts with blanks; want is read only where a mode
  // succeeds.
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
      // Around group boundaries: lengths 5 to 8, padding in each place of the second group.
      {"aGVsb", false, false, ""},
      {"aGVsbA", false, false, ""},
      {"aGVsbG8", false, false, ""},
      {"aGVsbG8h", true, true, "hello!"},
      {"aGVsbA==", true, true, "hell"},
      {"aGVsbG8=", true, true, "hello"},
      {"aGVs=bG8", false, false, ""},
      {"aGVsb=G8", false, false, ""},
      {"aGVsbG=8", false, false, ""},
      {"aGVsbG8==", false, false, ""},
      {"aGVsbG8=A", false, false, ""},
      {"aGVsbG8hIQ==", true, true, "hello!!"},
      {"aGVsbG8hISE=", true, true, "hello!!!"},
      {"aGVsbG8hIQ=", false, false, ""},
      // Bits beyond the last byte are not checked.
      {"aGVsbH==", true, true, "hell"},
      // Blanks inside groups and padding, before and after it.
      {"aG Vs", false, true, "hel"},
      {"aG Vs\tbG8h", false, true, "hello!"},
      {"aGVsbG8 =", false, true, "hello"},
      {"aGVsbA= =", false, true, "hell"},
      {"\n\naGVsbG8=\r\n", false, true, "hello"},
      {"aGVsbA==\n=", false, false, ""},
      {"aGVsbG8=\nA", false, false, ""},
      {"    ", false, true, ""},
      // Characters outside the alphabet: the URL-safe ones, bytes with the top bit set, NUL.
      {"ab-_", false, false, ""},
      {"aGVs\xc3\xa9zz", false, false, ""},
      {"aGVs\xff\xff\xff\xff", false, false, ""},
      {"aG\x80s", false, false, ""},
      {"\x0b\x0c", false, false, ""},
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
  std::string nul = "unchanged";
  // The view ends before the NUL, so only AAAA is decoded, giving three zero bytes.
  ASSERT_TRUE(Decode(std::string_view("AAAA\0", 4), Blanks::kReject, &nul));
  EXPECT_EQ(nul, std::string(3, '\0'));
  // A NUL is not a blank, so even skipping mode rejects it.
  EXPECT_FALSE(Decode(std::string_view("AA\0A", 4), Blanks::kSkip, &nul));
}

// Decoding as simply as it can be written, one character at a time.
std::optional<std::string> Reference(std::string_view text, Blanks blanks) {
  const std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string sextets;
  size_t padding = 0;
  for (char c : text) {
    // In reject mode a blank falls through to the alphabet test below and fails it.
    if (std::string_view(" \t\r\n").find(c) != std::string_view::npos && blanks == Blanks::kSkip) {
      continue;
    }
    if (c == '=') {
      ++padding;
    } else if (alphabet.find(c) == std::string_view::npos || padding > 0) {
      return std::nullopt;
    } else {
      sextets.push_back(static_cast<char>(alphabet.find(c)));
    }
  }
  const size_t tail = sextets.size() % 4;
  // The last group must be complete, or hold two or three sextets padded up to four: "aGk=" has
  // tail 3 and one "=" and passes, while "A===" has tail 1 and fails.
  if (padding > 0 ? (tail < 2 || tail + padding != 4) : tail != 0) return std::nullopt;
  std::string out;
  uint32_t acc = 0;
  for (size_t i = 0; i < sextets.size(); ++i) {
    acc = acc << 6 | static_cast<uint32_t>(sextets[i]);
    if (i % 4 == 3) {
      out += {static_cast<char>(acc >> 16), static_cast<char>(acc >> 8), static_cast<char>(acc)};
      acc = 0;
    }
  }
  // A tail of 2 holds 12 bits, whose top 8 are the byte; a tail of 3 holds 18 bits, giving two
  // bytes.
  if (tail == 2) out += static_cast<char>(acc >> 4);
  if (tail == 3) out += {static_cast<char>(acc >> 10), static_cast<char>(acc >> 2)};
  return out;
}

// An ASSERT failure returns from this helper only, and the test goes on with the next text.
void ExpectAsReference(std::string_view text) {
  for (Blanks blanks : {Blanks::kReject, Blanks::kSkip}) {
    const std::optional<std::string> want = Reference(text, blanks);
    std::string got = "unchanged";
    const bool ok = Decode(text, blanks, &got);
    ASSERT_EQ(ok, want.has_value()) << '"' << text << "\" " << (blanks == Blanks::kSkip);
    ASSERT_EQ(got, want.value_or("unchanged")) << '"' << text << '"';
  }
}

// Every text of up to seven characters from a few that matter, and longer random ones: encodings
// with blanks put in and some characters changed.
TEST(Base64Test, DecodeAsReference) {
  const std::string_view chars = "Q/= \n*";
  // The set holds two alphabet characters, "=", two blanks and an invalid "*"; lengths 0 to 7 give
  // 335923 texts in all.
  for (size_t len = 0; len <= 7; ++len) {
    size_t total = 1;
    for (size_t i = 0; i < len; ++i) total *= chars.size();
    for (size_t k = 0; k < total; ++k) {
      std::string text;
      // Text k is k written in base 6, lowest digit first; for len 2, k = 7 gives "//".
      for (size_t i = 0, v = k; i < len; ++i, v /= chars.size()) text += chars[v % chars.size()];
      ExpectAsReference(text);
    }
  }
  // The fixed seed makes every run produce the same random rounds.
  std::mt19937 rng(7);
  auto below = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  for (int round = 0; round < 20000; ++round) {
    std::string bytes;
    for (size_t i = below(200); i > 0; --i) bytes += static_cast<char>(below(256));
    std::string text = Encode(bytes);
    for (size_t i = below(4); i > 0; --i) {
      // Each insertion is one or two copies of a single blank at any position, ends included.
      text.insert(below(text.size() + 1), std::string(1 + below(2), " \t\r\n"[below(4)]));
    }
    if (below(2) == 0) {
      for (size_t i = 1 + below(3); i > 0 && !text.empty(); --i) {
        // A changed character may become a letter, padding, a blank, an invalid "*" or a byte with
        // the top bit set.
        text[below(text.size())] = "A=\n*\x80"[below(5)];
      }
    }
    // Cuts the text to a strictly shorter length, possibly empty, leaving groups unfinished.
    if (below(4) == 0 && !text.empty()) text.resize(below(text.size()));
    ExpectAsReference(text);
  }
}

}  // namespace
}  // namespace platform::base64
