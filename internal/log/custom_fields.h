// Per-request log fields: code deep inside a request adds numbers to be summed (or kept at their
// maximum) and free-form values, to be reported together on the request's log line. Safe for
// concurrent use; every update holds the record's mutex.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/context/context.h"
#include "platform/logger/entry.h"
#include "platform/logger/value.h"

namespace korrin::log {

class CustomFields {
 public:
  // Adds value to the sum under key (a key not seen before starts at value).
  void RecordSum(std::string_view key, int64_t value);
  // Keeps the larger of value and what key holds.
  void RecordMax(std::string_view key, int64_t value);
  // Stores value under key, replacing an earlier one. Independent of the numeric keys.
  void RecordMetadata(std::string_view key, platform::logger::Value value);
  // Every free-form value and every number, as log fields; a number wins over a free-form value
  // recorded under the same key.
  platform::logger::Fields Fields() const;

 private:
  mutable std::mutex Mutex;
  std::map<std::string, int64_t, std::less<>> numericFields;
  std::map<std::string, platform::logger::Value, std::less<>> anyFields;
};

// A context derived from ctx that holds fields; every holder of the context fills the same record.
platform::context::Context ContextWithCustomFields(const platform::context::Context& ctx,
                                                   std::shared_ptr<CustomFields> fields);

// The record ctx holds, or null (the caller then records nothing).
std::shared_ptr<CustomFields> CustomFieldsFromContext(const platform::context::Context& ctx);

}  // namespace korrin::log
