/*
 * Tests the environment-variable configuration readers from the outside: VarName builds a variable
 * name from a prefix and a field name, ParseInt turns text into an int64 or a NumError, and
 * ReadDuration and ReadInt64 read one variable into an output. The tests for the readers set real
 * process variables through setenv. A fixture clears those variables after each test, so no value
 * carries over from one test to the next.
 */
#include "platform/envconfig/envconfig.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <limits>

namespace platform::envconfig {
namespace {

// The prefix is upper-cased and joined to the field with "_". The field is split before each
// capital that starts a word: a run of capitals stays together up to the last one before a
// lower-case letter ("HTTPProxy" becomes HTTP_PROXY), and a digit stays with the word before it.
TEST(VarNameTest, SplitsAtCapitals) {
  EXPECT_EQ(VarName("korrin_command_spawn", "Timeout"), "KORRIN_COMMAND_SPAWN_TIMEOUT");
  EXPECT_EQ(VarName("korrin_command_spawn", "MaxParallel"), "KORRIN_COMMAND_SPAWN_MAX_PARALLEL");
  EXPECT_EQ(VarName("app", "HTTPProxy"), "APP_HTTP_PROXY");
  EXPECT_EQ(VarName("app", "Retry2Count"), "APP_RETRY2_COUNT");
}

TEST(ParseIntTest, Accepts) {
  struct Case {
    const char* in;
    int64_t want;
  };
  // A leading 0 alone means octal ("010" is 8). The prefixes 0x, 0o and 0b are accepted in either
  // case. Single underscores may sit between digits or right after a prefix. The last rows are
  // exactly the int64 limits; the minimum is only reachable with a minus sign.
  const Case cases[] = {
      {"0", 0},
      {"-0", 0},
      {"+7", 7},
      {"10", 10},
      {"-42", -42},
      {"010", 8},
      {"00", 0},
      {"0_7", 7},
      {"0x10", 16},
      {"0XfF", 255},
      {"-0x10", -16},
      {"0o17", 15},
      {"0O17", 15},
      {"0b101", 5},
      {"0B1", 1},
      {"1_000_000", 1000000},
      {"0x_ff", 255},
      {"0b_1_0", 2},
      {"9223372036854775807", std::numeric_limits<int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
      {"0x7fffffffffffffff", std::numeric_limits<int64_t>::max()},
  };
  for (const Case& c : cases) {
    // The -1 start value lets the Rejects test below check that a failure leaves the output as it
    // was.
    int64_t got = -1;
    errors::Error err = ParseInt(c.in, &got);
    EXPECT_FALSE(err) << c.in << ": " << err.Text();
    EXPECT_EQ(got, c.want) << c.in;
  }
}

TEST(ParseIntTest, Rejects) {
  struct Case {
    const char* in;
    bool out_of_range;
  };
  // "08" fails because 8 is not an octal digit. An underscore fails at the start, at the end,
  // doubled, after a sign, or before the prefix letter. Surrounding spaces and exponents also
  // fail. out_of_range is true only for text that is valid syntax but lies outside int64, such as
  // one past the maximum.
  const Case cases[] = {
      {"", false},
      {"+", false},
      {"-", false},
      {"08", false},
      {"1.5", false},
      {"0x", false},
      {"0b", false},
      {"0x_", false},
      {"0b2", false},
      {"0o8", false},
      {"0xg", false},
      {"_1", false},
      {"1_", false},
      {"1__0", false},
      {"+_1", false},
      {"0_x1", false},
      {" 1", false},
      {"1 ", false},
      {"1e3", false},
      {"--1", false},
      {"ten", false},
      {"0.5", false},
      {"9223372036854775808", true},
      {"-9223372036854775809", true},
      {"0x8000000000000000", true},
      {"99999999999999999999999", true},
  };
  for (const Case& c : cases) {
    int64_t got = -1;
    errors::Error err = ParseInt(c.in, &got);
    ASSERT_TRUE(err) << c.in;
    // As finds the NumError by walking the error's chain, so ParseInt may return it bare or
    // wrapped.
    auto num = errors::As<NumError>(err);
    ASSERT_NE(num, nullptr);
    EXPECT_EQ(num->OutOfRange, c.out_of_range) << c.in;
    EXPECT_EQ(got, -1) << c.in;
  }
  // A null output pointer is accepted when only the error is wanted. The text quotes the input and
  // names the reason.
  EXPECT_EQ(ParseInt("08", nullptr).Text(), R"(invalid integer "08": invalid syntax)");
}

class ReadTest : public ::testing::Test {
 protected:
  // Clears both variables that any test here sets, so every test starts with them absent.
  void TearDown() override {
    unsetenv("TEST_CFG_TIMEOUT");
    unsetenv("TEST_CFG_MAX_PARALLEL");
  }
};

// An absent variable is not an error, and the caller's default stays in place.
TEST_F(ReadTest, UnsetKeepsDefault) {
  duration::Duration d = std::chrono::seconds(10);
  int64_t n = 10;
  EXPECT_FALSE(ReadDuration("test_cfg", "Timeout", &d));
  EXPECT_FALSE(ReadInt64("test_cfg", "MaxParallel", &n));
  EXPECT_EQ(d, std::chrono::seconds(10));
  EXPECT_EQ(n, 10);
}

// A duration takes unit suffixes ("1m30s" is 60 + 30 = 90 seconds). An integer takes the full
// ParseInt syntax ("0x10" is 16).
TEST_F(ReadTest, SetValuesParse) {
  setenv("TEST_CFG_TIMEOUT", "1m30s", 1);
  setenv("TEST_CFG_MAX_PARALLEL", "0x10", 1);
  duration::Duration d{};
  int64_t n = 0;
  EXPECT_FALSE(ReadDuration("test_cfg", "Timeout", &d));
  EXPECT_FALSE(ReadInt64("test_cfg", "MaxParallel", &n));
  EXPECT_EQ(d, std::chrono::seconds(90));
  EXPECT_EQ(n, 16);
}

TEST_F(ReadTest, FailuresNameVariableFieldAndValue) {
  struct Case {
    const char* var;
    const char* value;
    const char* text;
  };
  // Each message gives the variable, the field in parentheses, the value quoted with escapes (the
  // line feed shows as \n), and then the reason. A bare number fails for a missing unit, not as an
  // integer.
  const Case cases[] = {
      {"TEST_CFG_TIMEOUT", "",
       R"(TEST_CFG_TIMEOUT (field Timeout): invalid value "": not a duration (invalid syntax))"},
      {"TEST_CFG_TIMEOUT", "10",
       R"(TEST_CFG_TIMEOUT (field Timeout): invalid value "10": not a duration (missing unit))"},
      {"TEST_CFG_TIMEOUT", "3d",
       R"(TEST_CFG_TIMEOUT (field Timeout): invalid value "3d": not a duration (unknown unit "d"))"},
      {"TEST_CFG_TIMEOUT", "9999999h",
       R"(TEST_CFG_TIMEOUT (field Timeout): invalid value "9999999h": out of range)"},
      {"TEST_CFG_MAX_PARALLEL", "",
       R"(TEST_CFG_MAX_PARALLEL (field MaxParallel): invalid value "": not an integer)"},
      {"TEST_CFG_MAX_PARALLEL", "1.5",
       R"(TEST_CFG_MAX_PARALLEL (field MaxParallel): invalid value "1.5": not an integer)"},
      {"TEST_CFG_MAX_PARALLEL", "1\n",
       R"(TEST_CFG_MAX_PARALLEL (field MaxParallel): invalid value "1\n": not an integer)"},
      {"TEST_CFG_MAX_PARALLEL", "9223372036854775808",
       R"(TEST_CFG_MAX_PARALLEL (field MaxParallel): invalid value "9223372036854775808": out of range)"},
  };
  for (const Case& c : cases) {
    // Called by hand to clear the previous case's variable; the fixture calls it only after the
    // whole test.
    TearDown();
    setenv(c.var, c.value, 1);
    duration::Duration d = std::chrono::seconds(10);
    int64_t n = 10;
    errors::Error err = ReadDuration("test_cfg", "Timeout", &d);
    // Each case sets one variable, so one read fails. The integer read runs only when the duration
    // read passed.
    if (!err) err = ReadInt64("test_cfg", "MaxParallel", &n);
    ASSERT_TRUE(err) << c.var << "=" << c.value;
    EXPECT_EQ(err.Text(), c.text);
    // The FieldError keeps the variable name and the raw value as separate fields, besides the
    // text.
    auto field = errors::As<FieldError>(err);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->Variable, c.var);
    EXPECT_EQ(field->Value, c.value);
  }
}

}  // namespace
}  // namespace platform::envconfig
