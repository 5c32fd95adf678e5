/*
 * Writes and reads OpenPGP ASCII armour. Armor builds the BEGIN line, an empty line, the base64
 * body in 64-character lines, the checksum line and the END line. Dearmor walks the text with
 * NextLine in three phases: skip to a BEGIN line, collect headers up to the empty line, then
 * gather body lines until a checksum line or an END line. Only afterwards are the END type, the
 * base64 and the CRC-24 checked, so the block is written out only when everything succeeds. Every
 * failure comes from Bad, prefixed "armour: ".
 */
#include "platform/openpgp/armor.h"

#include "platform/base64/base64.h"

namespace platform::openpgp {
namespace {

constexpr std::string_view kBegin = "-----BEGIN ";
constexpr std::string_view kEnd = "-----END ";
constexpr std::string_view kDashes = "-----";

// Carriage returns, spaces and tabs are stripped, so CRLF text and trailing blanks compare equal
// to plain lines.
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
  // Without a line feed this is the last line, so all of the text is consumed.
  text->remove_prefix(nl == std::string_view::npos ? text->size() : nl + 1);
  return true;
}

Error Bad(std::string detail) { return InvalidData("armour: " + std::move(detail)); }

}  // namespace

uint32_t CRC24(std::string_view data) {
  // Bitwise CRC-24: each byte is XORed into the top 8 of the 24 bits, then shifted out bit by bit;
  // when bit 24 is set, the generator, which includes that bit, clears it and folds in the rest.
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
  std::string out;
  out.append(kBegin).append(type).append(kDashes).append("\n\n");
  base64::AppendLines(data, 64, &out);
  const uint32_t crc = CRC24(data);
  // The 24-bit CRC goes out big-endian as three bytes, which base64 turns into exactly four
  // characters.
  const char crc_bytes[3] = {static_cast<char>(crc >> 16), static_cast<char>(crc >> 8),
                             static_cast<char>(crc)};
  out.append("=").append(base64::Encode(std::string_view(crc_bytes, 3))).push_back('\n');
  out.append(kEnd).append(type).append(kDashes);
  return out;
}

Error Dearmor(std::string_view text, ArmorBlock* block) {
  ArmorBlock b;
  std::string_view line;
  for (;;) {
    if (!NextLine(&text, &line)) return Bad("no BEGIN line found");
    // The length test keeps the substr arithmetic from underflowing when the prefix and suffix
    // would overlap.
    if (line.starts_with(kBegin) && line.ends_with(kDashes) &&
        line.size() >= kBegin.size() + kDashes.size()) {
      b.type.assign(line.substr(kBegin.size(), line.size() - kBegin.size() - kDashes.size()));
      break;
    }
  }
  for (;;) {
    if (!NextLine(&text, &line)) return Bad("data ends in the header");
    // The empty line ends the headers; Armor always writes it, even with no headers.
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
    // A line starting with "=" is the checksum, and the line right after it must be the END line.
    if (line.starts_with("=")) {
      checksum = line.substr(1);
      have_checksum = true;
      if (!NextLine(&text, &line)) return Bad("no END line found");
      break;
    }
    // Body lines are joined without line feeds; trailing blanks were trimmed already, so the
    // strict decode only sees interior blanks.
    body.append(line);
  }
  // Both loop exits land here: the END line must name the same type as BEGIN, so "END PGP MESSAGE"
  // after "BEGIN PGP SIGNATURE" fails.
  if (line != std::string(kEnd) + b.type + std::string(kDashes)) return Bad("no END line found");
  if (!base64::Decode(body, base64::Blanks::kReject, &b.data)) return Bad("invalid base64 data");
  if (have_checksum) {
    std::string crc;
    if (!base64::Decode(checksum, base64::Blanks::kReject, &crc) || crc.size() != 3)
      return Bad("invalid checksum line");
    // Four checksum characters decode to three bytes, reassembled big-endian for the comparison.
    const uint32_t want = (static_cast<uint8_t>(crc[0]) << 16) |
                          (static_cast<uint8_t>(crc[1]) << 8) | static_cast<uint8_t>(crc[2]);
    if (CRC24(b.data) != want) return Bad("checksum mismatch");
  }
  *block = std::move(b);
  return nullptr;
}

}  // namespace platform::openpgp
