// JSON lines: one object per entry, keys in ascending byte order.
//
//   {"level":"warning","msg":"done","pid":123,"system":"system","time":"2006-01-02T15:04:05.000Z"}
//
// "time", "level" and "msg" (also when empty) beside the fields; a field named like one of them is
// written under "fields." and its name. Strings are escaped HTML-safe (AppendJSONString).
#pragma once

#include "platform/logger/formatter.h"

namespace platform::logger {

class JSONFormatter final : public Formatter {
 public:
  explicit JSONFormatter(TimeLayout layout = nullptr) : layout_(layout) {}
  errors::Error Format(const Entry& entry, std::string& out) const override;

 private:
  TimeLayout layout_;
};

}  // namespace platform::logger
