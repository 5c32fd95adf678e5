// A point in time with its zone: UTC, the process's local zone, or a fixed offset without a name.
// Two values are equal only when they hold the same instant in the same zone.
#pragma once

#include <cstdint>
#include <string>

namespace platform::timestamp {

enum class Zone { kUTC, kLocal, kFixed };

struct Civil {
  int64_t year;
  int month, day, hour, minute, second;
  int32_t nanosecond;
};

class Time {
 public:
  // Seconds from 0001-01-01T00:00:00Z to the Unix epoch.
  static constexpr int64_t kUnixToInternal = 62135596800;

  // The zero value: 0001-01-01T00:00:00 UTC.
  Time() = default;

  static Time Now();  // in the local zone
  // Nanoseconds outside [0, 1e9) carry into the seconds; an instant before the earliest second or
  // after the latest nanosecond is held at that end.
  static Time Unix(int64_t sec, int32_t nsec = 0, Zone zone = Zone::kLocal);
  static Time UnixFixed(int64_t sec, int32_t nsec, int32_t offset_seconds);

  int64_t UnixSeconds() const { return sec_; }
  int32_t Nanosecond() const { return nsec_; }
  // Nanoseconds since the Unix epoch (wraps outside 1678..2262, as the instant does not fit).
  int64_t UnixNano() const {
    return static_cast<int64_t>(static_cast<uint64_t>(sec_) * 1000000000u +
                                static_cast<uint64_t>(nsec_));
  }
  Zone zone() const { return zone_; }
  // Seconds east of UTC in effect at this instant.
  int32_t OffsetSeconds() const { return offset_; }

  Time UTC() const;
  Time Local() const;
  Time InFixed(int32_t offset_seconds) const;

  bool IsZero() const { return sec_ == -kUnixToInternal && nsec_ == 0; }
  // The time's calendar fields in its own zone.
  Civil ToCivil() const;

  friend bool operator==(const Time& a, const Time& b) {
    return a.sec_ == b.sec_ && a.nsec_ == b.nsec_ && a.zone_ == b.zone_ &&
           (a.zone_ != Zone::kFixed || a.offset_ == b.offset_);
  }

 private:
  int64_t sec_ = -kUnixToInternal;
  int32_t nsec_ = 0;
  Zone zone_ = Zone::kUTC;
  int32_t offset_ = 0;
};

// The offset of the process's local zone at the given Unix second.
int32_t LocalOffsetAt(int64_t unix_seconds);

// Calendar fields of a Unix second shifted by an offset (proleptic Gregorian, any year), for
// every 64-bit second and every offset.
Civil CivilFromUnix(int64_t unix_seconds, int32_t nsec, int32_t offset_seconds = 0);

// "2006-01-02T15:04:05.000Z": the instant in UTC, milliseconds cut, not rounded.
std::string FormatUTCMillis(const Time& t);
// "2006-01-02T15:04:05-07:00" (or "Z" for a zero offset): to the second, in the time's own zone.
std::string FormatRFC3339Seconds(const Time& t);

}  // namespace platform::timestamp
