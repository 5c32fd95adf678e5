/*
 * Tests the zero Time, both layouts, UnixNano's wrapping, nanosecond carry and range holding at
 * both ends, and equality that depends on the zone.
 */
#include "platform/timestamp/time.h"

#include <cstdint>

#include <gtest/gtest.h>

namespace platform::timestamp {
namespace {

TEST(TimeTest, ZeroValueIsYearOneUTC) {
  Time zero;
  EXPECT_TRUE(zero.IsZero());
  Civil c = zero.ToCivil();
  // The zero value's second is -62135596800, which CivilFromUnix maps to the first day of year 1.
  EXPECT_EQ(c.year, 1);
  EXPECT_EQ(c.month, 1);
  EXPECT_EQ(c.day, 1);
  EXPECT_EQ(FormatUTCMillis(zero), "0001-01-01T00:00:00.000Z");
}

TEST(TimeTest, Layouts) {
  // 2006-01-02T15:04:05.9999Z
  Time t = Time::Unix(1136214245, 999900000, Zone::kUTC);
  EXPECT_EQ(FormatUTCMillis(t), "2006-01-02T15:04:05.999Z");
  EXPECT_EQ(FormatRFC3339Seconds(t), "2006-01-02T15:04:05Z");
  EXPECT_EQ(FormatRFC3339Seconds(t.InFixed(-7 * 3600)), "2006-01-02T08:04:05-07:00");
  // InFixed moves only the zone, and FormatUTCMillis ignores it, so an offset of 19800 gives the
  // same text as UTC.
  EXPECT_EQ(FormatUTCMillis(t.InFixed(19800)), "2006-01-02T15:04:05.999Z");
  EXPECT_EQ(FormatUTCMillis(Time::Unix(-1, 0, Zone::kUTC)), "1969-12-31T23:59:59.000Z");
}

TEST(TimeTest, UnixNanoWrapsOutsideItsRange) {
  // -10 s and 5 ns is -10,000,000,000 + 5 = -9,999,999,995 ns.
  EXPECT_EQ(Time::Unix(-10, 5, Zone::kUTC).UnixNano(), -9999999995);
  // 9223372037 s is just past the largest nanosecond count: it wraps to the most negative.
  EXPECT_EQ(Time::Unix(9223372036, 854775807, Zone::kUTC).UnixNano(), INT64_MAX);
  EXPECT_EQ(Time::Unix(9223372036, 854775808, Zone::kUTC).UnixNano(), INT64_MIN);
}

// Nanoseconds beyond a second carry into the seconds; an instant beyond the seconds a time can
// hold is held at the nearest one it can.
TEST(TimeTest, NanosecondsCarryUpToTheEndsOfTheRange) {
  constexpr int64_t kEarliest = INT64_MIN;
  constexpr int64_t kLatest = INT64_MAX;
  struct Case {
    int64_t sec;
    int32_t nsec;
    int64_t want_sec;
    int32_t want_nsec;
  };
  const Case cases[] = {
      {kEarliest + 1, -1, kEarliest, 999999999},
      {kEarliest, 0, kEarliest, 0},
      {kEarliest, -1, kEarliest, 0},
      {kEarliest, INT32_MIN, kEarliest, 0},
      {kLatest - 1, 1000000000, kLatest, 0},
      {kLatest, 999999999, kLatest, 999999999},
      {kLatest, 1000000000, kLatest, 999999999},
      {kLatest, INT32_MAX, kLatest, 999999999},
  };
  for (const Case& c : cases) {
    Time t = Time::Unix(c.sec, c.nsec, Zone::kUTC);
    EXPECT_EQ(t.UnixSeconds(), c.want_sec) << c.sec << " " << c.nsec;
    EXPECT_EQ(t.Nanosecond(), c.want_nsec) << c.sec << " " << c.nsec;
  }
}

TEST(TimeTest, EqualityNeedsTheSameZone) {
  Time utc = Time::Unix(100, 5, Zone::kUTC);
  EXPECT_EQ(utc, Time::Unix(100, 5, Zone::kUTC));
  // InFixed(0) has the same instant and offset but the fixed zone, which is enough to make it
  // unequal.
  EXPECT_NE(utc, utc.InFixed(0));
  EXPECT_EQ(utc.InFixed(3600), Time::UnixFixed(100, 5, 3600));
  EXPECT_NE(utc.InFixed(3600), utc.InFixed(7200));
  // -1 ns carries into second -1 as 999999999 ns, so both construct the same value.
  EXPECT_EQ(Time::Unix(0, -1, Zone::kUTC), Time::Unix(-1, 999999999, Zone::kUTC));
}

}  // namespace
}  // namespace platform::timestamp
