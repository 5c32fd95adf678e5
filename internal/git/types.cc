/*
 * Decodes hexadecimal text of either case into bytes, two characters at a time, and reports the
 * first bad character it reaches. ObjectID::Bytes decodes its text through the same routine.
 */
#include "internal/git/types.h"

#include <cstdio>

#include "platform/errors/errorf.h"

namespace korrin::git {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Builds the error for the character at the given position. A printable character shows its code
// point and itself, a non-printable one shows only its code point, and a byte that starts no valid
// character is quoted on its own.
platform::errors::Error invalidByte(std::string_view text, size_t at) {
  // The offending character, decoded as UTF-8 where it can be, as U+XXXX 'c'.
  auto [r, width] = platform::fmt::DecodeRune(text.substr(at));
  if (width == 1 && r == 0xFFFD) {
    // Not a character at all: name the byte itself.
    return platform::errors::Errorf("invalid hexadecimal byte %q", text.substr(at, 1));
  }
  std::string shown;
  platform::fmt::AppendRune(shown, r);
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(r));
  if (platform::fmt::IsPrint(r)) {
    return platform::errors::Errorf("invalid hexadecimal character %s '%s'", code, shown);
  }
  return platform::errors::Errorf("invalid hexadecimal character %s", code);
}

}  // namespace

platform::errors::Error DecodeHex(std::string_view text, std::vector<unsigned char>* out) {
  std::vector<unsigned char> bytes;
  bytes.reserve(text.size() / 2);
  size_t i = 0;
  // For example, "7fz" decodes "7f" to 127 and stops with i at 2. The odd-length branch then
  // reports 'z' as invalid rather than reporting the odd length. out changes only when the whole
  // text decodes.
  for (; i + 1 < text.size(); i += 2) {
    int hi = hexValue(text[i]);
    if (hi < 0) return invalidByte(text, i);
    int lo = hexValue(text[i + 1]);
    if (lo < 0) return invalidByte(text, i + 1);
    bytes.push_back(static_cast<unsigned char>(hi << 4 | lo));
  }
  if (text.size() % 2 == 1) {
    if (hexValue(text[i]) < 0) return invalidByte(text, i);
    return platform::errors::New("odd length of hexadecimal text");
  }
  *out = std::move(bytes);
  return platform::errors::Error();
}

platform::errors::Error ObjectID::Bytes(std::vector<unsigned char>* out) const {
  return DecodeHex(text_, out);
}

}  // namespace korrin::git
