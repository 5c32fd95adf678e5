// The fields of an entry as both line formats write them (internal to the package).
#pragma once

#include <string_view>
#include <vector>

#include "platform/logger/entry.h"

namespace platform::logger::internal {

struct LineField {
  std::string_view key;
  const Value* value;
};

// The entry's fields sorted by key, a field named "time", "level" or "msg" moved to the key
// "fields." followed by its name (replacing a field that already has that key).
std::vector<LineField> LineFields(const Fields& data);

}  // namespace platform::logger::internal
