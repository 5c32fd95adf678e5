/*
 * Compiles RE2 patterns and stops the process when one does not compile.
 */
#include "platform/regexp/regexp.h"

#include <string>

#include "platform/errors/panic.h"

namespace platform::regexp {

std::unique_ptr<RE2> MustCompile(std::string_view pattern) {
  return MustCompile(pattern, RE2::Options());
}

std::unique_ptr<RE2> MustCompile(std::string_view pattern, RE2::Options options) {
  // RE2 would otherwise log the error itself. Here it appears only in the panic message.
  options.set_log_errors(false);
  auto re = std::make_unique<RE2>(pattern, options);
  if (!re->ok()) {
    Panic("regexp: compiling " + std::string(pattern) + ": " + re->error());
  }
  return re;
}

}  // namespace platform::regexp
