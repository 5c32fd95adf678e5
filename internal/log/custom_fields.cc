/*
 * Implements CustomFields, each method holding Mutex for its whole body, and keeps a shared record
 * in a context under one key, so all code holding the context updates the same record.
 */
#include "internal/log/custom_fields.h"

#include <algorithm>

namespace korrin::log {
namespace {

constexpr platform::context::Key requestCustomFieldsKey{"log.requestCustomFields"};

}  // namespace

// The addition runs in uint64_t and is cast back, so INT64_MAX plus 1 gives INT64_MIN rather than
// signed overflow.
void CustomFields::RecordSum(std::string_view key, int64_t value) {
  std::lock_guard lock(Mutex);
  auto it = numericFields.find(key);
  if (it == numericFields.end()) {
    numericFields.emplace(std::string(key), value);
  } else {
    // Sums wrap around rather than overflow.
    it->second = static_cast<int64_t>(static_cast<uint64_t>(it->second) +
                                      static_cast<uint64_t>(value));
  }
}

void CustomFields::RecordMax(std::string_view key, int64_t value) {
  std::lock_guard lock(Mutex);
  auto it = numericFields.find(key);
  if (it == numericFields.end()) {
    numericFields.emplace(std::string(key), value);
  } else {
    it->second = std::max(it->second, value);
  }
}

void CustomFields::RecordMetadata(std::string_view key, platform::logger::Value value) {
  std::lock_guard lock(Mutex);
  anyFields.insert_or_assign(std::string(key), std::move(value));
}

platform::logger::Fields CustomFields::Fields() const {
  std::lock_guard lock(Mutex);
  platform::logger::Fields out(anyFields.begin(), anyFields.end());
  // Numbers go in after the free-form values, so insert_or_assign lets a number replace a value
  // recorded under the same key.
  for (const auto& [k, v] : numericFields) out.insert_or_assign(k, v);
  return out;
}

platform::context::Context ContextWithCustomFields(const platform::context::Context& ctx,
                                                   std::shared_ptr<CustomFields> fields) {
  return ctx.WithValue(&requestCustomFieldsKey, std::move(fields));
}

std::shared_ptr<CustomFields> CustomFieldsFromContext(const platform::context::Context& ctx) {
  const auto* fields = ctx.ValueAs<std::shared_ptr<CustomFields>>(&requestCustomFieldsKey);
  // Null when ctx has no shared_ptr<CustomFields> under the key, or holds a null one.
  return fields ? *fields : nullptr;
}

}  // namespace korrin::log
