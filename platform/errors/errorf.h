// Formatted errors: the text comes from fmt's verbs, and every "%w" argument is kept as a cause.
// One "%w": Unwrap returns it. Several: Causes returns them in argument order and Unwrap none.
#pragma once

#include <span>
#include <string_view>

#include "platform/errors/error.h"
#include "platform/fmt/fmt.h"

namespace platform::errors {

Error ErrorfArgs(std::string_view format, std::span<const fmt::Arg> args);

template <typename... A>
Error Errorf(std::string_view format, const A&... args) {
  const fmt::Arg list[] = {fmt::Arg(args)..., fmt::Arg("")};
  return ErrorfArgs(format, std::span<const fmt::Arg>(list, sizeof...(A)));
}

}  // namespace platform::errors
