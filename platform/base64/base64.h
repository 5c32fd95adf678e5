// Standard base64 (RFC 4648: "A"-"Z", "a"-"z", "0"-"9", "+", "/", with "=" padding), as PEM and
// OpenPGP armour carry it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace platform::base64 {

// The encoding of bytes, padded, in one line.
std::string Encode(std::string_view bytes);

// Appends the encoding of bytes to *out in lines of width characters (the last one may be shorter),
// each followed by a line feed; nothing for no bytes.
void AppendLines(std::string_view bytes, size_t width, std::string* out);

// What decoding makes of blanks: spaces, tabs, carriage returns and line feeds.
enum class Blanks {
  kReject,  // they are invalid characters
  kSkip,    // they are ignored wherever they stand, padding included
};

// The most bytes the decoding of n characters can give.
constexpr size_t MaxDecodedLen(size_t n) { return n / 4 * 3 + 3; }

// Decodes text into out, which has room for MaxDecodedLen(text.size()) bytes, and gives the number
// of bytes. Characters come in groups of four; "=" may only pad the last group, after two or three
// characters. Anything else (another character, misplaced padding, a truncated group) gives none.
std::optional<size_t> DecodeTo(std::string_view text, Blanks blanks, unsigned char* out);

// DecodeTo into a byte container (std::string, a vector of bytes), replacing *out. False, with *out
// unchanged, when the text is not valid.
template <typename Bytes>
bool Decode(std::string_view text, Blanks blanks, Bytes* out) {
  // Sized without a value: a container whose allocator leaves new elements unset then skips
  // filling bytes that are about to be written over.
  Bytes result;
  result.resize(MaxDecodedLen(text.size()));
  const std::optional<size_t> n =
      DecodeTo(text, blanks, reinterpret_cast<unsigned char*>(result.data()));
  if (!n) return false;
  result.resize(*n);
  *out = std::move(result);
  return true;
}

}  // namespace platform::base64
