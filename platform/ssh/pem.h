// PEM armour (RFC 7468, with the RFC 1421 header lines that older private-key files carry) and the
// standard base64 alphabet (RFC 4648) beneath it.
#pragma once

#include <string>
#include <string_view>

#include "platform/base64/base64.h"
#include "platform/secret/secret.h"

namespace platform::ssh {

// Key material read from files travels in wiped buffers.
using secret::SecretBytes;
using secret::View;

struct PemBlock {
  std::string type;  // "OPENSSH PRIVATE KEY", "SSH SIGNATURE", ...
  // Whether the header lines (RFC 1421's "Name: value", before the body) have a Proc-Type whose
  // value says ENCRYPTED, as in "Proc-Type: 4,ENCRYPTED". The headers themselves are not kept.
  bool proc_type_encrypted = false;
  SecretBytes bytes;  // the decoded body
};

// Finds the first well-formed block in data. Text before its begin line is skipped, and so are
// blocks that are not well formed (no matching end line, a body that is not base64). On success,
// *rest is the data after the end line and that line's own line end. False when there is no block.
bool PemDecode(std::string_view data, PemBlock* block, std::string_view* rest);

// "-----BEGIN <type>-----", the base64 of bytes in lines of 64 characters, "-----END <type>-----";
// every line ends with a line feed.
std::string PemEncode(std::string_view type, std::string_view bytes);

// Standard base64 with "=" padding, in one line.
inline std::string Base64Encode(std::string_view bytes) { return base64::Encode(bytes); }

// Decodes standard base64 with its "=" padding; blanks, tabs and line ends between characters are
// ignored. False on any other character, on misplaced padding or a truncated final group.
inline bool Base64Decode(std::string_view text, SecretBytes* out) {
  return base64::Decode(text, base64::Blanks::kSkip, out);
}

}  // namespace platform::ssh
