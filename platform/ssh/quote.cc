#include "platform/ssh/quote.h"

#include "platform/fmt/fmt.h"

namespace platform::ssh {

std::string QuoteShort(std::string_view value) {
  if (value.size() <= kMaxQuotedBytes) return fmt::Quote(value);
  // A cut inside a character would show its first bytes as escapes of their own.
  size_t cut = 0;
  for (;;) {
    const size_t width = fmt::DecodeRune(value.substr(cut)).second;
    if (cut + width > kMaxQuotedBytes) break;
    cut += width;
  }
  return fmt::Quote(value.substr(0, cut)) + "...";
}

}  // namespace platform::ssh
