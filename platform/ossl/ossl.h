// Ownership of libcrypto objects, numbers to and from bytes, keys from parameter lists, and
// libcrypto's error queue turned into error values.
#pragma once

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "platform/errors/error.h"

namespace platform::ossl {

struct Free {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
  // Every number is cleared: some of them are private.
  void operator()(BIGNUM* p) const { BN_clear_free(p); }
  void operator()(BN_CTX* p) const { BN_CTX_free(p); }
  void operator()(OSSL_PARAM_BLD* p) const { OSSL_PARAM_BLD_free(p); }
  void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
  void operator()(ECDSA_SIG* p) const { ECDSA_SIG_free(p); }
  void operator()(EC_GROUP* p) const { EC_GROUP_free(p); }
  void operator()(EC_POINT* p) const { EC_POINT_clear_free(p); }
};

using Pkey = std::unique_ptr<EVP_PKEY, Free>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, Free>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, Free>;
using Bn = std::unique_ptr<BIGNUM, Free>;
using BnCtx = std::unique_ptr<BN_CTX, Free>;
using ParamBld = std::unique_ptr<OSSL_PARAM_BLD, Free>;
using Params = std::unique_ptr<OSSL_PARAM, Free>;
using EcdsaSig = std::unique_ptr<ECDSA_SIG, Free>;
using EcGroup = std::unique_ptr<EC_GROUP, Free>;
using EcPoint = std::unique_ptr<EC_POINT, Free>;

// A number from its big-endian magnitude; none when libcrypto fails. Private numbers live in
// libcrypto's secure allocations, and every parameter list built from them is cleared when freed.
Bn FromBytes(std::string_view magnitude, bool secret);
// The big-endian magnitude of a number.
std::string ToBytes(const BIGNUM* bn);
// The number of bits of a big-endian magnitude, leading zero bytes left out (0 for zero): the size
// of a value as a key file holds it, for bounding it before it becomes a number.
size_t BitLength(std::string_view magnitude);

// A key of libcrypto's type ("RSA", "EC", ...) with the parts in selection (EVP_PKEY_KEYPAIR,
// EVP_PKEY_PUBLIC_KEY) from the parameters in bld; none when libcrypto refuses them, with its
// reasons left on the error queue.
Pkey KeyFromParams(const char* type, int selection, OSSL_PARAM_BLD* bld);

// Checks on key values that libcrypto leaves to its caller, shared by the key readers. The caller
// bounds every value's size before it asks, and puts its own prefix in front of a reason.

// The smallest RSA modulus accepted: verifiers (ssh-keygen among them) refuse smaller ones.
inline constexpr int kMinRSAModulusBits = 1024;
// Why an RSA public key that fits the size limits is still refused, or "" when it is not: a
// modulus below kMinRSAModulusBits ("RSA modulus of 768 bits is below the minimum of 1024 bits"),
// or a public exponent that is even or below 3 ("RSA public exponent 1 is below 3", "RSA public
// exponent is even"), for which anybody can forge signatures or none verifies.
std::string WeakRSA(const BIGNUM* n, const BIGNUM* e);
// The same from the bit lengths of n and e and whether e is odd, as a key file gives them; and
// whether there is a reason at all, for readers that pass weak keys over without a word.
std::string WeakRSA(size_t n_bits, size_t e_bits, bool e_odd);
bool IsWeakRSA(size_t n_bits, size_t e_bits, bool e_odd);

// Whether the DSA generator g has order q: q is prime and divides p-1, 1 < g < p-1 and
// g^q = 1 (mod p). With any other g, verifiers reject a share of the signatures made with it.
bool DSAGeneratorHasOrderQ(const BIGNUM* p, const BIGNUM* q, const BIGNUM* g);

// Whether an elliptic-curve key pair of libcrypto's type "EC" is sound: its public point is not the
// point at infinity (that it lies on the curve, libcrypto checks when it builds the key), and its
// private scalar lies in [1, order) and gives that point. The curves used here have prime order,
// so this needs one multiplication, not the two of libcrypto's own full key-pair check.
bool ECKeyPairMatches(EVP_PKEY* pkey);

// A small memory of outcomes known to hold (a signature that verified, a key that signs
// correctly), each known by the SHA-256 of everything the outcome depends on: the 32 used most
// recently are kept. Signing keys are read again for every commit, so this spares public- and
// private-key operations whose outcome is already known. Only successes belong here, so that a
// failure is always worked out afresh. Safe for concurrent use.
class KnownOutcomes {
 public:
  using Id = std::array<unsigned char, 32>;

  // The identity of an outcome that depends on fields: the SHA-256 of each field preceded by its
  // length (four bytes, most significant first). False when libcrypto cannot make it; nothing is
  // remembered then.
  static bool IdOf(std::span<const std::string_view> fields, Id* id);

  bool Contains(const Id& id);
  // Keeps id, forgetting the least recently used entry when all are taken.
  void Add(const Id& id);

 private:
  struct Entry {
    Id id{};
    uint64_t used = 0;  // 0: empty
  };
  std::mutex mu_;
  uint64_t clock_ = 0;
  std::array<Entry, 32> entries_{};
};

// "<what>: <libcrypto's reason>", the reason being that of the first queued error ("unknown
// libcrypto error" when there is none); the queue is emptied.
errors::Error Failure(std::string_view what);
// Forgets libcrypto's queued errors after a failure that is reported in other words, so that they
// cannot confuse the next caller that reads the queue.
void ClearErrors();

}  // namespace platform::ossl
