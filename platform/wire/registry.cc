/*
 * Keeps registrations in a fixed array guarded by one mutex. Registering scans for clashes before
 * appending. Both lookups scan from the front and return a pointer into the array. Entries are
 * only ever appended, so a pointer stays valid for the life of the process.
 */
#include "platform/wire/registry.h"

#include <mutex>

#include "platform/errors/panic.h"
#include "platform/fmt/fmt.h"
#include "platform/wire/demangle.h"

namespace platform::wire {
namespace {

// A handful of types is registered, at start-up: a fixed table, constant-initialised and searched
// from the front, costs nothing to set up and little to fill or read.
constinit std::mutex table_mu;
constinit Registration table[kMaxRegistrations] = {};
constinit size_t table_size = 0;

}  // namespace

void RegisterType(const Registration& reg) {
  std::lock_guard<std::mutex> lock(table_mu);
  // Each existing entry is checked for both name and type. An exact match makes re-registration a
  // no-op; a match on only one of the two panics.
  for (size_t i = 0; i < table_size; ++i) {
    const Registration& r = table[i];
    bool same_name = r.name == reg.name;
    // type_info objects are compared by value, because the standard does not promise one object
    // per type.
    bool same_type = *r.rtti == *reg.rtti;
    if (same_name && same_type) return;
    if (same_name) {
      Panic(fmt::Sprintf("wire: registering duplicate types for %q: %s != %s", reg.name,
                         TypeName(*r.rtti), TypeName(*reg.rtti)));
    }
    if (same_type) {
      Panic(fmt::Sprintf("wire: registering duplicate names for %s: %q != %q", TypeName(*reg.rtti),
                         r.name, reg.name));
    }
  }
  // This check comes after the scan, so re-registering a known pair still succeeds when the table
  // is full.
  if (table_size == kMaxRegistrations) {
    Panic(fmt::Sprintf("wire: more than %d types registered", kMaxRegistrations));
  }
  table[table_size++] = reg;
}

const Registration* LookupName(std::string_view name) {
  std::lock_guard<std::mutex> lock(table_mu);
  for (size_t i = 0; i < table_size; ++i) {
    // The checks at registration keep names unique, so the first match is the only one.
    if (table[i].name == name) return &table[i];
  }
  return nullptr;
}

const Registration* LookupType(const std::type_info& rtti) {
  std::lock_guard<std::mutex> lock(table_mu);
  for (size_t i = 0; i < table_size; ++i) {
    if (*table[i].rtti == rtti) return &table[i];
  }
  return nullptr;
}

}  // namespace platform::wire
