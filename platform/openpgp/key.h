// Version-4 key packets: the public part (algorithm, creation time, public values, fingerprint and
// key ID) and the secret part of a secret-key packet (plain, protected by a pass phrase, or a stub
// that holds no secret at all).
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

class PublicKey {
 public:
  // Reads the public part at the start of a key packet's body. rest receives the bytes after it
  // (the secret part of a secret-key packet). Versions other than 4 and unknown algorithms are
  // unsupported-feature errors; a value whose stated bit count is not its bit length ("MPI of 515
  // bits stated as 520 bits") is invalid data. The values are checked as NewPublicEvp does.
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
  // The libcrypto key for verification; none for algorithms and curves that do not sign here.
  EVP_PKEY* evp() const { return evp_.get(); }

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

// The secret part of a secret-key packet.
class PrivateKey {
 public:
  enum class State {
    kPlain,      // secret values present, unprotected
    kEncrypted,  // protected by a pass phrase
    kStub,       // no secret here (the key lives elsewhere, or is withheld)
  };

  // Reads the secret part that follows the public one. A plain part's checksum is checked, and its
  // values as CheckPrivateKey does. The stated bit counts of secret values are taken as they are:
  // they enter no fingerprint.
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

// Reads a public-key, secret-key, public-subkey or secret-subkey packet body.
Error ParseKey(std::string_view body, bool secret, Key* key);

}  // namespace platform::openpgp
