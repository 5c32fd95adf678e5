/*
 * Writes the panic line to standard error with raw write calls, retrying after short writes. It
 * then ends through _Exit with status 2, which skips exit handlers.
 */
#include "platform/errors/panic.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace platform {

void Panic(std::string_view message) {
  std::string line = "panic: ";
  line.append(message);
  line.push_back('\n');
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n <= 0) break;
    p += n;
    left -= static_cast<size_t>(n);
  }
  std::_Exit(2);
}

}  // namespace platform
