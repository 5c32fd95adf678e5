/*
 * Table tests check which texts Parse accepts and the value each gives, and which texts it rejects
 * with what failure and message. They also check the forms String writes, and that String's output
 * parses back to the same count. Every Parse call starts from an output of -42, so a rejected text
 * that changed the output would show.
 */
#include "platform/duration/duration.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace platform::duration {
namespace {

using std::chrono::hours;
using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::nanoseconds;
using std::chrono::seconds;

// Both ends of the range are exercised: kMax by a positive total of 2^63 - 1, and kMin by a
// negative total of exactly 2^63.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

TEST(ParseTest, Accepts) {
  struct Case {
    const char* in;
    Duration want;
  };
  // "1.0000000005s" keeps fraction 5 with scale 10^10, and 5 * 10^9 / 10^10 is 0, so nothing is
  // added. In "0.333...h", 19 threes are kept before the fraction fills: 3333333333333333333 *
  // 3600000000000 / 10^19 gives 1199999999999 after truncation. The two 2^62 parts sum to 2^63,
  // which is allowed only under a minus sign.
  const Case cases[] = {
      {"0", Duration(0)},
      {"+0", Duration(0)},
      {"-0", Duration(0)},
      {"0s", Duration(0)},
      {"10s", seconds(10)},
      {"250ms", milliseconds(250)},
      {"7ns", nanoseconds(7)},
      {"3us", microseconds(3)},
      {"3\u00b5s", microseconds(3)},  // micro sign
      {"3\u03bcs", microseconds(3)},  // Greek small letter mu
      {"2m", minutes(2)},
      {"3h", hours(3)},
      {"1m30s", seconds(90)},
      {"1h2m3s4ms5us6ns",
       hours(1) + minutes(2) + seconds(3) + milliseconds(4) + microseconds(5) + nanoseconds(6)},
      {"1.5h", minutes(90)},
      {"1.5ms", microseconds(1500)},
      {".5s", milliseconds(500)},
      {"1.s", seconds(1)},
      {"1.0000000005s", seconds(1)},  // digits past nanoseconds are dropped
      {"1.00000000000000000000000000000001h", hours(1)},
      {"0.3333333333333333333333h", nanoseconds(1199999999999)},
      {"+5s", seconds(5)},
      {"-5s", seconds(-5)},
      {"-1m30s", seconds(-90)},
      {"1s1s", seconds(2)},
      {"9223372036854775807ns", nanoseconds(kMax)},
      {"-9223372036854775808ns", nanoseconds(kMin)},
      {"-4611686018427387904ns4611686018427387904ns", nanoseconds(kMin)},
      {"2562047h47m16.854775807s", nanoseconds(kMax)},
  };
  for (const Case& c : cases) {
    // -42 is a count that no case expects, so an unchanged output is visible.
    Duration got(-42);
    platform::errors::Error err = Parse(c.in, &got);
    EXPECT_FALSE(err) << c.in << ": " << err.Text();
    EXPECT_EQ(got, c.want) << c.in;
  }
}

TEST(ParseTest, Rejects) {
  struct Case {
    const char* in;
    ParseFailure failure;
    const char* text;
  };
  // "00" misses a unit because only an exact "0" is unitless. In "1 s" the unit scan stops only at
  // a dot or digit, so the space belongs to the unit. For the two 2^63 parts, the second fails
  // because v exceeds kLimit minus a total already at kLimit.
  const Case cases[] = {
      {"", ParseFailure::kSyntax, R"(invalid duration "": invalid syntax)"},
      {"-", ParseFailure::kSyntax, R"(invalid duration "-": invalid syntax)"},
      {"10", ParseFailure::kMissingUnit, R"(invalid duration "10": missing unit)"},
      {"00", ParseFailure::kMissingUnit, R"(invalid duration "00": missing unit)"},
      {"1s5", ParseFailure::kMissingUnit, R"(invalid duration "1s5": missing unit)"},
      {"1d", ParseFailure::kUnknownUnit, R"(invalid duration "1d": unknown unit "d")"},
      {"1S", ParseFailure::kUnknownUnit, R"(invalid duration "1S": unknown unit "S")"},
      {"1 s", ParseFailure::kUnknownUnit, R"(invalid duration "1 s": unknown unit " s")"},
      {" 1s", ParseFailure::kSyntax, R"(invalid duration " 1s": invalid syntax)"},
      {".s", ParseFailure::kSyntax, R"(invalid duration ".s": invalid syntax)"},
      {"s", ParseFailure::kSyntax, R"(invalid duration "s": invalid syntax)"},
      {"--1s", ParseFailure::kSyntax, R"(invalid duration "--1s": invalid syntax)"},
      {"1.5", ParseFailure::kMissingUnit, R"(invalid duration "1.5": missing unit)"},
      {"9223372036854775808ns", ParseFailure::kOutOfRange,
       R"(invalid duration "9223372036854775808ns": out of range)"},
      {"2562048h", ParseFailure::kOutOfRange, R"(invalid duration "2562048h": out of range)"},
      {"99999999999999999999s", ParseFailure::kOutOfRange,
       R"(invalid duration "99999999999999999999s": out of range)"},
      // Two parts of 2^63 ns each: the sum must not wrap around to zero.
      {"-9223372036854775808ns9223372036854775808ns", ParseFailure::kOutOfRange,
       R"(invalid duration "-9223372036854775808ns9223372036854775808ns": out of range)"},
      {"1\xffs", ParseFailure::kUnknownUnit, R"(invalid duration "1\xffs": unknown unit "\xffs")"},
  };
  for (const Case& c : cases) {
    Duration got(-42);
    platform::errors::Error err = Parse(c.in, &got);
    ASSERT_TRUE(err) << c.in;
    EXPECT_EQ(err.Text(), c.text);
    // As returns null when the error is not a ParseError, and ASSERT_NE stops the case there.
    auto typed = platform::errors::As<ParseError>(err);
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->Failure(), c.failure) << c.in;
    EXPECT_EQ(typed->Input(), c.in);
    EXPECT_EQ(got, Duration(-42)) << "output changed for " << c.in;
  }
}

TEST(StringTest, Forms) {
  struct Case {
    Duration d;
    const char* want;
  };
  // 999999999 ns falls below one second and is written in ms with a six-digit fraction. Hours
  // never fold into days, as the 26h case shows. kMin's magnitude of 2^63 is taken by unsigned
  // negation, hence its ending "808s".
  const Case cases[] = {
      {Duration(0), "0s"},
      {nanoseconds(1), "1ns"},
      {nanoseconds(250), "250ns"},
      {nanoseconds(1100), "1.1\u00b5s"},
      {microseconds(2), "2\u00b5s"},
      {microseconds(1500), "1.5ms"},
      {milliseconds(500), "500ms"},
      {nanoseconds(999999999), "999.999999ms"},
      {seconds(1), "1s"},
      {milliseconds(1500), "1.5s"},
      {seconds(10), "10s"},
      {seconds(90), "1m30s"},
      {minutes(1), "1m0s"},
      {milliseconds(60250), "1m0.25s"},
      {hours(1), "1h0m0s"},
      {hours(26) + seconds(1), "26h0m1s"},
      {nanoseconds(1000000001), "1.000000001s"},
      {seconds(-90), "-1m30s"},
      {nanoseconds(-250), "-250ns"},
      {milliseconds(-1500), "-1.5s"},
      {nanoseconds(kMax), "2562047h47m16.854775807s"},
      {nanoseconds(kMin), "-2562047h47m16.854775808s"},
  };
  for (const Case& c : cases) EXPECT_EQ(String(c.d), c.want) << c.d.count();
}

TEST(StringTest, ParsesBack) {
  // kMin goes through the negative path where the total equals 2^63.
  for (int64_t n :
       {int64_t{1}, int64_t{1100}, int64_t{90000000000}, int64_t{-60250000000}, kMax, kMin}) {
    Duration got;
    ASSERT_FALSE(Parse(String(Duration(n)), &got)) << n;
    EXPECT_EQ(got.count(), n);
  }
}

}  // namespace
}  // namespace platform::duration
