/*
 * Tests the fmt functions. Quote is checked against the escape rules for controls, invalid,
 * truncated and overlong UTF-8, surrogates, and non-printable code points. Sprintf is checked for
 * verbs, flags, widths and precisions, the inline mismatch markers, the capping of widths and
 * precisions, and String() arguments. IsPrint categories and ValidUTF8 are also tested.
 */
#include "platform/fmt/fmt.h"

#include <gtest/gtest.h>

#include <climits>

#include "platform/errors/error.h"

namespace platform::fmt {
namespace {

TEST(QuoteTest, EscapeRules) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"main", R"("main")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\x00\x01\x1f", 3), R"("\x00\x01\x1f")"},
      {"\x7f", R"("\x7f")"},
      {"caf\xc3\xa9 \xe6\x97\xa5", "\"caf\xc3\xa9 \xe6\x97\xa5\""},  // printable non-ASCII unchanged
      {"\xff", R"("\xff")"},                                         // invalid byte
      {"a\xc3", R"("a\xc3")"},                                       // truncated sequence
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},                         // surrogate: invalid
      {"\xc0\xaf", R"("\xc0\xaf")"},                                 // overlong
      {"\xc2\xa0", R"("\u00a0")"},                                   // no-break space
      {"\xe2\x80\xa8", R"("\u2028")"},                               // line separator
      {"\xc2\xad", R"("\u00ad")"},                                   // soft hyphen (format)
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},                       // language tag
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},                  // emoji: a symbol
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},                          // U+FFFD itself is printable
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.in;
}

TEST(SprintfTest, Verbs) {
  // %q escapes the newline inside the quotes.
  EXPECT_EQ(Sprintf("%s|%v|%d|%q", "x y", 42, -7, "a\nb"), "x y|42|-7|\"a\\nb\"");
  EXPECT_EQ(Sprintf("%v %v", true, false), "true false");
  EXPECT_EQ(Sprintf("%x %X %x", 255, 255, "hi"), "ff FF 6869");
  EXPECT_EQ(Sprintf("100%%"), "100%");
  EXPECT_EQ(Sprintf("%.20q...", std::string(30, 'a')), "\"" + std::string(20, 'a') + "\"...");
  // The precision counts characters: two of the three two-byte é are kept.
  EXPECT_EQ(Sprintf("%.2q", "\xc3\xa9\xc3\xa9\xc3\xa9"), "\"\xc3\xa9\xc3\xa9\"");
  // '-' pads on the right, the default pads on the left, and '0' fills numbers with zeros.
  EXPECT_EQ(Sprintf("%-5s|%5s|%04d", "ab", "cd", 7), "ab   |   cd|0007");
  EXPECT_EQ(Sprintf("%v", uint64_t{18446744073709551615u}), "18446744073709551615");
  EXPECT_EQ(Sprintf("%v", INT64_MIN), "-9223372036854775808");
  // 1e21 switches to exponent form, while 0.0001 (exponent -4) stays plain.
  EXPECT_EQ(Sprintf("%v %v %v", 1.5, 1e21, 0.0001), "1.5 1e+21 0.0001");
}

TEST(SprintfTest, ErrorsAndMismatches) {
  errors::Error none;
  EXPECT_EQ(Sprintf("%v", none), "<nil>");
  EXPECT_EQ(Sprintf("%s %v", errors::New("boom"), errors::New("bang")), "boom bang");
  // The mismatched value is written raw inside the marker.
  EXPECT_EQ(Sprintf("%d", "x"), "%!d(string=x)");
  EXPECT_EQ(Sprintf("%s %s", "a"), "a %!s(MISSING)");
  EXPECT_EQ(Sprintf("%s", "a", 3), "a%!(EXTRA int=3)");
}

// A width or precision taken from an argument is capped at 1000000, as a literal one is, whatever
// its size; a negative width also aligns left, a negative precision counts as none.
TEST(SprintfTest, StarWidthAndPrecisionAreCappedLikeLiterals) {
  // 999999 blanks plus "7" make exactly the capped width of 1000000.
  const std::string pad(999999, ' ');
  const std::string zeros(1000000, '0');
  struct Case {
    std::string got, want;
  };
  // INT32_MIN is negative, so it left-aligns, and its magnitude 2147483648 is capped at 1000000.
  // The literal 9999999999 is clamped while it is read. -3 gives "7  ", and a negative precision
  // falls back to six decimals for %f.
  const Case cases[] = {
      {Sprintf("%*d|", INT32_MIN, 7), "7" + pad + "|"},
      {Sprintf("%*d|", INT32_MAX, 7), pad + "7|"},
      {Sprintf("%*d|", int64_t{1} << 32, 7), pad + "7|"},
      {Sprintf("%*d|", INT64_MIN, 7), "7" + pad + "|"},
      {Sprintf("%1000000d|", 7), pad + "7|"},
      {Sprintf("%9999999999d|", 7), pad + "7|"},
      {Sprintf("%.*s|", INT32_MIN, "ab"), "ab|"},
      {Sprintf("%.*f", INT32_MAX, 1.0), "1." + zeros},
      {Sprintf("%.1000000f", 1.0), "1." + zeros},
      {Sprintf("%*d|%-*d|%.*f", -3, 7, 2, 8, 2, 1.0), "7  |8 |1.00"},
      {Sprintf("%.*s|", -1, "ab"), "ab|"},
      {Sprintf("%5.*s|%.*f", -1, "ab", -2, 1.0), "   ab|1.000000"},
      {Sprintf("%*.*s|", -5, -1, "ab"), "ab   |"},
  };
  for (size_t k = 0; k < std::size(cases); ++k) {
    // Not EXPECT_EQ: a failure would print megabytes.
    EXPECT_TRUE(cases[k].got == cases[k].want)
        << "case " << k << ": " << cases[k].got.size() << " bytes, want " << cases[k].want.size();
  }
}

// Has a String() member, so Arg formats it as the returned text, which the Arg keeps itself.
struct Named {
  std::string String() const { return "named"; }
};

TEST(SprintfTest, StringerArguments) { EXPECT_EQ(Sprintf("%s %q", Named{}, Named{}), "named \"named\""); }

// The combining mark counts as printable, while the no-break space and the zero-width space do
// not.
TEST(IsPrintTest, Categories) {
  EXPECT_TRUE(IsPrint(' '));
  EXPECT_TRUE(IsPrint(U'\u00e9'));
  EXPECT_TRUE(IsPrint(U'\u0301'));  // combining mark
  EXPECT_FALSE(IsPrint(U'\u00a0'));
  EXPECT_FALSE(IsPrint(U'\u200b'));  // format character
  EXPECT_FALSE(IsPrint(0x10FFFF));
}

TEST(ValidUTF8Test, WholeTextMustDecode) {
  // "\xf4\x8f\xbf\xbf" is U+10FFFF, the highest valid code point. "\xf4\x90\x80\x80" would exceed
  // it.
  for (std::string_view valid : {"", "plain", "c\xc3\xb6re", "\xef\xbf\xbd", "\xf4\x8f\xbf\xbf"}) {
    EXPECT_TRUE(ValidUTF8(valid)) << Quote(valid);
  }
  for (std::string_view invalid :
       {"\xff", "a\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "ok\x80"}) {
    EXPECT_FALSE(ValidUTF8(invalid)) << Quote(invalid);
  }
}

}  // namespace
}  // namespace platform::fmt
