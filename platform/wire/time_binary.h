// The time value's own binary form, 15 bytes (version 1) or 16 (version 2):
//   0      version: 1, or 2 when the zone offset is not a whole number of minutes
//   1..8   seconds since 0001-01-01T00:00:00Z, signed, big-endian
//   9..12  nanoseconds within the second, big-endian
//   13..14 zone offset in whole minutes east of UTC, signed, big-endian; -1 stands for UTC
//   15     version 2: the seconds of the offset beyond its minutes, with the offset's sign
#pragma once

#include <string>
#include <string_view>

#include "platform/errors/error.h"
#include "platform/timestamp/time.h"

namespace platform::wire {

// Appends the binary form of t to out. An offset whose minutes do not fit in 16 bits, a non-UTC
// offset of exactly -1 minute, or a Unix second whose seconds since year 1 do not fit in 64 bits
// cannot be written: out is left as it was.
errors::Error MarshalTime(const timestamp::Time& t, std::string* out);

// Reads a binary form. An offset of -1 minute gives UTC, the local zone's offset at that instant
// gives the local zone, any other a fixed zone.
errors::Error UnmarshalTime(std::string_view data, timestamp::Time* t);

}  // namespace platform::wire
