/*
 * Connects OpenPGP key material to libcrypto: it checks public and secret values for size and
 * form, builds EVP_PKEY keys from them, and signs and verifies digests with RSA, DSA, ECDSA on
 * P-256, P-384 and P-521, and Ed25519. A caller first runs the cheap checks (CheckPublicValues,
 * CheckSecretValues), then builds keys with NewPublicEvp or NewPrivateEvp, which add the costlier
 * group, point and key-pair checks, remembered process-wide by Holds. The key then goes, with the
 * same PublicParams, to SignDigest or VerifyDigest, which translate between OpenPGP's value lists
 * and libcrypto's signature formats. Failures are returned as Error values, and CryptoFailure
 * clears the libcrypto error queue.
 */
#include "platform/openpgp/crypto.h"

#include <openssl/core_names.h>
#include <openssl/rsa.h>

#include <algorithm>

#include "platform/fmt/fmt.h"
#include "platform/openpgp/packet.h"
#include "platform/ossl/ossl.h"

namespace platform::openpgp {
namespace {

// Bounds on the work a hostile key can cause. Real keys stay within them: RSA moduli of at most
// 16384 bits with public exponents of 17 bits (65537), and DSA primes of at most 3072 bits, the
// largest that OpenPGP implementations generate.
constexpr size_t kMaxRSABits = 16384;
// 64 bits leaves ample room above the 17 bits of 65537 while still bounding exponentiation work.
constexpr size_t kMaxRSAExponentBits = 64;
constexpr size_t kMaxDSABits = 3072;

// The work of one verification on P-256 or Ed25519, in the units of VerificationWork, measured
// against RSA and DSA verifications; one on P-384 or P-521 costs ten times as much.
constexpr uint64_t kCurveWork = 100'000;

// A value beyond one of those bounds: well formed, but not one this package works with.
Error TooLarge(const std::string& what, size_t bits, size_t limit) {
  return Unsupported(what + " of " + std::to_string(bits) + " bits exceeds the limit of " +
                     std::to_string(limit) + " bits");
}

using ossl::Bn;
using ossl::BnCtx;
using ossl::EcdsaSig;
using ossl::EcGroup;
using ossl::EcPoint;
using ossl::MdCtx;
using ossl::ParamBld;
using ossl::PkeyCtx;

// libcrypto keeps failures on a per-thread queue; ours are reported as values, so the queue is
// emptied rather than left to confuse the next caller that reads it.
Error CryptoFailure(Error err) {
  ossl::ClearErrors();
  return err;
}

const unsigned char* Bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// SecretBn differs from PublicBn only in the flag passed to ossl::FromBytes, and is the one used
// for secret values.
Bn PublicBn(std::string_view v) { return ossl::FromBytes(v, false); }
Bn SecretBn(const SecretBytes& v) { return ossl::FromBytes(View(v), true); }

// MD5 and any unlisted value yield null, which Hasher::Init reports as unsupported and RSA signing
// or verification as a failure.
const EVP_MD* MdFor(HashAlgorithm h) {
  switch (h) {
    case HashAlgorithm::kSHA1:
      return EVP_sha1();
    case HashAlgorithm::kRIPEMD160:
      return EVP_ripemd160();
    case HashAlgorithm::kSHA256:
      return EVP_sha256();
    case HashAlgorithm::kSHA384:
      return EVP_sha384();
    case HashAlgorithm::kSHA512:
      return EVP_sha512();
    case HashAlgorithm::kSHA224:
      return EVP_sha224();
    case HashAlgorithm::kMD5:
      break;
  }
  return nullptr;
}

// A curve that ECDSA keys sign with here: libcrypto's name and identifier of it, and the size of
// its field elements in bits, which its order has as well.
struct NistCurve {
  const char* name;
  int nid;
  size_t bits;
};

const NistCurve* FindNistCurve(Curve c) {
  // Returned by address, so the records must have static storage.
  static constexpr NistCurve kP256{"P-256", NID_X9_62_prime256v1, 256},
      kP384{"P-384", NID_secp384r1, 384}, kP521{"P-521", NID_secp521r1, 521};
  switch (c) {
    case Curve::kP256:
      return &kP256;
    case Curve::kP384:
      return &kP384;
    case Curve::kP521:
      return &kP521;
    default:
      return nullptr;
  }
}

const char* CurveName(Curve c) {
  const NistCurve* curve = FindNistCurve(c);
  return curve ? curve->name : nullptr;
}

// The size of the curve's field elements and the bit length of its order; 0 for other curves.
size_t CurveBits(Curve c) {
  const NistCurve* curve = FindNistCurve(c);
  return curve ? curve->bits : 0;
}

bool IsRSA(PublicKeyAlgorithm a) {
  return a == PublicKeyAlgorithm::kRSA || a == PublicKeyAlgorithm::kRSASignOnly;
}

// Builds a key of the given libcrypto type from parameters.
Error FromData(const char* type, int selection, OSSL_PARAM_BLD* bld, EvpKey* key) {
  // On success, ownership moves from the ossl::Pkey into an EvpKey freed with EVP_PKEY_free.
  ossl::Pkey pkey = ossl::KeyFromParams(type, selection, bld);
  if (!pkey) return CryptoFailure(InvalidData("invalid key parameters"));
  *key = WrapEvp(pkey.release());
  return nullptr;
}

// The public parameters of a key in a parameter builder. False when a value is missing.
bool PushPublic(const PublicParams& p, OSSL_PARAM_BLD* bld, std::vector<Bn>* keep) {
  // Each number is kept alive in keep because the builder refers to it rather than copying it
  // until the parameters are built.
  auto push_bn = [&](const char* name, size_t i) {
    if (i >= p.mpis.size()) return false;
    keep->push_back(PublicBn(p.mpis[i]));
    return keep->back() && OSSL_PARAM_BLD_push_BN(bld, name, keep->back().get());
  };
  if (IsRSA(p.algorithm)) {
    return push_bn(OSSL_PKEY_PARAM_RSA_N, 0) && push_bn(OSSL_PKEY_PARAM_RSA_E, 1);
  }
  if (p.algorithm == PublicKeyAlgorithm::kDSA) {
    return push_bn(OSSL_PKEY_PARAM_FFC_P, 0) && push_bn(OSSL_PKEY_PARAM_FFC_Q, 1) &&
           push_bn(OSSL_PKEY_PARAM_FFC_G, 2) && push_bn(OSSL_PKEY_PARAM_PUB_KEY, 3);
  }
  // An ECDSA key is a group name plus the raw point octets, not a big number.
  if (p.algorithm == PublicKeyAlgorithm::kECDSA && CurveName(p.curve) && !p.mpis.empty()) {
    return OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, CurveName(p.curve),
                                           0) &&
           OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, p.mpis[0].data(),
                                            p.mpis[0].size());
  }
  // EdDSA and unusable algorithms have no builder form here.
  return false;
}

const char* EvpType(PublicKeyAlgorithm a) {
  if (IsRSA(a)) return "RSA";
  if (a == PublicKeyAlgorithm::kDSA) return "DSA";
  return "EC";
}

// Whether the algorithm and curve are ones this package signs and verifies with.
bool Usable(PublicKeyAlgorithm algorithm, Curve curve) {
  switch (algorithm) {
    case PublicKeyAlgorithm::kRSA:
    case PublicKeyAlgorithm::kRSASignOnly:
    case PublicKeyAlgorithm::kDSA:
      return true;
    case PublicKeyAlgorithm::kECDSA:
      return CurveName(curve) != nullptr;
    case PublicKeyAlgorithm::kEdDSA:
      return curve == Curve::kEd25519;
    default:
      return false;
  }
}

// An Ed25519 point is stored as 0x40 followed by its 32 bytes.
bool EdPoint(const PublicValues& v, std::string_view* point) {
  // 33 bytes: the 0x40 prefix plus the 32-byte point.
  if (v.count == 0 || v.mpis[0].size() != 33 || v.mpis[0][0] != 0x40) return false;
  *point = v.mpis[0].substr(1);
  return true;
}

// An ECDSA public key must be a point of the curve in the form OpenPGP stores it, uncompressed:
// 0x04, then x and y of the field's size. libcrypto would also take compressed points and the point
// at infinity (a single zero byte), with which it finds any signature good.
Error CheckECPointForm(const PublicValues& v) {
  const std::string_view point = v.mpis[0];
  const NistCurve* curve = FindNistCurve(v.curve);  // one of them: only usable keys come here
  // BitLength is zero for an empty or all-zero value, which catches the single-zero-byte encoding.
  if (BitLength(point) == 0) return InvalidData("ECDSA public key is the point at infinity");
  // For example, P-256 needs 1 + 2 × 32 = 65 bytes, and P-521, rounded up to 66-byte fields, needs
  // 133.
  const size_t field_bytes = (curve->bits + 7) / 8;
  if (point.size() != 1 + 2 * field_bytes || point[0] != 0x04) {
    return InvalidData(
        fmt::Sprintf("ECDSA public key is not an uncompressed point of %s", curve->name));
  }
  return nullptr;
}

// And it must lie on the curve.
Error CheckECPointOnCurve(const PublicValues& v) {
  const std::string_view point = v.mpis[0];
  const NistCurve* curve = FindNistCurve(v.curve);
  EcGroup group(EC_GROUP_new_by_curve_name(curve->nid));
  EcPoint q(group ? EC_POINT_new(group.get()) : nullptr);
  BnCtx ctx(BN_CTX_new());
  if (!group || !q || !ctx) return CryptoFailure(InvalidData("invalid public key parameters"));
  // Parsing alone does not prove membership, so the point is also tested against the curve
  // equation.
  if (EC_POINT_oct2point(group.get(), q.get(), Bytes(point), point.size(), ctx.get()) != 1 ||
      EC_POINT_is_on_curve(group.get(), q.get(), ctx.get()) != 1) {
    return CryptoFailure(
        InvalidData(fmt::Sprintf("ECDSA public key is not a point of %s", curve->name)));
  }
  return nullptr;
}

// Whether the DSA generator g has order q: verifiers refuse some of the signatures made with any
// other.
Error CheckDSAGroup(const PublicValues& v) {
  // The memo key is the label plus p, q and g, so one group is checked only once per process,
  // whichever key uses it.
  const std::string_view group[] = {"DSA group", v.mpis[0], v.mpis[1], v.mpis[2]};
  const bool order_q = Holds(group, [&] {
    Bn p = PublicBn(v.mpis[0]), q = PublicBn(v.mpis[1]), g = PublicBn(v.mpis[2]);
    return p && q && g && ossl::DSAGeneratorHasOrderQ(p.get(), q.get(), g.get());
  });
  return order_q ? nullptr : CryptoFailure(InvalidData("DSA generator g does not have order q"));
}

// A big-endian value left-padded with zeros to n bytes; false when it is longer.
bool PadTo(std::string_view v, size_t n, std::string* out) {
  while (v.size() > n && !v.empty() && v[0] == 0) v.remove_prefix(1);
  if (v.size() > n) return false;
  out->assign(n - v.size(), '\0');
  out->append(v);
  return true;
}

}  // namespace

// Unlike Usable, the curve is not considered: ECDSA or EdDSA on any curve counts here.
bool CanSign(PublicKeyAlgorithm a) {
  switch (a) {
    case PublicKeyAlgorithm::kRSA:
    case PublicKeyAlgorithm::kRSASignOnly:
    case PublicKeyAlgorithm::kDSA:
    case PublicKeyAlgorithm::kECDSA:
    case PublicKeyAlgorithm::kEdDSA:
      return true;
    default:
      return false;
  }
}

// The curve identifiers are compared as raw encoded bytes; anything else is kUnknown.
Curve CurveFromOID(std::string_view oid) {
  static constexpr std::string_view kP256("\x2a\x86\x48\xce\x3d\x03\x01\x07", 8);
  static constexpr std::string_view kP384("\x2b\x81\x04\x00\x22", 5);
  static constexpr std::string_view kP521("\x2b\x81\x04\x00\x23", 5);
  static constexpr std::string_view kEd25519("\x2b\x06\x01\x04\x01\xda\x47\x0f\x01", 9);
  static constexpr std::string_view kCurve25519("\x2b\x06\x01\x04\x01\x97\x55\x01\x05\x01", 10);
  if (oid == kP256) return Curve::kP256;
  if (oid == kP384) return Curve::kP384;
  if (oid == kP521) return Curve::kP521;
  if (oid == kEd25519) return Curve::kEd25519;
  if (oid == kCurve25519) return Curve::kCurve25519;
  return Curve::kUnknown;
}

// EVP_MD_CTX_new may fail; Init reports a null context instead of using it.
Hasher::Hasher() : ctx_(EVP_MD_CTX_new()) {}
Hasher::~Hasher() { EVP_MD_CTX_free(ctx_); }

Error Hasher::Init(HashAlgorithm algorithm) {
  const EVP_MD* md = MdFor(algorithm);
  if (!md || !ctx_ || EVP_DigestInit_ex(ctx_, md, nullptr) <= 0) {
    return CryptoFailure(
        Unsupported("hash function " + std::to_string(static_cast<int>(algorithm))));
  }
  return nullptr;
}

// Write and Sum check nothing, so a successful Init must come first; after Sum the context needs
// another Init before reuse.
void Hasher::Write(std::string_view data) { EVP_DigestUpdate(ctx_, data.data(), data.size()); }

std::string Hasher::Sum() {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_DigestFinal_ex(ctx_, out, &n);
  return std::string(reinterpret_cast<char*>(out), n);
}

std::string SHA1(std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), out, &n, EVP_sha1(), nullptr);
  return std::string(reinterpret_cast<char*>(out), n);
}

EvpKey WrapEvp(EVP_PKEY* key) { return EvpKey(key, EVP_PKEY_free); }

PublicValues PublicParams::Values() const {
  // At most four values are copied, the most any checked algorithm needs (DSA's p, q, g and y),
  // and count records how many there were.
  PublicValues v{algorithm, curve, {}, std::min(mpis.size(), size_t{4})};
  for (size_t i = 0; i < v.count; ++i) v.mpis[i] = mpis[i];
  return v;
}

Error CheckPublicValues(const PublicValues& v, bool quiet) {
  // Algorithms this package does not use pass unchecked; NewPublicEvp then leaves the key null.
  if (!Usable(v.algorithm, v.curve)) return nullptr;
  if (IsRSA(v.algorithm) && v.count == 2) {
    const size_t n_bits = BitLength(v.mpis[0]), e_bits = BitLength(v.mpis[1]);
    if (n_bits > kMaxRSABits) {
      // In quiet mode the specific reason gives way to ErrPassedOver.
      return quiet ? ErrPassedOver()
                   : Unsupported("RSA modulus of " + std::to_string(n_bits) + " bits");
    }
    if (e_bits > kMaxRSAExponentBits) {
      return quiet ? ErrPassedOver() : TooLarge("RSA public exponent", e_bits, kMaxRSAExponentBits);
    }
    // The exponent's parity comes from the lowest bit of its last big-endian byte; an empty value
    // counts as even.
    const bool e_odd = !v.mpis[1].empty() && (v.mpis[1].back() & 1);
    if (ossl::IsWeakRSA(n_bits, e_bits, e_odd)) {
      return quiet ? ErrPassedOver() : Unsupported(ossl::WeakRSA(n_bits, e_bits, e_odd));
    }
  }
  if (v.algorithm == PublicKeyAlgorithm::kDSA && v.count == 4) {
    const size_t p_bits = BitLength(v.mpis[0]);
    if (p_bits > kMaxDSABits) {
      return quiet ? ErrPassedOver() : TooLarge("DSA prime p", p_bits, kMaxDSABits);
    }
    // Unlike the size limits above, a generator or public value longer than p is reported as
    // invalid data even in quiet mode.
    if (BitLength(v.mpis[1]) > 512) {
      return quiet ? ErrPassedOver()
                   : Unsupported("DSA parameters of " + std::to_string(p_bits) + " bits");
    }
    if (BitLength(v.mpis[2]) > p_bits) return InvalidData("DSA generator g longer than p");
    if (BitLength(v.mpis[3]) > p_bits) return InvalidData("DSA public value y longer than p");
  }
  // Only the form is checked here; the costlier on-curve test happens in NewPublicEvp.
  if (v.algorithm == PublicKeyAlgorithm::kECDSA) return CheckECPointForm(v);
  std::string_view point;
  if (v.algorithm == PublicKeyAlgorithm::kEdDSA && !EdPoint(v, &point)) {
    return InvalidData("invalid EdDSA public key");
  }
  return nullptr;
}

Error NewPublicEvp(const PublicParams& p, EvpKey* key) {
  key->reset();
  const PublicValues v = p.Values();
  // An unusable algorithm is no error: the key stays null and VerifyDigest later reports the type
  // as unsupported.
  if (!Usable(v.algorithm, v.curve)) return nullptr;
  // The cheap bounds come first, so the group and point checks never run on oversized values.
  if (Error err = CheckPublicValues(v, false)) return err;
  if (p.algorithm == PublicKeyAlgorithm::kDSA) {
    if (Error err = CheckDSAGroup(v)) return err;
  } else if (p.algorithm == PublicKeyAlgorithm::kECDSA) {
    if (Error err = CheckECPointOnCurve(v)) return err;
  } else if (p.algorithm == PublicKeyAlgorithm::kEdDSA) {
    std::string_view point;
    // The result can be ignored because CheckPublicValues has already rejected a malformed Ed25519
    // point.
    EdPoint(v, &point);  // in its form: CheckPublicValues saw to that
    EVP_PKEY* pkey =
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, Bytes(point), point.size());
    if (!pkey) return CryptoFailure(InvalidData("invalid EdDSA public key"));
    *key = WrapEvp(pkey);
    return nullptr;
  }
  ParamBld bld(OSSL_PARAM_BLD_new());
  std::vector<Bn> keep;
  if (!bld || !PushPublic(p, bld.get(), &keep)) {
    return CryptoFailure(InvalidData("invalid public key parameters"));
  }
  return FromData(EvpType(p.algorithm), EVP_PKEY_PUBLIC_KEY, bld.get(), key);
}

Error NewPrivateEvp(const PublicParams& p, const std::vector<SecretBytes>& secret, EvpKey* key) {
  key->reset();
  if (!Usable(p.algorithm, p.curve)) {
    return Unsupported("signing with public key type " +
                       std::to_string(static_cast<int>(p.algorithm)));
  }
  if (p.algorithm == PublicKeyAlgorithm::kEdDSA) {
    // Leading zeros are dropped and the value is padded back to a 32-byte seed: a 31-byte value
    // gets one zero in front.
    std::string_view value = secret.size() == 1 ? View(secret[0]) : std::string_view();
    while (!value.empty() && value[0] == 0) value.remove_prefix(1);
    if (secret.size() != 1 || value.size() > 32) return InvalidData("invalid EdDSA private key");
    SecretBytes seed(32 - value.size(), 0);
    seed.insert(seed.end(), value.begin(), value.end());
    EVP_PKEY* pkey = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), 32);
    if (!pkey) return CryptoFailure(InvalidData("invalid EdDSA private key"));
    *key = WrapEvp(pkey);
    return nullptr;
  }

  ParamBld bld(OSSL_PARAM_BLD_new());
  std::vector<Bn> keep;
  if (!bld || !PushPublic(p, bld.get(), &keep)) {
    return CryptoFailure(InvalidData("invalid public key parameters"));
  }
  auto push_secret = [&](const char* name, Bn bn) {
    keep.push_back(std::move(bn));
    return keep.back() && OSSL_PARAM_BLD_push_BN(bld.get(), name, keep.back().get());
  };
  bool ok = false;
  if (IsRSA(p.algorithm)) {
    // The stored form is d, p, q and u = p^-1 mod q. libcrypto's first factor is the one the
    // coefficient is taken modulo, so q goes first and u serves unchanged.
    // The factors must multiply to the modulus: that also bounds the work of a hostile file,
    // whose secret values could otherwise be far larger than the key.
    if (secret.size() == 4 && p.mpis.size() == 2 &&
        std::all_of(secret.begin(), secret.end(), [&](const SecretBytes& v) {
          return BitLength(View(v)) <= BitLength(p.mpis[0]);
        })) {
      Bn d = SecretBn(secret[0]), fp = SecretBn(secret[1]), fq = SecretBn(secret[2]),
         u = SecretBn(secret[3]);
      Bn n = PublicBn(p.mpis[0]);
      Bn dq(BN_secure_new()), dp(BN_secure_new()), t(BN_secure_new());
      BnCtx ctx(BN_CTX_secure_new());
      // Neither factor may be 0 or 1, their product must equal n, and the CRT exponents are
      // derived as dq = d mod (q−1) and dp = d mod (p−1). With p = 3, q = 5, n = 15 and d = 7,
      // this gives dq = 3 and dp = 1.
      ok = d && fp && fq && u && n && dq && dp && t && ctx && !BN_is_zero(fp.get()) &&
           !BN_is_one(fp.get()) && !BN_is_zero(fq.get()) && !BN_is_one(fq.get()) &&
           BN_mul(t.get(), fp.get(), fq.get(), ctx.get()) && BN_cmp(t.get(), n.get()) == 0 &&
           BN_copy(t.get(), fq.get()) && BN_sub_word(t.get(), 1) &&
           BN_mod(dq.get(), d.get(), t.get(), ctx.get()) && BN_copy(t.get(), fp.get()) &&
           BN_sub_word(t.get(), 1) && BN_mod(dp.get(), d.get(), t.get(), ctx.get()) &&
           push_secret(OSSL_PKEY_PARAM_RSA_D, std::move(d)) &&
           push_secret(OSSL_PKEY_PARAM_RSA_FACTOR1, std::move(fq)) &&
           push_secret(OSSL_PKEY_PARAM_RSA_FACTOR2, std::move(fp)) &&
           push_secret(OSSL_PKEY_PARAM_RSA_EXPONENT1, std::move(dq)) &&
           push_secret(OSSL_PKEY_PARAM_RSA_EXPONENT2, std::move(dp)) &&
           push_secret(OSSL_PKEY_PARAM_RSA_COEFFICIENT1, std::move(u));
    }
  } else if (secret.size() == 1) {
    // A DSA exponent below q, an ECDSA scalar below the order.
    const size_t max =
        p.algorithm == PublicKeyAlgorithm::kDSA ? BitLength(p.mpis[1]) : CurveBits(p.curve);
    // For DSA and ECDSA, anything other than exactly one secret value leaves ok false.
    ok = BitLength(View(secret[0])) <= max &&
         push_secret(OSSL_PKEY_PARAM_PRIV_KEY, SecretBn(secret[0]));
  }
  if (!ok) return CryptoFailure(InvalidData("invalid private key parameters"));
  return FromData(EvpType(p.algorithm), EVP_PKEY_KEYPAIR, bld.get(), key);
}

bool SamePublicKey(EVP_PKEY* a, EVP_PKEY* b) {
  // 32-byte buffers hold an Ed25519 public key; any key whose raw form is missing or larger makes
  // the call fail and the result false.
  unsigned char pa[32], pb[32];
  size_t la = sizeof pa, lb = sizeof pb;
  if (!a || !b || EVP_PKEY_get_raw_public_key(a, pa, &la) <= 0 ||
      EVP_PKEY_get_raw_public_key(b, pb, &lb) <= 0) {
    ossl::ClearErrors();
    return false;
  }
  // CRYPTO_memcmp takes time independent of where the bytes differ.
  return la == lb && CRYPTO_memcmp(pa, pb, la) == 0;
}

Error CheckSecretValues(const PublicValues& v, std::span<const std::string_view> secret) {
  if (!Usable(v.algorithm, v.curve)) return nullptr;
  size_t max = 0;
  const char* too_long = "";
  // Usable has already passed, so the default branch only sees the two RSA types.
  switch (v.algorithm) {
    case PublicKeyAlgorithm::kDSA:
      max = BitLength(v.mpis[1]);
      too_long = "DSA secret value longer than q";
      break;
    case PublicKeyAlgorithm::kECDSA:
      max = CurveBits(v.curve);
      too_long = "ECDSA secret value longer than the curve order";
      break;
    case PublicKeyAlgorithm::kEdDSA:
      // 256 bits, the 32 bytes NewPrivateEvp pads the Ed25519 seed to.
      max = 256;
      too_long = "EdDSA secret value longer than 256 bits";
      break;
    default:  // RSA: d, p, q and u
      max = BitLength(v.mpis[0]);
      too_long = "RSA secret value longer than the modulus";
  }
  for (std::string_view s : secret) {
    if (BitLength(s) > max) return InvalidData(too_long);
  }
  return nullptr;
}

Error CheckKeyPair(const PublicParams& p, const std::vector<SecretBytes>& secret,
                   EVP_PKEY* public_key) {
  // RSA keys need no check here, since NewPrivateEvp already requires their factors to multiply to
  // the modulus.
  if (p.algorithm != PublicKeyAlgorithm::kECDSA && p.algorithm != PublicKeyAlgorithm::kEdDSA) {
    return nullptr;
  }
  if (!Usable(p.algorithm, p.curve)) return nullptr;
  // The algorithm and curve bytes are part of the memo key, so the same bytes under another
  // algorithm are checked afresh.
  const std::string kind{static_cast<char>(p.algorithm), static_cast<char>(p.curve)};
  const std::string_view pair[] = {"key pair", kind, p.mpis[0],
                                   secret.size() == 1 ? View(secret[0]) : std::string_view()};
  // With no single secret value this fails at once without running the check.
  const bool match = secret.size() == 1 && Holds(pair, [&] {
                       EvpKey key;
                       if (NewPrivateEvp(p, secret, &key)) return false;
                       // For ECDSA the built key, which holds both the public point and the
                       // scalar, is checked internally; for Ed25519 the public key derived from
                       // the seed is compared with the stored one.
                       return p.algorithm == PublicKeyAlgorithm::kECDSA
                                  ? ossl::ECKeyPairMatches(key.get())
                                  : SamePublicKey(key.get(), public_key);
                     });
  return match ? nullptr : CryptoFailure(InvalidData("private key does not match public key"));
}

bool Holds(std::span<const std::string_view> values, const std::function<bool()>& check) {
  // Allocated once and never freed, so it lives as long as the process.
  static ossl::KnownOutcomes* const memory = new ossl::KnownOutcomes;
  ossl::KnownOutcomes::Id id;
  const bool known = ossl::KnownOutcomes::IdOf(values, &id);
  // Only successes are remembered: a failed check runs again next time, and values IdOf cannot
  // identify are always checked and never recorded.
  if (known && memory->Contains(id)) return true;
  if (!check()) return false;
  if (known) memory->Add(id);
  return true;
}

uint64_t VerificationWork(const PublicParams& p) {
  // Bits rounded up to 64-bit words: 2049 bits is 33 words.
  auto words = [](size_t bits) { return uint64_t{(bits + 63) / 64}; };
  if (IsRSA(p.algorithm) && p.mpis.size() == 2) {
    const uint64_t n = words(BitLength(p.mpis[0]));
    // For example, a 2048-bit modulus (32 words) with e = 65537 (17 bits) costs 32 × 32 × 2 × 17 =
    // 34816.
    return n * n * 2 * BitLength(p.mpis[1]);
  }
  if (p.algorithm == PublicKeyAlgorithm::kDSA && p.mpis.size() == 4) {
    const uint64_t words_p = words(BitLength(p.mpis[0]));
    // For example, a 3072-bit p (48 words) with a 256-bit q costs 48 × 48 × 2 × 256 = 1179648.
    return words_p * words_p * 2 * BitLength(p.mpis[1]);
  }
  // Every other case, including unusable algorithms, costs kCurveWork; P-384 and P-521 cost ten
  // times as much.
  switch (p.curve) {
    case Curve::kP384:
    case Curve::kP521:
      return kCurveWork * 10;
    default:
      return kCurveWork;
  }
}

Error SignDigest(const PublicParams& p, EVP_PKEY* key, HashAlgorithm hash, std::string_view digest,
                 std::vector<std::string>* values) {
  values->clear();
  const Error failed = InvalidArgument("signing failed");
  if (p.algorithm == PublicKeyAlgorithm::kEdDSA) {
    MdCtx md(EVP_MD_CTX_new());
    // Ed25519 signs the digest bytes as its message in one call; the 64-byte signature becomes r
    // (first 32 bytes) and s (last 32).
    unsigned char sig[64];
    size_t len = sizeof sig;
    if (!md || EVP_DigestSignInit(md.get(), nullptr, nullptr, nullptr, key) <= 0 ||
        EVP_DigestSign(md.get(), sig, &len, Bytes(digest), digest.size()) <= 0 || len != 64) {
      return CryptoFailure(failed);
    }
    values->emplace_back(reinterpret_cast<char*>(sig), 32);
    values->emplace_back(reinterpret_cast<char*>(sig) + 32, 32);
    return nullptr;
  }
  PkeyCtx ctx(EVP_PKEY_CTX_new(key, nullptr));
  if (!ctx || EVP_PKEY_sign_init(ctx.get()) <= 0) return CryptoFailure(failed);
  if (IsRSA(p.algorithm)) {
    // Setting the hash makes libcrypto wrap the digest in PKCS#1 v1.5 DigestInfo for that hash.
    const EVP_MD* md = MdFor(hash);
    if (!md || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0 ||
        EVP_PKEY_CTX_set_signature_md(ctx.get(), md) <= 0) {
      return CryptoFailure(failed);
    }
  }
  size_t len = 0;
  // The first call only asks for the maximum size; the second signs, and the resize trims to the
  // actual length, which DER-encoded DSA and ECDSA signatures can fall short of.
  if (EVP_PKEY_sign(ctx.get(), nullptr, &len, Bytes(digest), digest.size()) <= 0) {
    return CryptoFailure(failed);
  }
  std::string sig(len, '\0');
  if (EVP_PKEY_sign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &len, Bytes(digest),
                    digest.size()) <= 0) {
    return CryptoFailure(failed);
  }
  sig.resize(len);
  if (IsRSA(p.algorithm)) {
    values->push_back(std::move(sig));
    return nullptr;
  }
  // DSA and ECDSA give the DER sequence of r and s.
  const unsigned char* der = Bytes(sig);
  // The ECDSA_SIG parser serves DSA too, since both encode a sequence of two integers.
  EcdsaSig rs(d2i_ECDSA_SIG(nullptr, &der, static_cast<long>(sig.size())));
  if (!rs) return CryptoFailure(failed);
  values->push_back(ossl::ToBytes(ECDSA_SIG_get0_r(rs.get())));
  values->push_back(ossl::ToBytes(ECDSA_SIG_get0_s(rs.get())));
  return nullptr;
}

Error VerifyDigest(const PublicParams& p, EVP_PKEY* key, HashAlgorithm hash,
                   std::string_view digest, const std::vector<std::string>& values) {
  // A null key is what NewPublicEvp leaves for algorithms it does not use.
  if (!key) {
    return Unsupported("verifying with public key type " +
                       std::to_string(static_cast<int>(p.algorithm)));
  }
  if (p.algorithm == PublicKeyAlgorithm::kEdDSA) {
    const Error failed = InvalidSignature("EdDSA verification failure");
    std::string r, s;
    // OpenPGP values drop leading zeros, so r and s may be shorter than 32 bytes and are padded
    // back; longer ones fail.
    if (values.size() != 2 || !PadTo(values[0], 32, &r) || !PadTo(values[1], 32, &s)) {
      return failed;
    }
    r += s;
    MdCtx md(EVP_MD_CTX_new());
    if (!md || EVP_DigestVerifyInit(md.get(), nullptr, nullptr, nullptr, key) <= 0 ||
        EVP_DigestVerify(md.get(), Bytes(r), r.size(), Bytes(digest), digest.size()) != 1) {
      return CryptoFailure(failed);
    }
    return nullptr;
  }

  const bool rsa = IsRSA(p.algorithm);
  const Error failed =
      InvalidSignature(rsa                                       ? "RSA verification failure"
                       : p.algorithm == PublicKeyAlgorithm::kDSA ? "DSA verification failure"
                                                                 : "ECDSA verification failure");
  std::string sig;
  if (rsa) {
    if (values.size() != 1 ||
        !PadTo(values[0], static_cast<size_t>(EVP_PKEY_get_size(key)), &sig)) {
      return failed;
    }
  } else {
    if (values.size() != 2) return failed;
    EcdsaSig rs(ECDSA_SIG_new());
    Bn r = PublicBn(values[0]), s = PublicBn(values[1]);
    if (!rs || !r || !s || !ECDSA_SIG_set0(rs.get(), r.get(), s.get())) {
      return CryptoFailure(failed);
    }
    // ECDSA_SIG_set0 took ownership of r and s on success, so they are released here; on failure
    // the Bn wrappers still free them.
    r.release();
    s.release();
    unsigned char* der = nullptr;
    const int n = i2d_ECDSA_SIG(rs.get(), &der);
    if (n <= 0) return CryptoFailure(failed);
    sig.assign(reinterpret_cast<char*>(der), static_cast<size_t>(n));
    // i2d_ECDSA_SIG allocated the DER buffer; it is freed once copied.
    OPENSSL_free(der);
  }
  PkeyCtx ctx(EVP_PKEY_CTX_new(key, nullptr));
  if (!ctx || EVP_PKEY_verify_init(ctx.get()) <= 0) return CryptoFailure(failed);
  if (rsa) {
    const EVP_MD* md = MdFor(hash);
    if (!md || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0 ||
        EVP_PKEY_CTX_set_signature_md(ctx.get(), md) <= 0) {
      return CryptoFailure(failed);
    }
  }
  // Only 1 means a good signature; 0 and negative results both fail.
  if (EVP_PKEY_verify(ctx.get(), Bytes(sig), sig.size(), Bytes(digest), digest.size()) != 1) {
    return CryptoFailure(failed);
  }
  return nullptr;
}

}  // namespace platform::openpgp
