// SSH keys held in libcrypto: public keys with their wire encoding (RFC 4253 section 6.6, RFC 5656,
// RFC 8709) and verification, signers with the signature algorithms of RFC 4253, RFC 8332,
// RFC 5656 and RFC 8709.
#pragma once

#include <openssl/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/errors/error.h"

namespace platform::ssh {

using errors::Error;

// Key types: the name at the head of a public key.
inline constexpr std::string_view kKeyRSA = "ssh-rsa";
inline constexpr std::string_view kKeyDSA = "ssh-dss";
inline constexpr std::string_view kKeyEd25519 = "ssh-ed25519";
inline constexpr std::string_view kKeyECDSA256 = "ecdsa-sha2-nistp256";
inline constexpr std::string_view kKeyECDSA384 = "ecdsa-sha2-nistp384";
inline constexpr std::string_view kKeyECDSA521 = "ecdsa-sha2-nistp521";

// Signature algorithms that differ from the key type they are made with (RFC 8332).
inline constexpr std::string_view kSigRSASHA256 = "rsa-sha2-256";
inline constexpr std::string_view kSigRSASHA512 = "rsa-sha2-512";

// The largest RSA keys accepted. Real keys stay far below them, and every private-key operation
// costs more with the size of both: 10 s per signature at 32768 bits, seconds more for an exponent
// thousands of bits long.
inline constexpr int kMaxRSAModulusBits = 16384;
inline constexpr int kMaxRSAExponentBits = 64;

// Refuses an RSA modulus n or public exponent e beyond those sizes, before any arithmetic with
// them: "ssh: RSA modulus of 16400 bits exceeds the limit of 16384 bits", and the same for the "RSA
// public exponent".
Error CheckRSASize(const BIGNUM* n, const BIGNUM* e);

// The largest DSA prime p accepted, as for OpenPGP keys. Key files give p, and the private value
// beside it, to libcrypto's arithmetic before anything else would look at them.
inline constexpr int kMaxDSAPrimeBits = 3072;

// ossl::BitLength as a signed number, to compare with the sizes below, where -1 stands for none.
int64_t BitLength(std::string_view magnitude);

// The sizes in bits of the values of an RSA private key, as a key file holds them; dp and dq are -1
// where the file leaves them out, as OpenSSH's format does.
struct RSASizes {
  int64_t n = 0, e = 0, d = 0, p = 0, q = 0, qinv = 0, dp = -1, dq = -1;
};
// Refuses, on their sizes alone and so before any arithmetic with them, values too large for their
// role: n and e beyond the limits of CheckRSASize (with its texts), d, p or q longer than n ("ssh:
// RSA private exponent of 4000 bits exceeds the modulus of 3072 bits", "ssh: RSA factor p of ..."),
// the coefficient qinv or dp longer than p ("ssh: RSA coefficient of ... exceeds the factor p of
// ...", "ssh: RSA exponent dp of ..."), dq longer than q.
Error CheckRSASizes(const RSASizes& s);

// The sizes in bits of the values of a DSA key; y is -1 where the file leaves it out (PKCS #8).
struct DSASizes {
  int64_t p = 0, q = 0, g = 0, y = -1, x = 0;
};
// Refuses, before any arithmetic, p beyond kMaxDSAPrimeBits ("ssh: DSA prime p of 4096 bits exceeds
// the limit of 3072 bits"), q, g or y longer than p ("ssh: DSA generator g of ... exceeds the prime
// p of ..."), x longer than q ("ssh: DSA private value x of ... exceeds the subgroup order q of
// ...").
Error CheckDSASizes(const DSASizes& s);

// Refuses an ECDSA private scalar longer than the order of its curve, before any arithmetic with
// it: "ssh: ECDSA private scalar of 300 bits exceeds the curve order of 256 bits".
Error CheckECScalarSize(int64_t bits, int order_bits);

// The signature algorithm to sign with for a key type: the key type itself, except that an RSA key
// signs with "rsa-sha2-512".
std::string_view SignatureAlgorithmFor(std::string_view key_type);

// An SSH signature (RFC 4253 section 6.6): the algorithm name and the algorithm's signature value.
struct Signature {
  std::string format;
  std::string blob;
};

std::string MarshalSignature(const Signature& sig);
// Decodes string format, string blob, and nothing after them.
Error ParseSignature(std::string_view bytes, Signature* sig);

class PublicKey {
 public:
  std::string_view Type() const { return type_; }
  // The wire encoding: string type, then the type's public values.
  const std::string& Marshal() const { return blob_; }
  // None when sig is a valid signature of data by this key, in an algorithm of this key type.
  // SHA-1 RSA signatures ("ssh-rsa") are refused.
  Error Verify(std::string_view data, const Signature& sig) const;

 private:
  friend class Signer;
  std::shared_ptr<EVP_PKEY> pkey_;
  std::string_view type_;
  std::string blob_;
};

// A private key with its public key.
class Signer {
 public:
  // Takes pkey (a key pair) over. Accepts RSA with two factors within CheckRSASize and
  // CheckRSASizes whose public key ossl::WeakRSA does not refuse ("ssh: " and its reason), DSA
  // within CheckDSASizes with a 160-bit subgroup and a generator of that order, Ed25519 and ECDSA
  // on P-256, P-384 and P-521, and checks that the public and private halves belong together.
  // Whether RSA factors are prime is not tested: a key whose factors are not makes signatures that
  // do not verify, so whoever must not hand out such a signature verifies it after signing.
  static Error New(EVP_PKEY* pkey, std::unique_ptr<Signer>* signer);

  const PublicKey& Public() const { return public_; }
  // Signs data with a signature algorithm of this key's type (SignatureAlgorithmFor gives the
  // usual one), drawing randomness from the system's random source where the algorithm needs it.
  Error Sign(std::string_view data, std::string_view algorithm, Signature* sig) const;

 private:
  Signer() = default;
  PublicKey public_;
};

}  // namespace platform::ssh
