// Hooks see every entry of the levels they name before it is written.
#pragma once

#include <vector>

#include "platform/errors/error.h"
#include "platform/logger/level.h"

namespace platform::logger {

class Entry;

class Hook {
 public:
  virtual ~Hook() = default;
  virtual std::vector<Level> Levels() const = 0;
  // Called with the entry about to be written; may change it. A failure is reported on standard
  // error and the hooks after it are skipped; the entry is still written.
  virtual errors::Error Fire(Entry& entry) = 0;
};

}  // namespace platform::logger
