// A reader of strict DER (X.690 section 10), the encoding that private-key files in PKCS #1, SEC 1,
// PKCS #8 and OpenSSL's DSA form are written in: identifier octets of one byte, definite lengths
// in as few octets as they need, integers without needless leading octets. libcrypto's decoder
// also takes BER's other forms (indefinite and padded lengths, constructed strings, padded
// integers); this reader refuses them, so that what it accepts, libcrypto reads the same way.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform::ssh::der {

// Identifier octets.
inline constexpr uint8_t kInteger = 0x02;
inline constexpr uint8_t kBitString = 0x03;
inline constexpr uint8_t kOctetString = 0x04;
inline constexpr uint8_t kNull = 0x05;
inline constexpr uint8_t kObjectIdentifier = 0x06;
inline constexpr uint8_t kSequence = 0x30;
// [n], context-specific and constructed.
constexpr uint8_t Context(int n) { return static_cast<uint8_t>(0xa0 | n); }

// Reads elements one after the other without copying. A failed read leaves the position where it
// was and returns false.
class Reader {
 public:
  explicit Reader(std::string_view data) : rest_(data) {}

  bool Empty() const { return rest_.empty(); }
  std::string_view Rest() const { return rest_; }
  // Whether the next element's identifier octet is tag.
  bool Peek(uint8_t tag) const;
  // The contents of the next element, which must have the identifier octet tag and a length in
  // strict DER that the data holds.
  bool Element(uint8_t tag, std::string_view* contents);
  // A non-negative INTEGER in its minimal encoding; gives its magnitude without the leading zero
  // octet (empty for zero). Negative values are refused: no key holds one.
  bool Integer(std::string_view* magnitude);
  // An INTEGER whose value is v.
  bool IntegerIs(uint8_t v);
  // A NULL.
  bool Null();
  // A BIT STRING with no unused bits; gives its octets after the unused-bits octet.
  bool BitString(std::string_view* bits);

 private:
  std::string_view rest_;
};

}  // namespace platform::ssh::der
