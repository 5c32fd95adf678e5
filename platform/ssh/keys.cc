/*
 * Turns a libcrypto key into an SSH signer and verifies SSH signatures. Signer::New accepts RSA,
 * DSA, Ed25519 and EC keys: it bounds their sizes, checks that their parts agree, builds the SSH
 * public-key blob and hands the key to a shared PublicKey. Sign and Verify look up the pair of key
 * type and algorithm name in one table, then sign or verify through EVP. They convert between
 * libcrypto's DER pair (r, s) and SSH's forms: fixed 20-byte halves for DSA, two mpints for ECDSA.
 * The size checks also serve callers that bound integers before libcrypto decodes them.
 */
#include "platform/ssh/keys.h"

#include <openssl/core_names.h>
#include <openssl/dsa.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>

#include "platform/errors/errorf.h"
#include "platform/ossl/ossl.h"
#include "platform/ssh/quote.h"
#include "platform/ssh/wire.h"

namespace platform::ssh {
namespace {

using errors::Errorf;
using errors::New;

// kNone is Ed25519's: DigestOf gives it a null digest, which EVP's one-shot Ed25519 signing
// requires.
enum class Digest { kNone, kSHA1, kSHA256, kSHA384, kSHA512 };

// The signature algorithms of each key type and the digest each one signs.
struct Algorithm {
  std::string_view key_type;
  std::string_view name;
  Digest digest;
};

// A signature name is accepted only together with its key type: RSA keys have two names, and every
// other key signs under its own key-type name.
constexpr Algorithm kAlgorithms[] = {
    {kKeyRSA, kSigRSASHA512, Digest::kSHA512},
    {kKeyRSA, kSigRSASHA256, Digest::kSHA256},
    {kKeyDSA, kKeyDSA, Digest::kSHA1},
    {kKeyEd25519, kKeyEd25519, Digest::kNone},
    {kKeyECDSA256, kKeyECDSA256, Digest::kSHA256},
    {kKeyECDSA384, kKeyECDSA384, Digest::kSHA384},
    {kKeyECDSA521, kKeyECDSA521, Digest::kSHA512},
};

// Returns null for any pair not listed, such as an RSA key with the DSA name.
const Algorithm* FindAlgorithm(std::string_view key_type, std::string_view name) {
  for (const Algorithm& a : kAlgorithms) {
    if (a.key_type == key_type && a.name == name) return &a;
  }
  return nullptr;
}

const EVP_MD* DigestOf(Digest d) {
  switch (d) {
    case Digest::kNone:
      return nullptr;
    case Digest::kSHA1:
      return EVP_sha1();
    case Digest::kSHA256:
      return EVP_sha256();
    case Digest::kSHA384:
      return EVP_sha384();
    case Digest::kSHA512:
      return EVP_sha512();
  }
  // Reached only by a value outside the enumerators.
  return nullptr;
}

// The curves of ECDSA keys: OpenSSL's group, the SSH key type and curve identifier (RFC 5656).
struct Curve {
  int nid;
  std::string_view key_type;
  std::string_view identifier;
  size_t field_bytes;
};

// field_bytes is the field size rounded up to bytes; for P-521 that is (521 + 7) / 8 = 66.
constexpr Curve kCurves[] = {
    {NID_X9_62_prime256v1, kKeyECDSA256, "nistp256", 32},
    {NID_secp384r1, kKeyECDSA384, "nistp384", 48},
    {NID_secp521r1, kKeyECDSA521, "nistp521", 66},
};

// Left-pads with zero bytes and never truncates. With a width of 32, a 31-byte magnitude gets one
// zero in front, and a 33-byte one comes back unchanged.
std::string Padded(std::string_view magnitude, size_t width) {
  return std::string(width > magnitude.size() ? width - magnitude.size() : 0, '\0')
      .append(magnitude);
}

// Returns a null Bn when the key lacks the parameter; each caller decides whether that is an
// error.
ossl::Bn GetBn(const EVP_PKEY* pkey, const char* name) {
  BIGNUM* bn = nullptr;
  if (!EVP_PKEY_get_bn_param(pkey, name, &bn)) return nullptr;
  return ossl::Bn(bn);
}

bool Equal(const BIGNUM* a, const BIGNUM* b) { return BN_cmp(a, b) == 0; }

Error TooLarge(std::string_view what, int64_t bits, int limit) {
  return Errorf("ssh: %s of %d bits exceeds the limit of %d bits", what, bits, limit);
}

// A value longer than the one that bounds it in its role.
Error Exceeds(std::string_view what, int64_t bits, std::string_view bound, int64_t bound_bits) {
  return Errorf("ssh: %s of %d bits exceeds the %s of %d bits", what, bits, bound, bound_bits);
}

// A two-prime RSA key whose parts agree: n = pq, de = 1 modulo p-1 and q-1, and CRT values that
// match, with d below n and qinv below p. Without this, a damaged key file would give signatures
// that no one can verify. The sizes are bounded first, so the arithmetic is too.
Error CheckRSA(const EVP_PKEY* pkey) {
  const Error invalid = New("ssh: invalid RSA private key");
  ossl::Bn n = GetBn(pkey, OSSL_PKEY_PARAM_RSA_N), e = GetBn(pkey, OSSL_PKEY_PARAM_RSA_E),
           d = GetBn(pkey, OSSL_PKEY_PARAM_RSA_D), p = GetBn(pkey, OSSL_PKEY_PARAM_RSA_FACTOR1),
           q = GetBn(pkey, OSSL_PKEY_PARAM_RSA_FACTOR2),
           dp = GetBn(pkey, OSSL_PKEY_PARAM_RSA_EXPONENT1),
           dq = GetBn(pkey, OSSL_PKEY_PARAM_RSA_EXPONENT2),
           qinv = GetBn(pkey, OSSL_PKEY_PARAM_RSA_COEFFICIENT1);
  // Only a key with more than two primes has a third factor, so finding one refuses the key.
  ossl::Bn third = GetBn(pkey, OSSL_PKEY_PARAM_RSA_FACTOR3);
  // The expected failed lookup of the third factor must not stay on libcrypto's error queue.
  ossl::ClearErrors();
  if (!n || !e || !d || !p || !q || !dp || !dq || !qinv || third) return invalid;
  // Bounding the sizes first keeps the multiplications and reductions below cheap.
  if (Error err = CheckRSASizes({.n = BN_num_bits(n.get()),
                                 .e = BN_num_bits(e.get()),
                                 .d = BN_num_bits(d.get()),
                                 .p = BN_num_bits(p.get()),
                                 .q = BN_num_bits(q.get()),
                                 .qinv = BN_num_bits(qinv.get()),
                                 .dp = BN_num_bits(dp.get()),
                                 .dq = BN_num_bits(dq.get())})) {
    return err;
  }
  // p and q above 1 make p-1 and q-1 nonzero moduli for BN_mod. The strict comparisons catch what
  // equal bit lengths let through.
  if (BN_is_zero(e.get()) || BN_cmp(p.get(), BN_value_one()) <= 0 ||
      BN_cmp(q.get(), BN_value_one()) <= 0 || BN_cmp(d.get(), n.get()) >= 0 ||
      BN_cmp(qinv.get(), p.get()) >= 0) {
    return invalid;
  }
  // Intermediate values come from the private key, so they live in the secure heap.
  ossl::BnCtx ctx(BN_CTX_secure_new());
  ossl::Bn t(BN_secure_new()), de(BN_secure_new()), pm1(BN_secure_new()), qm1(BN_secure_new());
  if (!ctx || !t || !de || !pm1 || !qm1) return ossl::Failure("ssh: check RSA key");
  // A failed BN call and a mismatch both end the chain with ok false. Example: p=5, q=11, n=55,
  // e=3, d=27 gives de=81, with 81 mod 4 = 1 and 81 mod 10 = 1. Then dp = 27 mod 4 = 3, dq = 27
  // mod 10 = 7, and qinv=1 gives 1·11 mod 5 = 1.
  bool ok = BN_mul(t.get(), p.get(), q.get(), ctx.get()) && Equal(t.get(), n.get()) &&
            BN_sub(pm1.get(), p.get(), BN_value_one()) &&
            BN_sub(qm1.get(), q.get(), BN_value_one()) &&
            BN_mul(de.get(), d.get(), e.get(), ctx.get()) &&
            BN_mod(t.get(), de.get(), pm1.get(), ctx.get()) && BN_is_one(t.get()) &&
            BN_mod(t.get(), de.get(), qm1.get(), ctx.get()) && BN_is_one(t.get()) &&
            BN_mod(t.get(), d.get(), pm1.get(), ctx.get()) && Equal(t.get(), dp.get()) &&
            BN_mod(t.get(), d.get(), qm1.get(), ctx.get()) && Equal(t.get(), dq.get()) &&
            BN_mod_mul(t.get(), qinv.get(), q.get(), p.get(), ctx.get()) && BN_is_one(t.get());
  ossl::ClearErrors();
  return ok ? Error() : invalid;
}

// For DSA keys, whose public half is stored beside the private one: the public value must be the
// one that the private value gives, and the private value must lie in its range.
Error CheckPair(EVP_PKEY* pkey) {
  ossl::PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, pkey, nullptr));
  if (!ctx) return ossl::Failure("ssh: check key");
  // Only a result of exactly 1 passes; 0 and negative results both refuse the key.
  int ok = EVP_PKEY_pairwise_check(ctx.get()) == 1 && EVP_PKEY_private_check(ctx.get()) == 1;
  ossl::ClearErrors();
  return ok ? Error() : New("ssh: public key does not match private key");
}

// The DER form of the pair (r, s) that ECDSA and DSA produce, and back.
bool SplitDer(std::string_view der, ossl::Bn* r, ossl::Bn* s) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  // DSA and ECDSA signatures share the DER SEQUENCE of two INTEGERs, so one parser serves both.
  ossl::EcdsaSig sig(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size())));
  if (!sig) return false;
  const BIGNUM *sr, *ss;
  ECDSA_SIG_get0(sig.get(), &sr, &ss);
  // The BIGNUMs belong to sig and are freed with it, so they are duplicated.
  r->reset(BN_dup(sr));
  s->reset(BN_dup(ss));
  return *r && *s;
}

bool JoinDer(std::string_view r, std::string_view s, std::string* der) {
  ossl::EcdsaSig sig(ECDSA_SIG_new());
  if (!sig) return false;
  ossl::Bn br = ossl::FromBytes(r, false), bs = ossl::FromBytes(s, false);
  // ECDSA_SIG_set0 takes ownership only on success. On failure br and bs still free their values,
  // and on success they are released so that nothing is freed twice.
  if (!br || !bs || !ECDSA_SIG_set0(sig.get(), br.get(), bs.get())) return false;
  br.release();
  bs.release();
  unsigned char* out = nullptr;
  // With a null output pointer, i2d allocates the buffer, which is copied and then freed with
  // OPENSSL_free.
  int len = i2d_ECDSA_SIG(sig.get(), &out);
  if (len <= 0) return false;
  der->assign(reinterpret_cast<const char*>(out), static_cast<size_t>(len));
  OPENSSL_free(out);
  return true;
}

}  // namespace

Error CheckRSASize(const BIGNUM* n, const BIGNUM* e) {
  // Used where only the public half has been read; CheckRSA checks every part later.
  return CheckRSASizes({.n = BN_num_bits(n), .e = BN_num_bits(e)});
}

int64_t BitLength(std::string_view magnitude) {
  return static_cast<int64_t>(ossl::BitLength(magnitude));
}

// Fixed limits come first, then bit lengths against the value that bounds each role. For a
// 2048-bit n, a 2049-bit p is refused as exceeding the modulus of 2048 bits, while a d of equal
// length passes here.
Error CheckRSASizes(const RSASizes& s) {
  if (s.n > kMaxRSAModulusBits) return TooLarge("RSA modulus", s.n, kMaxRSAModulusBits);
  if (s.e > kMaxRSAExponentBits) return TooLarge("RSA public exponent", s.e, kMaxRSAExponentBits);
  if (s.d > s.n) return Exceeds("RSA private exponent", s.d, "modulus", s.n);
  if (s.p > s.n) return Exceeds("RSA factor p", s.p, "modulus", s.n);
  if (s.q > s.n) return Exceeds("RSA factor q", s.q, "modulus", s.n);
  if (s.qinv > s.p) return Exceeds("RSA coefficient", s.qinv, "factor p", s.p);
  if (s.dp > s.p) return Exceeds("RSA exponent dp", s.dp, "factor p", s.p);
  if (s.dq > s.q) return Exceeds("RSA exponent dq", s.dq, "factor q", s.q);
  return Error();
}

// Only p has a fixed cap; q, g and y are bounded by p, and x by q.
Error CheckDSASizes(const DSASizes& s) {
  if (s.p > kMaxDSAPrimeBits) return TooLarge("DSA prime p", s.p, kMaxDSAPrimeBits);
  if (s.q > s.p) return Exceeds("DSA subgroup order q", s.q, "prime p", s.p);
  if (s.g > s.p) return Exceeds("DSA generator g", s.g, "prime p", s.p);
  if (s.y > s.p) return Exceeds("DSA public value y", s.y, "prime p", s.p);
  if (s.x > s.q) return Exceeds("DSA private value x", s.x, "subgroup order q", s.q);
  return Error();
}

Error CheckECScalarSize(int64_t bits, int order_bits) {
  // On P-256, whose order has 256 bits, a 257-bit scalar is refused.
  if (bits > order_bits) return Exceeds("ECDSA private scalar", bits, "curve order", order_bits);
  return Error();
}

std::string_view SignatureAlgorithmFor(std::string_view key_type) {
  // RSA keys default to the SHA-512 name; every other key's algorithm name is its key type, as in
  // kAlgorithms.
  return key_type == kKeyRSA ? kSigRSASHA512 : key_type;
}

std::string MarshalSignature(const Signature& sig) {
  Writer w;
  w.String(sig.format);
  w.String(sig.blob);
  return w.Take();
}

// Exactly two SSH strings with nothing after them. Both are copied out, so sig does not depend on
// bytes outliving it.
Error ParseSignature(std::string_view bytes, Signature* sig) {
  Reader r(bytes);
  std::string_view format, blob;
  if (!r.String(&format) || !r.String(&blob)) return New("ssh: truncated signature");
  if (!r.Empty()) return New("ssh: trailing data after signature");
  sig->format = std::string(format);
  sig->blob = std::string(blob);
  return Error();
}

Error Signer::New(EVP_PKEY* raw, std::unique_ptr<Signer>* signer) {
  // pkey owns raw from here, so every early return frees it; only success hands it on to the
  // shared pointer.
  ossl::Pkey pkey(raw);
  Writer blob;
  std::string_view type;
  if (EVP_PKEY_is_a(raw, "RSA")) {
    ossl::Bn n = GetBn(raw, OSSL_PKEY_PARAM_RSA_N), e = GetBn(raw, OSSL_PKEY_PARAM_RSA_E);
    if (!n || !e) return ossl::Failure("ssh: read RSA key");
    if (Error err = CheckRSASize(n.get(), e.get())) return err;
    // WeakRSA gives a reason text, or an empty one when it finds nothing.
    if (std::string weak = ossl::WeakRSA(n.get(), e.get()); !weak.empty()) {
      return errors::New("ssh: " + weak);
    }
    if (Error err = CheckRSA(raw)) return err;
    type = kKeyRSA;
    blob.String(type);
    // The ssh-rsa blob holds the type, then e, then n.
    blob.Mpint(ossl::ToBytes(e.get()));
    blob.Mpint(ossl::ToBytes(n.get()));
  } else if (EVP_PKEY_is_a(raw, "DSA")) {
    ossl::Bn p = GetBn(raw, OSSL_PKEY_PARAM_FFC_P), q = GetBn(raw, OSSL_PKEY_PARAM_FFC_Q),
             g = GetBn(raw, OSSL_PKEY_PARAM_FFC_G), y = GetBn(raw, OSSL_PKEY_PARAM_PUB_KEY),
             x = GetBn(raw, OSSL_PKEY_PARAM_PRIV_KEY);
    if (!p || !q || !g || !y || !x) return ossl::Failure("ssh: read DSA key");
    if (Error err = CheckDSASizes({.p = BN_num_bits(p.get()),
                                   .q = BN_num_bits(q.get()),
                                   .g = BN_num_bits(g.get()),
                                   .y = BN_num_bits(y.get()),
                                   .x = BN_num_bits(x.get())})) {
      return err;
    }
    // ssh-dss signatures hold r and s in 20 bytes each.
    if (BN_num_bits(q.get()) != 160) return errors::New("ssh: unsupported DSA key size");
    // With a generator of order 2q, for one, most signatures do not verify.
    if (!ossl::DSAGeneratorHasOrderQ(p.get(), q.get(), g.get())) {
      return errors::New("ssh: invalid DSA key: the generator does not have order q");
    }
    if (Error err = CheckPair(raw)) return err;
    type = kKeyDSA;
    blob.String(type);
    blob.Mpint(ossl::ToBytes(p.get()));
    blob.Mpint(ossl::ToBytes(q.get()));
    blob.Mpint(ossl::ToBytes(g.get()));
    blob.Mpint(ossl::ToBytes(y.get()));
  } else if (EVP_PKEY_is_a(raw, "ED25519")) {
    unsigned char pub[32];
    size_t len = sizeof pub;
    if (!EVP_PKEY_get_raw_public_key(raw, pub, &len) || len != sizeof pub) {
      return ossl::Failure("ssh: read Ed25519 key");
    }
    type = kKeyEd25519;
    blob.String(type);
    blob.String(std::string_view(reinterpret_cast<const char*>(pub), len));
  } else if (EVP_PKEY_is_a(raw, "EC")) {
    // A group name that cannot be read or is not in kCurves leaves curve null, and the key is
    // refused.
    char group[64];
    size_t group_len = 0;
    const Curve* curve = nullptr;
    if (EVP_PKEY_get_utf8_string_param(raw, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group,
                                       &group_len)) {
      int nid = OBJ_txt2nid(group);
      for (const Curve& c : kCurves) {
        if (c.nid == nid) curve = &c;
      }
    }
    // A failed group lookup must not stay on libcrypto's error queue.
    ossl::ClearErrors();
    if (!curve) return errors::New("ssh: unsupported elliptic curve");
    if (!ossl::ECKeyPairMatches(raw)) {
      return errors::New("ssh: public key does not match private key");
    }
    ossl::Bn x = GetBn(raw, OSSL_PKEY_PARAM_EC_PUB_X), y = GetBn(raw, OSSL_PKEY_PARAM_EC_PUB_Y);
    if (!x || !y) return ossl::Failure("ssh: read ECDSA key");
    type = curve->key_type;
    blob.String(type);
    blob.String(curve->identifier);
    // The point is uncompressed: 04, then x and y, each padded to field_bytes. For P-521 that
    // makes 1 + 66 + 66 = 133 bytes.
    blob.String("\x04" + Padded(ossl::ToBytes(x.get()), curve->field_bytes) +
                Padded(ossl::ToBytes(y.get()), curve->field_bytes));
  } else {
    return errors::New("ssh: unsupported private key algorithm");
  }
  std::unique_ptr<Signer> s(new Signer());
  // The key is shared, so a PublicKey copied from the signer keeps it alive.
  s->public_.pkey_ = std::shared_ptr<EVP_PKEY>(pkey.release(), EVP_PKEY_free);
  s->public_.type_ = type;
  s->public_.blob_ = blob.Take();
  *signer = std::move(s);
  return Error();
}

Error Signer::Sign(std::string_view data, std::string_view algorithm, Signature* sig) const {
  const Algorithm* alg = FindAlgorithm(public_.type_, algorithm);
  if (!alg) {
    return Errorf("ssh: unsupported signature algorithm %q for key format %q", algorithm,
                  public_.type_);
  }
  // The first EVP_DigestSign gives the largest possible length, and the second writes the
  // signature and sets len to its real length. The resize trims the string, since DER signatures
  // can be shorter than that maximum.
  ossl::MdCtx ctx(EVP_MD_CTX_new());
  size_t len = 0;
  if (!ctx ||
      !EVP_DigestSignInit(ctx.get(), nullptr, DigestOf(alg->digest), nullptr,
                          public_.pkey_.get()) ||
      !EVP_DigestSign(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(data.data()),
                      data.size())) {
    return ossl::Failure("ssh: sign");
  }
  std::string out(len, '\0');
  if (!EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len,
                      reinterpret_cast<const unsigned char*>(data.data()), data.size())) {
    return ossl::Failure("ssh: sign");
  }
  out.resize(len);
  std::string value;
  // RSA and Ed25519 signatures go into the SSH blob exactly as EVP produces them.
  if (public_.type_ == kKeyRSA || public_.type_ == kKeyEd25519) {
    value = std::move(out);
  } else {
    ossl::Bn r, s;
    if (!SplitDer(out, &r, &s)) return ossl::Failure("ssh: sign");
    if (public_.type_ == kKeyDSA) {
      value = Padded(ossl::ToBytes(r.get()), 20) + Padded(ossl::ToBytes(s.get()), 20);
    } else {
      Writer w;
      w.Mpint(ossl::ToBytes(r.get()));
      w.Mpint(ossl::ToBytes(s.get()));
      value = w.Take();
    }
  }
  // The format is the algorithm that was asked for, which for RSA differs from the key type.
  sig->format = std::string(algorithm);
  sig->blob = std::move(value);
  return Error();
}

Error PublicKey::Verify(std::string_view data, const Signature& sig) const {
  const Error failed = New("ssh: signature did not verify");
  // The format must be listed for this key's type, just as in Sign.
  const Algorithm* alg = FindAlgorithm(type_, sig.format);
  if (!alg) return Errorf("ssh: signature type %s for key type %q", QuoteShort(sig.format), type_);
  std::string value;
  if (type_ == kKeyRSA) {
    // A value shorter than the modulus lost its leading zero bytes on the way: put them back.
    size_t size = static_cast<size_t>(EVP_PKEY_get_size(pkey_.get()));
    // A longer blob cannot be a signature under this key. For a 2048-bit modulus the size is 256
    // bytes, so a 255-byte blob gets one leading zero.
    if (sig.blob.size() > size) return failed;
    value = Padded(sig.blob, size);
  } else if (type_ == kKeyEd25519) {
    // Ed25519 signatures are always 64 bytes.
    if (sig.blob.size() != 64) return failed;
    value = sig.blob;
  } else if (type_ == kKeyDSA) {
    // The fixed 20-byte halves become r and s again, re-encoded as the DER that EVP verifies.
    if (sig.blob.size() != 40 || !JoinDer(std::string_view(sig.blob).substr(0, 20),
                                          std::string_view(sig.blob).substr(20), &value)) {
      return failed;
    }
  } else {
    Reader r(sig.blob);
    std::string_view rs, ss;
    // An ECDSA blob is two mpints with nothing after them.
    if (!r.Mpint(&rs) || !r.Mpint(&ss) || !r.Empty() || !JoinDer(rs, ss, &value)) return failed;
  }
  ossl::MdCtx ctx(EVP_MD_CTX_new());
  const EVP_MD* md = DigestOf(alg->digest);
  // Only a result of exactly 1 counts as verified; 0 and negative results both fail.
  int ok = ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, md, nullptr, pkey_.get()) == 1 &&
           EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(value.data()),
                            value.size(), reinterpret_cast<const unsigned char*>(data.data()),
                            data.size()) == 1;
  ossl::ClearErrors();
  return ok ? Error() : failed;
}

}  // namespace platform::ssh
