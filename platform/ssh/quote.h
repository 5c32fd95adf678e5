// Values read from a file, quoted in error texts at a bounded length.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::ssh {

// The most bytes of a value that an error text quotes.
inline constexpr size_t kMaxQuotedBytes = 32;

// The value quoted as %q quotes it ("nistp256" with its double quotes) when it holds at most
// kMaxQuotedBytes bytes. A longer value is cut to its first whole characters within that many
// bytes, quoted, and followed by "..." outside the quotes, so that a file's content never makes an
// error text longer than about four times kMaxQuotedBytes.
std::string QuoteShort(std::string_view value);

}  // namespace platform::ssh
