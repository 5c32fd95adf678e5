// Version-4 key packets: the public part (algorithm, creation time, public values, fingerprint and
// key ID) and the secret part of a secret-key packet (plain, protected by a pass phrase, or a stub
// that holds no secret at all).
//
// Reading a key packet checks its values without arithmetic: their exact bit counts, their sizes
// and forms. The checks that need arithmetic (that a DSA generator has order q, that an ECDSA point
// lies on its curve, that a secret gives its public key) are left to the keys whose answer is used:
// PublicKey::Load and CheckKeyPair.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/openpgp/crypto.h"
#include "platform/openpgp/errors.h"

namespace platform::openpgp {

// The public part of a key packet as read, pointing into the packet's body.
struct PublicPart {
  uint32_t creation_time = 0;
  PublicValues values;
  // The public part as fingerprints and key signatures hash it.
  std::string_view body;
  // The bytes after it: the secret part of a secret-key packet.
  std::string_view rest;
};

// Reads the public part at the start of a key packet's body. Versions other than 4 and unknown
// algorithms are unsupported-feature errors; a value whose stated bit count is not its bit length
// ("MPI of 515 bits stated as 520 bits") is invalid data; the values are checked as
// CheckPublicValues does. When quiet, every unsupported-feature error is ErrPassedOver().
Error ReadPublicPart(std::string_view body, bool quiet, PublicPart* part);

// The secret part of a secret-key packet as read, pointing into the packet's body.
struct SecretPart {
  enum class State {
    kPlain,      // secret values present, unprotected
    kEncrypted,  // protected by a pass phrase
    kStub,       // no secret here (the key lives elsewhere, or is withheld)
  };
  State state = State::kPlain;
  // The secret values of a plain part (RSA d, p, q, u; DSA, ElGamal, ECDSA, ECDH, EdDSA one value).
  std::array<std::string_view, 4> values{};
  size_t count = 0;
};

// Reads the secret part that follows the public one. A plain part's checksum is checked, and its
// values as CheckSecretValues does. The stated bit counts of secret values are taken as they are:
// they enter no fingerprint. When quiet, every unsupported-feature error is ErrPassedOver().
Error ReadSecretPart(const PublicValues& pub, std::string_view data, bool quiet, SecretPart* part);

class PublicKey {
 public:
  PublicKey() = default;
  // Holds a copy of the part, and its fingerprint.
  explicit PublicKey(const PublicPart& part);

  // ReadPublicPart, not quiet, into a key; rest receives the bytes after the public part.
  static Error Parse(std::string_view body, PublicKey* key, std::string_view* rest);

  uint8_t version() const { return 4; }
  uint32_t creation_time() const { return creation_time_; }
  PublicKeyAlgorithm algorithm() const { return params_.algorithm; }
  Curve curve() const { return params_.curve; }
  bool CanSign() const { return openpgp::CanSign(params_.algorithm); }
  const PublicParams& params() const { return params_; }
  // The public part as it is hashed for fingerprints and key signatures.
  const std::string& body() const { return body_; }
  // SHA-1 over 0x99, the two-byte length and the body.
  const std::string& fingerprint() const { return fingerprint_; }
  // The last eight bytes of the fingerprint.
  uint64_t key_id() const { return key_id_; }

  // Checks the values with arithmetic and makes the libcrypto key for verification
  // (NewPublicEvp), which the key then keeps.
  Error Load();
  // The libcrypto key for verification: the one Load kept, else one made now as Load would make
  // it; none for algorithms and curves that do not sign here.
  Error Evp(EvpKey* key) const;

  // Feeds 0x99, the two-byte length and the body to a digest, as key signatures hash a key.
  void Hash(Hasher* h) const;

 private:
  uint32_t creation_time_ = 0;
  PublicParams params_{PublicKeyAlgorithm::kRSA, Curve::kNone, {}};
  std::string body_;
  std::string fingerprint_;
  uint64_t key_id_ = 0;
  EvpKey evp_;
};

// Feeds a key's public part to a digest as key signatures hash it: 0x99, the two-byte length and
// the part.
void HashKey(Hasher* h, std::string_view public_part);

// The secret part of a secret-key packet.
class PrivateKey {
 public:
  using State = SecretPart::State;

  PrivateKey() = default;
  // Holds a copy of the part's values.
  explicit PrivateKey(const SecretPart& part);

  // ReadSecretPart, not quiet, into a key.
  static Error Parse(const PublicKey& pub, std::string_view data, PrivateKey* key);

  State state() const { return state_; }
  // The secret values of a plain part (RSA d, p, q, u; DSA, ElGamal, ECDSA, ECDH, EdDSA one value).
  const std::vector<SecretBytes>& values() const { return values_; }

 private:
  State state_ = State::kPlain;
  std::vector<SecretBytes> values_;
};

// A key packet: public part, and the secret part when it is a secret-key packet.
struct Key {
  PublicKey public_key;
  std::optional<PrivateKey> private_key;
};

// Reads a public-key, secret-key, public-subkey or secret-subkey packet body, with the checks of
// ReadPublicPart and ReadSecretPart (not quiet); the libcrypto key is not made.
Error ParseKey(std::string_view body, bool secret, Key* key);

}  // namespace platform::openpgp
