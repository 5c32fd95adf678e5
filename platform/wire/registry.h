// Process-wide registration of the concrete types that interface values may hold. A registered type
// travels under its name: the writer puts the name in front of the value, the reader maps the name
// back to the type. Registration happens at start-up; afterwards the table is only read.
#pragma once

#include <memory>
#include <string_view>
#include <type_traits>
#include <typeinfo>

#include "platform/errors/error.h"
#include "platform/wire/type.h"

namespace platform::wire {

struct Registration {
  std::string_view name;       // refers to storage that lives as long as the process (a literal)
  const Type* type;            // describes a value of the registered C++ type
  const std::type_info* rtti;  // the registered C++ type
  std::shared_ptr<void> (*make)();  // a new, empty value
  // For error types: the value as an error. Null for types that are not errors.
  errors::Error (*to_error)(std::shared_ptr<void> value);
};

// At most this many types can be registered in a process.
inline constexpr size_t kMaxRegistrations = 64;

// Registers the C++ type described by reg.type under reg.name, whose text must live as long as
// the process. Registering the same pair again is harmless; one type under two names, or one name
// for two types, or more than kMaxRegistrations types, is a programming error (Panic).
void RegisterType(const Registration& reg);

// The registration of a name, or of a C++ type, or nullptr.
const Registration* LookupName(std::string_view name);
const Registration* LookupType(const std::type_info& rtti);

// Registers T, described by type, under name (a literal, or text that lives as long as the
// process).
template <typename T>
void Register(std::string_view name, const Type& type) {
  Registration reg;
  reg.name = name;
  reg.type = &type;
  reg.rtti = &typeid(T);
  reg.make = [] { return std::shared_ptr<void>(std::make_shared<T>()); };
  reg.to_error = nullptr;
  if constexpr (std::is_base_of_v<errors::ErrorBase, T>) {
    reg.to_error = [](std::shared_ptr<void> value) {
      return errors::Error(std::static_pointer_cast<const T>(std::move(value)));
    };
  }
  RegisterType(reg);
}

}  // namespace platform::wire
