// Version-4 signature packets: reading (with the subpackets that key selection and verification
// need), writing, and the digest that a signature covers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/openpgp/crypto.h"
#include "platform/openpgp/errors.h"
#include "platform/openpgp/key.h"

namespace platform::openpgp {

// Signature types.
enum class SignatureType : uint8_t {
  kBinary = 0x00,
  kText = 0x01,
  kGenericCert = 0x10,
  kPersonaCert = 0x11,
  kCasualCert = 0x12,
  kPositiveCert = 0x13,
  kSubkeyBinding = 0x18,
  kPrimaryKeyBinding = 0x19,
  kDirectKey = 0x1f,
  kKeyRevocation = 0x20,
  kSubkeyRevocation = 0x28,
  kCertRevocation = 0x30,
};

// Subpacket types.
enum class SubpacketType : uint8_t {
  kCreationTime = 2,
  kSignatureExpirationTime = 3,
  kKeyExpirationTime = 9,
  kIssuer = 16,
  kNotationData = 20,
  kPrimaryUserId = 25,
  kKeyFlags = 27,
  kIssuerFingerprint = 33,
};

// Key flags (first byte of the key-flags subpacket).
inline constexpr uint8_t kKeyFlagCertify = 0x01;
inline constexpr uint8_t kKeyFlagSign = 0x02;

struct Signature {
  uint8_t version = 4;
  SignatureType type = SignatureType::kBinary;
  PublicKeyAlgorithm algorithm = PublicKeyAlgorithm::kRSA;
  HashAlgorithm hash = HashAlgorithm::kSHA256;
  // The hashed subpacket area exactly as stored; it is part of what the signature covers.
  std::string hashed_subpackets;
  std::string unhashed_subpackets;
  // The first two bytes of the digest.
  std::string hash_tag;
  // The signature values as big-endian numbers, in packet order.
  std::vector<std::string> values;

  // What the subpackets say. Times, lifetimes, flags and primary marks count only from the hashed
  // area; the issuer may stand in either.
  uint32_t creation_time = 0;
  std::optional<uint32_t> lifetime;      // seconds after creation; 0: no expiry
  std::optional<uint32_t> key_lifetime;  // seconds after the key's creation; 0: no expiry
  std::optional<uint64_t> issuer_key_id;
  std::optional<std::string> issuer_fingerprint;  // without the version byte
  bool primary_user_id = false;
  std::optional<uint8_t> key_flags;
  std::vector<std::string> critical_notations;  // names of notations marked critical

  bool IsCertification() const {
    return type >= SignatureType::kGenericCert && type <= SignatureType::kPositiveCert;
  }
  bool FlagSign() const { return key_flags && (*key_flags & kKeyFlagSign); }
  // Whether the signature has passed its expiration time at now.
  bool Expired(int64_t now) const;
  // Whether a key created at key_creation, valid as this self-signature says, is expired at now
  // (or not yet valid).
  bool KeyExpired(uint32_t key_creation, int64_t now) const;
  // Whether the issuer named by the signature is this key.
  bool IssuedBy(const PublicKey& key) const;

  // Feeds the signature's trailer to a digest: the fields up to the hashed area, then 0x04, 0xFF
  // and the four-byte length of those fields.
  void HashTrailer(Hasher* h) const;
  // The whole packet: a new-format header and the body.
  std::string Serialize() const;
};

// Reads a signature packet body. Versions other than 4, signatures by unknown algorithms and
// unknown critical subpackets in the hashed area are unsupported-feature errors.
Error ParseSignature(std::string_view body, Signature* sig);
// The same into *sig, whose buffers are used again (after an error *sig holds whatever was read);
// when quiet, every unsupported-feature error is ErrPassedOver(). For reading many signatures
// without a cost per signature beyond its bytes.
Error ReadSignature(std::string_view body, bool quiet, Signature* sig);

// Feeds a user ID to a digest as signatures over it hash it: 0xB4, its four-byte length, then the
// user ID.
void HashUserId(Hasher* h, std::string_view user_id);

// Verifies a signature whose data has been fed to h (started with sig.hash) with the signer's
// public key: the trailer is added, the hash tag compared and the values checked.
Error VerifyHashed(const PublicKey& signer, const Signature& sig, Hasher* h);

// Self-signatures: over the primary key and a user ID, over the primary key and a subkey, and over
// the primary key alone (direct-key and key-revocation signatures).
Error VerifyUserIdSignature(const PublicKey& primary, std::string_view user_id,
                            const Signature& sig);
// subkey is the subkey's public part (PublicPart::body).
Error VerifySubkeySignature(const PublicKey& primary, std::string_view subkey,
                            const Signature& sig);
Error VerifyKeySignature(const PublicKey& primary, const Signature& sig);

}  // namespace platform::openpgp
