// Formatters turn an entry into the bytes of one line.
#pragma once

#include <string>

#include "platform/errors/error.h"
#include "platform/timestamp/time.h"

namespace platform::logger {

class Entry;

class Formatter {
 public:
  virtual ~Formatter() = default;
  // Appends the line for entry, line feed included, to out.
  virtual errors::Error Format(const Entry& entry, std::string& out) const = 0;
};

// How a formatter writes the entry's time; none means RFC 3339 to the second in the time's own
// zone ("2006-01-02T15:04:05-07:00", "Z" for a zero offset).
using TimeLayout = std::string (*)(const timestamp::Time&);

}  // namespace platform::logger
