// Programming errors stop the process; they are never returned as error values.
#pragma once

#include <string_view>

namespace platform {

// Writes "panic: " and the message to standard error and ends the process with status 2.
[[noreturn]] void Panic(std::string_view message);

}  // namespace platform
