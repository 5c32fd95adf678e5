// The cryptography under the packets, all through libcrypto: message digests, and keys that sign
// and verify precomputed digests in the forms OpenPGP stores (RSA PKCS #1 v1.5; DSA and ECDSA as
// the pair r, s; EdDSA over Ed25519 as the pair R, S of the signature).
#pragma once

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/openpgp/errors.h"
#include "platform/secret/secret.h"

namespace platform::openpgp {

// Secret key values are kept in wiped buffers.
using secret::SecretBytes;
using secret::ToSecret;
using secret::View;

// Hash algorithm identifiers.
enum class HashAlgorithm : uint8_t {
  kMD5 = 1,
  kSHA1 = 2,
  kRIPEMD160 = 3,
  kSHA256 = 8,
  kSHA384 = 9,
  kSHA512 = 10,
  kSHA224 = 11,
};

// Public-key algorithm identifiers.
enum class PublicKeyAlgorithm : uint8_t {
  kRSA = 1,
  kRSAEncryptOnly = 2,
  kRSASignOnly = 3,
  kElGamal = 16,
  kDSA = 17,
  kECDH = 18,
  kECDSA = 19,
  kEdDSA = 22,
};

// True for the algorithms that can make signatures: RSA, RSA sign-only, DSA, ECDSA and EdDSA.
bool CanSign(PublicKeyAlgorithm algorithm);

// The elliptic curves this package knows by their object identifiers.
enum class Curve { kNone, kUnknown, kP256, kP384, kP521, kEd25519, kCurve25519 };
Curve CurveFromOID(std::string_view oid);

// A running digest.
class Hasher {
 public:
  Hasher();
  ~Hasher();
  Hasher(const Hasher&) = delete;
  Hasher& operator=(const Hasher&) = delete;

  // Starts a digest; an unsupported-feature error for an unknown or refused algorithm (MD5).
  Error Init(HashAlgorithm algorithm);
  void Write(std::string_view data);
  // The digest; the hasher must be initialised again before further use.
  std::string Sum();

 private:
  EVP_MD_CTX* ctx_;
};

std::string SHA1(std::string_view data);

using EvpKey = std::shared_ptr<EVP_PKEY>;
EvpKey WrapEvp(EVP_PKEY* key);

// The public values of a key as they stand in its packet: RSA n, e; DSA p, q, g, y; ECDSA the
// uncompressed point; EdDSA the point with its 0x40 prefix. Views into bytes that the caller keeps.
struct PublicValues {
  PublicKeyAlgorithm algorithm = PublicKeyAlgorithm::kRSA;
  Curve curve = Curve::kNone;
  std::array<std::string_view, 4> mpis{};
  size_t count = 0;
};

// The same, holding the values.
struct PublicParams {
  PublicKeyAlgorithm algorithm;
  Curve curve = Curve::kNone;
  std::vector<std::string> mpis;

  PublicValues Values() const;
};

// Checks the public values of a key that signs here on their sizes and forms alone, without any
// arithmetic; keys of other algorithms and curves are not looked at. Values beyond what real keys
// use are unsupported: "RSA modulus of 16400 bits" (above 16384 bits), "RSA public exponent of 65
// bits exceeds the limit of 64 bits", the same for the "DSA prime p" (3072 bits), and weak RSA keys
// (ossl::WeakRSA's reasons). Invalid data: "DSA generator g longer than p", "DSA public value y
// longer than p", "ECDSA public key is the point at infinity", "ECDSA public key is not an
// uncompressed point of P-256", "invalid EdDSA public key". When quiet, every unsupported-feature
// error is ErrPassedOver(), and no text is made.
Error CheckPublicValues(const PublicValues& values, bool quiet);

// A libcrypto key for verification; none (and no error) for an algorithm or curve that cannot sign
// here. The values are checked as CheckPublicValues does, then with arithmetic: "DSA generator g
// does not have order q" (verifiers then refuse some of the signatures made with it), "ECDSA public
// key is not a point of P-256".
Error NewPublicEvp(const PublicParams& params, EvpKey* key);
// A libcrypto key for signing from the public values and the secret ones (RSA d, p, q, u; DSA x;
// ECDSA the scalar; EdDSA the seed).
Error NewPrivateEvp(const PublicParams& params, const std::vector<SecretBytes>& secret,
                    EvpKey* key);

// Checks the secret values of a key that signs here on their sizes alone: each no longer than the
// number it belongs to ("RSA secret value longer than the modulus", "DSA secret value longer than
// q", "ECDSA secret value longer than the curve order", "EdDSA secret value longer than 256 bits"),
// all invalid-data errors. Keys of other algorithms and curves are not looked at.
Error CheckSecretValues(const PublicValues& values, std::span<const std::string_view> secret);
// Checks, with arithmetic, that the secret of an ECDSA or EdDSA key gives its public key (an ECDSA
// scalar must also lie in [1, order)): "private key does not match public key", invalid data.
// public_key is the key NewPublicEvp made of the public values. Other keys are not looked at.
Error CheckKeyPair(const PublicParams& params, const std::vector<SecretBytes>& secret,
                   EVP_PKEY* public_key);

// Whether check() holds, asking it only when no check of the same values held lately. A signing
// key file is read again for every commit it signs: the self-signatures that reading verifies and
// the checks of the keys are worked out on the first read and found in a small memory on the
// others (ossl::KnownOutcomes). values must be everything the outcome depends on, the first one
// naming the kind of check; only outcomes that held are kept, so a failure is always worked out
// afresh. Reading bounds the number of checks it asks for, whatever the memory holds.
bool Holds(std::span<const std::string_view> values, const std::function<bool()>& check);

// A rough measure of the work of one signature verification with the key, in products of two
// 64-bit words: an RSA or DSA exponentiation takes about two products of numbers of the modulus'
// size per exponent bit; a curve's work is a constant measured against those. For bounding the
// verifications a key file may ask for.
uint64_t VerificationWork(const PublicParams& params);

// Whether two Ed25519 keys have the same public key.
bool SamePublicKey(EVP_PKEY* a, EVP_PKEY* b);

// Signs a digest; values are the signature's MPIs, big-endian, in packet order.
Error SignDigest(const PublicParams& params, EVP_PKEY* key, HashAlgorithm hash,
                 std::string_view digest, std::vector<std::string>* values);
// Verifies the MPIs of a signature over a digest; an invalid-signature error when they do not
// match.
Error VerifyDigest(const PublicParams& params, EVP_PKEY* key, HashAlgorithm hash,
                   std::string_view digest, const std::vector<std::string>& values);

}  // namespace platform::openpgp
