// ASCII armour: base64 between "-----BEGIN <type>-----" and "-----END <type>-----" lines, with a
// CRC-24 checksum line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/openpgp/errors.h"

namespace platform::openpgp {

// The CRC-24 of the data (initial value 0xB704CE, generator 0x1864CFB).
uint32_t CRC24(std::string_view data);

// Armours data: the BEGIN line, an empty line (no header lines), the base64 of the data in lines of
// 64 characters, "=" and the base64 of the CRC-24, and the END line. Lines end with a line feed,
// except the END line: the text ends with its last dash.
std::string Armor(std::string_view type, std::string_view data);

struct ArmorBlock {
  std::string type;  // "PGP SIGNATURE"
  std::vector<std::pair<std::string, std::string>> headers;
  std::string data;
};

// Decodes the first armoured block in text. Text before the BEGIN line and after the END line is
// ignored; line ends may carry carriage returns and trailing blanks; the checksum line is optional,
// but checked when present.
Error Dearmor(std::string_view text, ArmorBlock* block);

}  // namespace platform::openpgp
