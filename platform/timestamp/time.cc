/*
 * Converts Unix seconds into calendar fields for a given offset and formats them. Time::Unix is
 * the single constructor: it normalises nanoseconds, holds overflowing instants at the end of the
 * range, and settles zone and offset. UnixFixed and the zone conversions build on it. Both
 * formatters go through CivilFromUnix, one with no offset and one with the time's own offset.
 */
#include "platform/timestamp/time.h"

#include <ctime>
#include <limits>

namespace platform::timestamp {
namespace {

// C++ division rounds toward zero, so it is moved down one when there is a remainder and the signs
// differ: floorDiv(-1, 86400) gives 0, then -1.
int64_t floorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// The remainder of a floored division, in [0, b) for b > 0.
int64_t floorMod(int64_t a, int64_t b) {
  // For example floorMod(-1, 86400) gives -1 + 86400 = 86399.
  const int64_t r = a % b;
  return r < 0 ? r + b : r;
}

// Expects v in 0..99; every field passed here is a month, day, time field or offset part in that
// range.
void append2(std::string& out, int v) {
  out.push_back(static_cast<char>('0' + v / 10));
  out.push_back(static_cast<char>('0' + v % 10));
}

// Years are padded to at least four digits and negative years take a leading '-', so year 1
// becomes "0001" and year -5 becomes "-0005".
void appendDate(std::string& out, const Civil& c) {
  int64_t y = c.year;
  if (y < 0) {
    out.push_back('-');
    y = -y;
  }
  std::string ys = std::to_string(y);
  if (ys.size() < 4) out.append(4 - ys.size(), '0');
  out += ys;
  out.push_back('-');
  append2(out, c.month);
  out.push_back('-');
  append2(out, c.day);
  out.push_back('T');
  append2(out, c.hour);
  out.push_back(':');
  append2(out, c.minute);
  out.push_back(':');
  append2(out, c.second);
}

}  // namespace

int32_t LocalOffsetAt(int64_t unix_seconds) {
  time_t t = static_cast<time_t>(unix_seconds);
  struct tm tm_local;
  // When localtime_r fails the offset falls back to 0, that is UTC.
  if (localtime_r(&t, &tm_local) == nullptr) return 0;
  return static_cast<int32_t>(tm_local.tm_gmtoff);
}

Civil CivilFromUnix(int64_t unix_seconds, int32_t nsec, int32_t offset_seconds) {
  // Days and the second within the day are taken apart before the offset is added, so that
  // neither leaves 64 bits at the ends of the range.
  int64_t days = floorDiv(unix_seconds, 86400);
  // For example second -1 at offset 0 gives days = -1 and secs = 86399, and a positive offset that
  // carries secs past a day adds one to days.
  int64_t secs = floorMod(unix_seconds, 86400) + offset_seconds;
  days += floorDiv(secs, 86400);
  secs = floorMod(secs, 86400);
  // Days to civil date (Howard Hinnant's algorithm).
  int64_t z = days + 719468;
  int64_t era = floorDiv(z, 146097);
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = yoe + era * 400;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // mp counts months from March, 0 to 11, and (5 * doy + 2) / 153 maps a day of that year onto its
  // month.
  int64_t mp = (5 * doy + 2) / 153;
  int64_t d = doy - (153 * mp + 2) / 5 + 1;
  int64_t m = mp < 10 ? mp + 3 : mp - 9;
  Civil c;
  // January and February come at the end of a March-based year, so they belong to the next
  // calendar year.
  c.year = y + (m <= 2 ? 1 : 0);
  c.month = static_cast<int>(m);
  c.day = static_cast<int>(d);
  c.hour = static_cast<int>(secs / 3600);
  c.minute = static_cast<int>(secs % 3600 / 60);
  c.second = static_cast<int>(secs % 60);
  c.nanosecond = nsec;
  return c;
}

Time Time::Now() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return Unix(ts.tv_sec, static_cast<int32_t>(ts.tv_nsec), Zone::kLocal);
}

Time Time::Unix(int64_t sec, int32_t nsec, Zone zone) {
  Time t;
  // Normalise the nanoseconds into [0, 1e9). An instant beyond the seconds a time can hold is held
  // at the nearest one it can.
  const int64_t carry = floorDiv(nsec, 1000000000);
  nsec = static_cast<int32_t>(floorMod(nsec, 1000000000));
  // For example sec INT64_MAX with nsec 1e9 gives carry 1, which overflows, so the time is held at
  // the latest second and nanosecond.
  if (__builtin_add_overflow(sec, carry, &sec)) {
    sec = carry < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    nsec = carry < 0 ? 0 : 999999999;
  }
  t.sec_ = sec;
  t.nsec_ = nsec;
  // Unix never produces a fixed zone; a fixed offset comes only through UnixFixed, which sets the
  // zone after this call.
  t.zone_ = zone == Zone::kFixed ? Zone::kUTC : zone;
  // The local offset is looked up for this particular instant, so it follows that zone's rule
  // changes.
  t.offset_ = zone == Zone::kLocal ? LocalOffsetAt(sec) : 0;
  return t;
}

Time Time::UnixFixed(int64_t sec, int32_t nsec, int32_t offset_seconds) {
  // Going through Unix in UTC gives the same normalising and end-of-range holding before the zone
  // and offset are replaced.
  Time t = Unix(sec, nsec, Zone::kUTC);
  t.zone_ = Zone::kFixed;
  t.offset_ = offset_seconds;
  return t;
}

Time Time::UTC() const { return Unix(sec_, nsec_, Zone::kUTC); }
Time Time::Local() const { return Unix(sec_, nsec_, Zone::kLocal); }
Time Time::InFixed(int32_t offset_seconds) const { return UnixFixed(sec_, nsec_, offset_seconds); }

Civil Time::ToCivil() const { return CivilFromUnix(sec_, nsec_, offset_); }

std::string FormatUTCMillis(const Time& t) {
  // No offset is passed, so the result is the UTC instant whatever the time's zone.
  Civil c = CivilFromUnix(t.UnixSeconds(), t.Nanosecond());
  std::string out;
  out.reserve(24);
  appendDate(out, c);
  out.push_back('.');
  // Milliseconds are cut, not rounded: 999900000 ns gives 999.
  int ms = c.nanosecond / 1000000;
  out.push_back(static_cast<char>('0' + ms / 100));
  out.push_back(static_cast<char>('0' + ms / 10 % 10));
  out.push_back(static_cast<char>('0' + ms % 10));
  out.push_back('Z');
  return out;
}

std::string FormatRFC3339Seconds(const Time& t) {
  Civil c = t.ToCivil();
  std::string out;
  out.reserve(25);
  appendDate(out, c);
  int32_t off = t.OffsetSeconds();
  if (off == 0) {
    out.push_back('Z');
    return out;
  }
  out.push_back(off < 0 ? '-' : '+');
  if (off < 0) off = -off;
  // Only hours and minutes of the offset are written, so 19800 gives "+05:30" and any leftover
  // seconds are dropped.
  append2(out, static_cast<int>(off / 3600));
  out.push_back(':');
  append2(out, static_cast<int>(off / 60 % 60));
  return out;
}

}  // namespace platform::timestamp
