/*
 * Stores incoming metadata in a context under a private key and hands out lower-cased copies.
 */
#include "platform/metadata/metadata.h"

namespace platform::metadata {
namespace {
constexpr context::Key kIncomingKey{"incoming metadata"};
}

std::string ToLower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

context::Context NewIncomingContext(const context::Context& ctx, MD md) {
  return ctx.WithValue(&kIncomingKey, std::move(md));
}

std::optional<MD> FromIncomingContext(const context::Context& ctx) {
  const MD* md = ctx.ValueAs<MD>(&kIncomingKey);
  if (md == nullptr) return std::nullopt;
  MD out;
  // Keys differing only in case collapse; the last in map order wins, e.g. "K" and "k" keep the
  // values of "k".
  for (const auto& [key, values] : *md) out[ToLower(key)] = values;
  return out;
}

}  // namespace platform::metadata
