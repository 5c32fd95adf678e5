#include "platform/wire/time_binary.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>

#include "platform/wire/wire_testing.h"

namespace platform::wire {
namespace {

using errors::Error;
using testing::Hex;
using timestamp::Time;
using timestamp::Zone;

constexpr int64_t k2001 = 981173106;  // 2001-02-03T04:05:06Z

// The local zone is three hours east of UTC during these tests.
class TimeBinaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    had_tz_ = tz != nullptr;
    if (had_tz_) saved_tz_ = tz;
    setenv("TZ", "XST-3", 1);
    tzset();
  }
  void TearDown() override {
    if (had_tz_) {
      setenv("TZ", saved_tz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  bool had_tz_ = false;
  std::string saved_tz_;
};

TEST_F(TimeBinaryTest, Marshal) {
  struct Case {
    Time t;
    std::string hex;
  };
  const Case cases[] = {
      {Time::Unix(k2001, 0, Zone::kUTC), "01 00 00 00 0E B2 0D 7A 72 00 00 00 00 FF FF"},
      {Time::Unix(k2001, 7, Zone::kUTC), "01 00 00 00 0E B2 0D 7A 72 00 00 00 07 FF FF"},
      {Time::UnixFixed(k2001, 0, 3600), "01 00 00 00 0E B2 0D 7A 72 00 00 00 00 00 3C"},
      {Time::UnixFixed(k2001, 0, 0), "01 00 00 00 0E B2 0D 7A 72 00 00 00 00 00 00"},
      {Time::Unix(k2001, 0, Zone::kLocal), "01 00 00 00 0E B2 0D 7A 72 00 00 00 00 00 B4"},
      // Seconds beyond whole minutes: version 2, the rest with the offset's sign.
      {Time::UnixFixed(k2001, 0, 5 * 3600 + 30 * 60 + 15),
       "02 00 00 00 0E B2 0D 7A 72 00 00 00 00 01 4A 0F"},
      {Time::UnixFixed(k2001, 0, -(5 * 3600 + 30 * 60 + 15)),
       "02 00 00 00 0E B2 0D 7A 72 00 00 00 00 FE B6 F1"},
      {Time::UnixFixed(k2001, 0, -59), "02 00 00 00 0E B2 0D 7A 72 00 00 00 00 00 00 C5"},
      {Time(), "01 00 00 00 00 00 00 00 00 00 00 00 00 FF FF"},
  };
  for (const Case& c : cases) {
    std::string out;
    ASSERT_FALSE(MarshalTime(c.t, &out)) << c.hex;
    EXPECT_EQ(testing::ToHex(out), testing::ToHex(Hex(c.hex)));
    Time back;
    ASSERT_FALSE(UnmarshalTime(out, &back)) << c.hex;
    EXPECT_TRUE(back == c.t) << c.hex;
  }
}

TEST_F(TimeBinaryTest, OffsetsThatCannotBeWritten) {
  for (int32_t offset : {-60, 32768 * 60, -32769 * 60}) {
    std::string out;
    Error err = MarshalTime(Time::UnixFixed(k2001, 0, offset), &out);
    ASSERT_TRUE(err) << offset;
    EXPECT_EQ(err.Text(), "Time.MarshalBinary: unexpected zone offset");
  }
}

TEST_F(TimeBinaryTest, UnmarshalZones) {
  Time t;
  // -1 minute is UTC; the local zone's offset at the instant gives the local zone; any other a
  // fixed zone, even an offset of zero.
  ASSERT_FALSE(UnmarshalTime(Hex("01 00 00 00 0E B2 0D 7A 72 00 00 00 00 FF FF"), &t));
  EXPECT_EQ(t.zone(), Zone::kUTC);
  ASSERT_FALSE(UnmarshalTime(Hex("01 00 00 00 0E B2 0D 7A 72 00 00 00 00 00 B4"), &t));
  EXPECT_EQ(t.zone(), Zone::kLocal);
  ASSERT_FALSE(UnmarshalTime(Hex("01 00 00 00 0E B2 0D 7A 72 00 00 00 00 00 00"), &t));
  EXPECT_EQ(t.zone(), Zone::kFixed);
  EXPECT_EQ(t.OffsetSeconds(), 0);
  EXPECT_EQ(t.UnixSeconds(), k2001);
  // Version 2 with -1 minute and more seconds is not UTC.
  ASSERT_FALSE(UnmarshalTime(Hex("02 00 00 00 0E B2 0D 7A 72 00 00 00 00 FF FF 05"), &t));
  EXPECT_EQ(t.zone(), Zone::kFixed);
  EXPECT_EQ(t.OffsetSeconds(), -55);
}

TEST_F(TimeBinaryTest, UnmarshalFarInstants) {
  constexpr int64_t kEarliest = std::numeric_limits<int64_t>::min();
  constexpr int64_t kLatest = std::numeric_limits<int64_t>::max();
  struct Case {
    std::string hex;
    int64_t unix_seconds;
    int32_t nanosecond;
  };
  const Case cases[] = {
      // Year 1, and the second before it.
      {"01 00 00 00 00 00 00 00 00 00 00 00 00 FF FF", -Time::kUnixToInternal, 0},
      {"01 FF FF FF FF FF FF FF FF 00 00 00 00 FF FF", -Time::kUnixToInternal - 1, 0},
      // Seconds since year 1 far in the past have no Unix second: the earliest one stands for
      // them, still before year 1.
      {"01 80 00 00 00 00 00 00 00 00 00 00 00 FF FF", kEarliest, 0},
      {"01 80 00 00 00 00 00 00 00 FF FF FF FF 00 01", kEarliest, 0},
      {"01 80 00 00 0E 77 91 F6 FF 00 00 00 05 FF FF", kEarliest, 0},
      {"01 80 00 00 0E 77 91 F7 00 00 00 00 05 FF FF", kEarliest, 5},
      {"01 80 00 00 0E 77 91 F6 FF 3B 9A CA 05 FF FF", kEarliest, 5},
      // Nanoseconds beyond a second carry into the seconds.
      {"01 7F FF FF FF FF FF FF FF FF FF FF FF 00 01", kLatest - Time::kUnixToInternal + 4,
       294967295},
  };
  for (const Case& c : cases) {
    Time t;
    ASSERT_FALSE(UnmarshalTime(Hex(c.hex), &t)) << c.hex;
    EXPECT_EQ(t.UnixSeconds(), c.unix_seconds) << c.hex;
    EXPECT_EQ(t.Nanosecond(), c.nanosecond) << c.hex;
  }
}

// Instants at both ends of the 64-bit range of Unix seconds, in UTC and in the zones furthest east
// and west: their calendar fields in their own zone, the log timestamp in UTC, and their binary
// form. The latest Unix seconds are beyond 64-bit seconds since year 1: they are refused, and
// nothing is written.
TEST_F(TimeBinaryTest, InstantsAtTheEndsOfTheRange) {
  constexpr int64_t kEarliest = std::numeric_limits<int64_t>::min();
  constexpr int64_t kLatest = std::numeric_limits<int64_t>::max();
  constexpr int64_t kLatestWritable = kLatest - Time::kUnixToInternal;
  constexpr int32_t kEast = 24 * 3600 - 60;
  struct Case {
    int64_t unix_seconds;
    std::string utc, east, west;  // to the second, without the offset
    std::string seconds;          // bytes 1..8 of the binary form; empty: cannot be written
  };
  const Case cases[] = {
      {kEarliest, "-292277022657-01-27T08:29:52", "-292277022657-01-28T08:28:52",
       "-292277022657-01-26T08:30:52", "80 00 00 0E 77 91 F7 00"},
      {kEarliest + 1, "-292277022657-01-27T08:29:53", "-292277022657-01-28T08:28:53",
       "-292277022657-01-26T08:30:53", "80 00 00 0E 77 91 F7 01"},
      {kLatestWritable, "292277024627-12-06T15:30:07", "292277024627-12-07T15:29:07",
       "292277024627-12-05T15:31:07", "7F FF FF FF FF FF FF FF"},
      {kLatestWritable + 1, "292277024627-12-06T15:30:08", "292277024627-12-07T15:29:08",
       "292277024627-12-05T15:31:08", ""},
      {kLatest, "292277026596-12-04T15:30:07", "292277026596-12-05T15:29:07",
       "292277026596-12-03T15:31:07", ""},
  };
  for (const Case& c : cases) {
    const struct {
      Time t;
      std::string text;
      std::string offset;  // the last two bytes of the binary form
    } zones[] = {
        {Time::Unix(c.unix_seconds, 0, Zone::kUTC), c.utc + "Z", "FF FF"},
        {Time::UnixFixed(c.unix_seconds, 0, kEast), c.east + "+23:59", "05 9F"},
        {Time::UnixFixed(c.unix_seconds, 0, -kEast), c.west + "-23:59", "FA 61"},
    };
    for (const auto& z : zones) {
      SCOPED_TRACE(z.text);
      EXPECT_EQ(timestamp::FormatRFC3339Seconds(z.t), z.text);
      EXPECT_EQ(timestamp::FormatUTCMillis(z.t), c.utc + ".000Z");
      const std::string before = "kept";  // what out held before: a marshal only appends
      std::string out = before;
      Error err = MarshalTime(z.t, &out);
      if (c.seconds.empty()) {
        ASSERT_TRUE(err);
        EXPECT_EQ(err.Text(),
                  "Time.MarshalBinary: Unix time out of range: " + std::to_string(c.unix_seconds));
        EXPECT_EQ(out, before);
        continue;
      }
      ASSERT_FALSE(err) << err.Text();
      EXPECT_EQ(testing::ToHex(out),
                testing::ToHex(before + Hex("01 " + c.seconds + " 00 00 00 00 " + z.offset)));
      Time back;
      ASSERT_FALSE(UnmarshalTime(std::string_view(out).substr(before.size()), &back));
      EXPECT_TRUE(back == z.t);
    }
  }
}

TEST_F(TimeBinaryTest, UnmarshalErrors) {
  struct Case {
    std::string hex;
    std::string err;
  };
  const Case cases[] = {
      {"", "Time.UnmarshalBinary: no data"},
      {"03 00 00 00 0E B2 0D 7A 72 00 00 00 00 FF FF", "Time.UnmarshalBinary: unsupported version"},
      {"00", "Time.UnmarshalBinary: unsupported version"},
      {"01 00 00 00 0E B2 0D 7A 72 00 00 00 00 FF", "Time.UnmarshalBinary: invalid length"},
      {"01 00 00 00 0E B2 0D 7A 72 00 00 00 00 FF FF 00", "Time.UnmarshalBinary: invalid length"},
      {"02 00 00 00 0E B2 0D 7A 72 00 00 00 00 FF FF", "Time.UnmarshalBinary: invalid length"},
  };
  for (const Case& c : cases) {
    Time t;
    Error err = UnmarshalTime(Hex(c.hex), &t);
    ASSERT_TRUE(err) << c.hex;
    EXPECT_EQ(err.Text(), c.err) << c.hex;
  }
}

}  // namespace
}  // namespace platform::wire
