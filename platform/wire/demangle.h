// The readable name of a C++ type, for error texts about types that have no descriptor.
#pragma once

#include <string>
#include <typeinfo>

namespace platform::wire {

std::string TypeName(const std::type_info& t);

}  // namespace platform::wire
