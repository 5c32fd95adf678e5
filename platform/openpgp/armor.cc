#include "platform/openpgp/armor.h"

#include <array>

namespace platform::openpgp {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kBegin = "-----BEGIN ";
constexpr std::string_view kEnd = "-----END ";
constexpr std::string_view kDashes = "-----";

std::string Base64(std::string_view data) {
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    const uint32_t v = (static_cast<uint8_t>(data[i]) << 16) |
                       (static_cast<uint8_t>(data[i + 1]) << 8) | static_cast<uint8_t>(data[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) out.push_back(kAlphabet[(v >> shift) & 0x3f]);
  }
  if (const size_t left = data.size() - i; left > 0) {
    uint32_t v = static_cast<uint8_t>(data[i]) << 16;
    if (left == 2) v |= static_cast<uint8_t>(data[i + 1]) << 8;
    out.push_back(kAlphabet[(v >> 18) & 0x3f]);
    out.push_back(kAlphabet[(v >> 12) & 0x3f]);
    out.push_back(left == 2 ? kAlphabet[(v >> 6) & 0x3f] : '=');
    out.push_back('=');
  }
  return out;
}

// Strict standard base64: groups of four, "=" only as padding of the last group.
bool Unbase64(std::string_view in, std::string* out) {
  static constexpr auto kValues = [] {
    std::array<int8_t, 256> t{};
    t.fill(-1);
    for (size_t i = 0; i < kAlphabet.size(); ++i)
      t[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
    return t;
  }();
  if (in.size() % 4 != 0) return false;
  out->clear();
  out->reserve(in.size() / 4 * 3);
  for (size_t i = 0; i < in.size(); i += 4) {
    int pad = 0;
    if (i + 4 == in.size() && in[i + 3] == '=') pad = in[i + 2] == '=' ? 2 : 1;
    uint32_t v = 0;
    for (size_t j = 0; j < 4; ++j) {
      int8_t d = 0;
      if (j < 4 - static_cast<size_t>(pad)) {
        d = kValues[static_cast<uint8_t>(in[i + j])];
        if (d < 0) return false;
      }
      v = (v << 6) | static_cast<uint32_t>(d);
    }
    out->push_back(static_cast<char>(v >> 16));
    if (pad < 2) out->push_back(static_cast<char>(v >> 8));
    if (pad < 1) out->push_back(static_cast<char>(v));
  }
  return true;
}

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t'))
    s.remove_suffix(1);
  return s;
}

// Splits off the next line (without its line feed and trailing blanks).
bool NextLine(std::string_view* text, std::string_view* line) {
  if (text->empty()) return false;
  const size_t nl = text->find('\n');
  *line = TrimRight(text->substr(0, nl));
  text->remove_prefix(nl == std::string_view::npos ? text->size() : nl + 1);
  return true;
}

Error Bad(std::string detail) { return InvalidData("armour: " + std::move(detail)); }

}  // namespace

uint32_t CRC24(std::string_view data) {
  uint32_t crc = 0xb704ce;
  for (char c : data) {
    crc ^= static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16;
    for (int i = 0; i < 8; ++i) {
      crc <<= 1;
      if (crc & 0x1000000) crc ^= 0x1864cfb;
    }
  }
  return crc & 0xffffff;
}

std::string Armor(std::string_view type, std::string_view data) {
  const std::string body = Base64(data);
  std::string out;
  out.reserve(body.size() + body.size() / 64 + 2 * type.size() + 48);
  out.append(kBegin).append(type).append(kDashes).append("\n\n");
  for (size_t i = 0; i < body.size(); i += 64) {
    out.append(body, i, 64).push_back('\n');
  }
  const uint32_t crc = CRC24(data);
  const char crc_bytes[3] = {static_cast<char>(crc >> 16), static_cast<char>(crc >> 8),
                             static_cast<char>(crc)};
  out.append("=").append(Base64(std::string_view(crc_bytes, 3))).push_back('\n');
  out.append(kEnd).append(type).append(kDashes);
  return out;
}

Error Dearmor(std::string_view text, ArmorBlock* block) {
  ArmorBlock b;
  std::string_view line;
  for (;;) {
    if (!NextLine(&text, &line)) return Bad("no BEGIN line found");
    if (line.starts_with(kBegin) && line.ends_with(kDashes) &&
        line.size() >= kBegin.size() + kDashes.size()) {
      b.type.assign(line.substr(kBegin.size(), line.size() - kBegin.size() - kDashes.size()));
      break;
    }
  }
  for (;;) {
    if (!NextLine(&text, &line)) return Bad("data ends in the header");
    if (line.empty()) break;
    const size_t colon = line.find(": ");
    if (colon == std::string_view::npos) return Bad("invalid header line");
    b.headers.emplace_back(line.substr(0, colon), line.substr(colon + 2));
  }
  std::string body;
  std::string_view checksum;
  bool have_checksum = false;
  for (;;) {
    if (!NextLine(&text, &line)) return Bad("no END line found");
    if (line.starts_with(kEnd)) break;
    if (line.starts_with("=")) {
      checksum = line.substr(1);
      have_checksum = true;
      if (!NextLine(&text, &line)) return Bad("no END line found");
      break;
    }
    body.append(line);
  }
  if (line != std::string(kEnd) + b.type + std::string(kDashes)) return Bad("no END line found");
  if (!Unbase64(body, &b.data)) return Bad("invalid base64 data");
  if (have_checksum) {
    std::string crc;
    if (!Unbase64(checksum, &crc) || crc.size() != 3) return Bad("invalid checksum line");
    const uint32_t want = (static_cast<uint8_t>(crc[0]) << 16) |
                          (static_cast<uint8_t>(crc[1]) << 8) | static_cast<uint8_t>(crc[2]);
    if (CRC24(b.data) != want) return Bad("checksum mismatch");
  }
  *block = std::move(b);
  return nullptr;
}

}  // namespace platform::openpgp
