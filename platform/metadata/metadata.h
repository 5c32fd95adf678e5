// Request metadata carried in a context: keys to lists of values, as RPC requests carry them.
// Readers always get a copy with every key in lower case; nothing reachable from a context is
// ever changed.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/context/context.h"

namespace platform::metadata {

using MD = std::map<std::string, std::vector<std::string>>;

// A child of ctx carrying md (stored as given) as its incoming metadata.
context::Context NewIncomingContext(const context::Context& ctx, MD md);

// A copy of ctx's incoming metadata with every key lowered, or nothing when ctx carries none.
std::optional<MD> FromIncomingContext(const context::Context& ctx);

std::string ToLower(std::string s);

}  // namespace platform::metadata
