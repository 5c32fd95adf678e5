/*
 * Turns the compiler's mangled name of a type into a readable one, and returns the mangled name
 * when demangling fails.
 */
#include "platform/wire/demangle.h"

#include <cxxabi.h>

#include <cstdlib>

namespace platform::wire {

std::string TypeName(const std::type_info& t) {
  int status = 0;
  char* readable = abi::__cxa_demangle(t.name(), nullptr, nullptr, &status);
  if (readable == nullptr) return t.name();
  std::string name(readable);
  std::free(readable);
  return name;
}

}  // namespace platform::wire
