// OpenPGP packet framing: reading packets with old- and new-format headers (partial body lengths
// included) from bytes in memory, reading the fields inside a packet body, and writing the
// new-format headers and multiprecision integers of the packets this package produces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/openpgp/errors.h"
#include "platform/ossl/ossl.h"
#include "platform/secret/secret.h"

namespace platform::openpgp {

// Packet tags used here.
enum class PacketTag : uint8_t {
  kSignature = 2,
  kSecretKey = 5,
  kPublicKey = 6,
  kSecretSubkey = 7,
  kUserId = 13,
  kPublicSubkey = 14,
  kUserAttribute = 17,
};

// One packet. The body points into the reader's input, or, for a body sent in partial chunks, into
// the packet's own buffer (wiped when dropped: key packets carry secrets). A packet that the
// reader fills again may keep an earlier buffer of its own until it is dropped.
class Packet {
 public:
  Packet() = default;
  Packet(Packet&&) = default;
  Packet& operator=(Packet&&) = default;
  Packet(const Packet&) = delete;
  Packet& operator=(const Packet&) = delete;

  uint8_t tag = 0;
  std::string_view body;

  // Takes the chunks of a partial body; body then points into them.
  void Own(secret::SecretBytes bytes) {
    storage_ = std::move(bytes);
    body = secret::View(storage_);
  }

 private:
  secret::SecretBytes storage_;
};

// Reads packets one after another from bytes that the caller keeps alive.
class PacketReader {
 public:
  explicit PacketReader(std::string_view data) : rest_(data) {}

  // The next packet. ErrEOF when no byte is left; ErrUnexpectedEOF when the data ends inside a
  // header or body; an invalid-data error for a byte that cannot start a packet.
  Error Next(Packet* packet);
  // Puts a packet back: the next call of Next returns it again.
  void Unread(Packet packet) { unread_ = std::move(packet); }

 private:
  // Reads the rest of a body sent in partial chunks, whose first chunk has the given length and
  // starts in.
  Error ReadPartialBody(uint8_t tag, size_t length, std::string_view in, Packet* packet);

  std::string_view rest_;
  std::optional<Packet> unread_;
};

// Reads the fields of a packet body front to back; every read fails with ErrUnexpectedEOF when
// too few bytes are left.
class ByteReader {
 public:
  explicit ByteReader(std::string_view data) : rest_(data) {}

  Error Byte(uint8_t* b);
  Error Uint16(uint16_t* v);
  Error Uint32(uint32_t* v);
  Error Bytes(size_t n, std::string_view* out);
  // A multiprecision integer: a two-byte bit count, then its big-endian bytes. The count as stated
  // goes to stated_bits when given; it need not be the value's bit length.
  Error MPI(std::string_view* out, uint16_t* stated_bits = nullptr);

  std::string_view rest() const { return rest_; }
  size_t size() const { return rest_.size(); }

 private:
  std::string_view rest_;
};

// The number of bits of a big-endian value, leading zeros left out (0 for zero).
using ossl::BitLength;

// Appends a new-format packet header (tag, then the one-, two- or five-octet body length).
void AppendPacketHeader(std::string* out, PacketTag tag, size_t body_length);
// Appends a multiprecision integer for the big-endian value (leading zero bytes dropped).
void AppendMPI(std::string* out, std::string_view value);
void AppendUint16(std::string* out, uint16_t v);
void AppendUint32(std::string* out, uint32_t v);

}  // namespace platform::openpgp
