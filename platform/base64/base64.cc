#include "platform/base64/base64.h"

#include <algorithm>
#include <cstdint>

namespace platform::base64 {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// What each character is to the decoder: its sextet (0 to 63), or one of these. All of them have
// the top bit set.
constexpr uint8_t kInvalid = 0xff;
constexpr uint8_t kBlank = 0xfe;  // space, tab, carriage return, line feed
constexpr uint8_t kPad = 0xfd;    // "="

// For each character, its value, and its sextet already in place for each of the four positions
// of a group. A character that is not a sextet sets bit 31 in all four, so that a group of four
// sextets shows by the OR of its four entries leaving that bit clear.
struct Tables {
  uint8_t value[256];
  uint32_t at[4][256];
};

constexpr Tables MakeTables() {
  Tables t{};
  for (int c = 0; c < 256; ++c) {
    t.value[c] = kInvalid;
    for (auto& at : t.at) at[c] = 0x80000000;
  }
  for (size_t i = 0; i < kAlphabet.size(); ++i) {
    const auto c = static_cast<unsigned char>(kAlphabet[i]);
    t.value[c] = static_cast<uint8_t>(i);
    for (int k = 0; k < 4; ++k) t.at[k][c] = static_cast<uint32_t>(i) << (18 - 6 * k);
  }
  for (unsigned char c : {' ', '\t', '\r', '\n'}) t.value[c] = kBlank;
  t.value[static_cast<unsigned char>('=')] = kPad;
  return t;
}

constexpr Tables kTables = MakeTables();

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
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const size_t len = text.size();
  size_t i = 0;
  size_t n = 0;
  uint32_t acc = 0;
  int count = 0;    // sextets in the current group
  int padding = 0;  // "=" seen
  // Each round starts where a group does.
  while (i < len) {
    // Whole groups of four sextets, as nearly all of a body is.
    while (len - i >= 4) {
      const uint32_t v = kTables.at[0][in[i]] | kTables.at[1][in[i + 1]] |
                         kTables.at[2][in[i + 2]] | kTables.at[3][in[i + 3]];
      if (v & 0x80000000) break;
      out[n] = static_cast<unsigned char>(v >> 16);
      out[n + 1] = static_cast<unsigned char>(v >> 8);
      out[n + 2] = static_cast<unsigned char>(v);
      n += 3;
      i += 4;
    }
    if (i == len) break;
    // Anything else one character at a time: at least the four that stopped the loop above, then
    // up to the end of a group (or of the text, once padding has begun).
    const size_t stop = i + std::min<size_t>(4, len - i);
    do {
      const uint8_t v = kTables.value[in[i++]];
      if (v < 64) {
        if (padding > 0) return std::nullopt;
        acc = acc << 6 | v;
        if (++count == 4) {
          out[n++] = static_cast<unsigned char>(acc >> 16);
          out[n++] = static_cast<unsigned char>(acc >> 8);
          out[n++] = static_cast<unsigned char>(acc);
          acc = 0;
          count = 0;
        }
      } else if (v == kPad) {
        // Padding completes a group of two or three characters.
        if (count + padding < 2) return std::nullopt;
        if (++padding + count > 4) return std::nullopt;
      } else if (v == kBlank && blanks == Blanks::kSkip) {
        while (i < len && kTables.value[in[i]] == kBlank) ++i;
      } else {
        return std::nullopt;
      }
    } while (i < len && (i < stop || count != 0));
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
