#include "platform/base64/base64.h"

#include <cstdint>

namespace platform::base64 {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::string Encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = uint32_t{p[i]} << 16 | uint32_t{p[i + 1]} << 8 | p[i + 2];
    out.push_back(kAlphabet[v >> 18]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
  if (const size_t left = bytes.size() - i; left > 0) {
    const uint32_t v = uint32_t{p[i]} << 16 | (left == 2 ? uint32_t{p[i + 1]} << 8 : 0);
    out.push_back(kAlphabet[v >> 18]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(left == 2 ? kAlphabet[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

void AppendLines(std::string_view bytes, size_t width, std::string* out) {
  const std::string text = Encode(bytes);
  out->reserve(out->size() + text.size() + text.size() / width + 1);
  for (size_t i = 0; i < text.size(); i += width) {
    out->append(text, i, width).push_back('\n');
  }
}

std::optional<size_t> DecodeTo(std::string_view text, Blanks blanks, unsigned char* out) {
  size_t n = 0;
  uint32_t acc = 0;
  int count = 0;    // sextets in the current group
  int padding = 0;  // "=" seen
  for (char c : text) {
    if (blanks == Blanks::kSkip && IsBlank(c)) continue;
    if (c == '=') {
      // Padding completes a group of two or three characters.
      if (count + padding < 2) return std::nullopt;
      if (++padding + count > 4) return std::nullopt;
      continue;
    }
    const int v = Sextet(c);
    if (v < 0 || padding > 0) return std::nullopt;
    acc = acc << 6 | static_cast<uint32_t>(v);
    if (++count == 4) {
      out[n++] = static_cast<unsigned char>(acc >> 16);
      out[n++] = static_cast<unsigned char>(acc >> 8);
      out[n++] = static_cast<unsigned char>(acc);
      acc = 0;
      count = 0;
    }
  }
  if (padding > 0) {
    if (count + padding != 4) return std::nullopt;
    if (count == 2) {
      out[n++] = static_cast<unsigned char>(acc >> 4);
    } else {
      out[n++] = static_cast<unsigned char>(acc >> 10);
      out[n++] = static_cast<unsigned char>(acc >> 2);
    }
  } else if (count != 0) {
    return std::nullopt;
  }
  return n;
}

}  // namespace platform::base64
