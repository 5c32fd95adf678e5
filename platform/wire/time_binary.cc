#include "platform/wire/time_binary.h"

#include <cstdint>
#include <limits>

#include "platform/errors/errorf.h"

namespace platform::wire {
namespace {

using timestamp::Time;
using timestamp::Zone;

void putBig(std::string* out, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out->push_back(static_cast<char>(v >> (8 * i)));
}

uint64_t getBig(std::string_view data, size_t at, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | static_cast<uint8_t>(data[at + i]);
  return v;
}

}  // namespace

errors::Error MarshalTime(const Time& t, std::string* out) {
  uint8_t version = 1;
  int64_t offset_min = -1;
  int8_t offset_sec = 0;
  if (t.zone() != Zone::kUTC) {
    int32_t offset = t.OffsetSeconds();
    if (offset % 60 != 0) {
      version = 2;
      offset_sec = static_cast<int8_t>(offset % 60);
    }
    offset_min = offset / 60;
    if (offset_min < -32768 || offset_min == -1 || offset_min > 32767) {
      static const errors::Error err = errors::New("Time.MarshalBinary: unexpected zone offset");
      return err;
    }
  }
  // Seconds since year 1 are the Unix seconds shifted by a constant: the latest Unix seconds
  // have none in 64 bits.
  if (t.UnixSeconds() > std::numeric_limits<int64_t>::max() - Time::kUnixToInternal) {
    return errors::Errorf("Time.MarshalBinary: Unix time out of range: %d", t.UnixSeconds());
  }
  out->push_back(static_cast<char>(version));
  putBig(out, static_cast<uint64_t>(t.UnixSeconds()) + Time::kUnixToInternal, 8);
  putBig(out, static_cast<uint32_t>(t.Nanosecond()), 4);
  putBig(out, static_cast<uint16_t>(static_cast<int16_t>(offset_min)), 2);
  if (version == 2) out->push_back(static_cast<char>(offset_sec));
  return errors::Error();
}

errors::Error UnmarshalTime(std::string_view data, Time* t) {
  if (data.empty()) return errors::New("Time.UnmarshalBinary: no data");
  uint8_t version = static_cast<uint8_t>(data[0]);
  if (version != 1 && version != 2) return errors::New("Time.UnmarshalBinary: unsupported version");
  if (data.size() != (version == 1 ? 15u : 16u)) {
    return errors::New("Time.UnmarshalBinary: invalid length");
  }
  const int64_t sec = static_cast<int64_t>(getBig(data, 1, 8));  // since year 1
  const uint64_t nsec = getBig(data, 9, 4);
  const int64_t carry = static_cast<int64_t>(nsec / 1000000000);
  int64_t unix_sec;
  int32_t ns = static_cast<int32_t>(nsec % 1000000000);
  // Seconds since year 1 reach further into the past than Unix seconds do: an instant before the
  // earliest Unix second is held as that second, so it stays in the past rather than wrapping
  // into the future. The sum below can then neither overflow nor wrap.
  if (sec < std::numeric_limits<int64_t>::min() + (Time::kUnixToInternal - carry)) {
    unix_sec = std::numeric_limits<int64_t>::min();
    ns = 0;
  } else {
    unix_sec = sec + (carry - Time::kUnixToInternal);
  }
  int32_t offset = static_cast<int16_t>(getBig(data, 13, 2)) * 60;
  if (version == 2) offset += static_cast<int8_t>(data[15]);

  if (offset == -60) {
    *t = Time::Unix(unix_sec, ns, Zone::kUTC);
  } else if (offset == timestamp::LocalOffsetAt(unix_sec)) {
    *t = Time::Unix(unix_sec, ns, Zone::kLocal);
  } else {
    *t = Time::UnixFixed(unix_sec, ns, offset);
  }
  return errors::Error();
}

}  // namespace platform::wire
