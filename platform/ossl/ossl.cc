/*
 * Wraps libcrypto for turning big-endian byte strings into numbers and back, building keys from
 * parameter lists, checking RSA, DSA and EC key values, and remembering SHA-256 identities of
 * outcomes known to hold. The DSA and EC checks run their libcrypto steps as one short-circuit
 * chain and then empty the error queue, so a failed check reports only false. Failure turns the
 * queue's first error into an error value and empties the queue. KnownOutcomes guards its 32
 * entries with a mutex, and IdOf makes the identities that Contains and Add take.
 */
#include "platform/ossl/ossl.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/objects.h>

#include <string>

#include "platform/errors/errorf.h"
#include "platform/fmt/fmt.h"

namespace platform::ossl {

Bn FromBytes(std::string_view magnitude, bool secret) {
  // secret only selects the allocator: secure memory for private numbers, ordinary memory
  // otherwise.
  Bn bn(secret ? BN_secure_new() : BN_new());
  if (!bn) return nullptr;
  // Leading zero bytes are dropped, and an empty magnitude gives zero: "\x00\x01\x02" becomes 258.
  if (!BN_bin2bn(reinterpret_cast<const unsigned char*>(magnitude.data()),
                 static_cast<int>(magnitude.size()), bn.get())) {
    return nullptr;
  }
  return bn;
}

std::string ToBytes(const BIGNUM* bn) {
  // BN_num_bytes is 0 for zero, so zero gives an empty string. BN_bn2bin writes exactly that many
  // bytes, with no leading zeros and no sign.
  std::string out(static_cast<size_t>(BN_num_bytes(bn)), '\0');
  BN_bn2bin(bn, reinterpret_cast<unsigned char*>(out.data()));
  return out;
}

// Example: "\x00\x01\x02" is stripped to "\x01\x02", giving (2 - 1) * 8 = 8 bits plus the 1 bit of
// the top byte 0x01, so 9.
size_t BitLength(std::string_view magnitude) {
  while (!magnitude.empty() && magnitude.front() == '\0') magnitude.remove_prefix(1);
  if (magnitude.empty()) return 0;
  size_t bits = (magnitude.size() - 1) * 8;
  // Counts the bits of the top byte, which is nonzero here because leading zeros were stripped.
  for (auto top = static_cast<unsigned char>(magnitude.front()); top != 0; top >>= 1) ++bits;
  return bits;
}

Pkey KeyFromParams(const char* type, int selection, OSSL_PARAM_BLD* bld) {
  // bld stays with the caller. params and ctx are freed on every return, and a null from either
  // one short-circuits to the failure return.
  Params params(OSSL_PARAM_BLD_to_param(bld));
  PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr));
  EVP_PKEY* pkey = nullptr;
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &pkey, selection, params.get()) != 1) {
    return nullptr;
  }
  // The key pointer is filled only on success, so ownership passes to the caller here.
  return Pkey(pkey);
}

std::string WeakRSA(const BIGNUM* n, const BIGNUM* e) {
  return WeakRSA(static_cast<size_t>(BN_num_bits(n)), static_cast<size_t>(BN_num_bits(e)),
                 BN_is_odd(e));
}

// The checks run in a fixed order and only the first reason is returned: a 768-bit modulus with e
// = 2 reports the modulus, not the even exponent.
std::string WeakRSA(size_t n_bits, size_t e_bits, bool e_odd) {
  if (n_bits < kMinRSAModulusBits) {
    return fmt::Sprintf("RSA modulus of %d bits is below the minimum of %d bits", n_bits,
                        kMinRSAModulusBits);
  }
  // Fewer than two bits: the exponent is 0 or 1, which is its bit length.
  if (e_bits < 2) return fmt::Sprintf("RSA public exponent %d is below 3", e_bits);
  if (!e_odd) return "RSA public exponent is even";
  return "";
}

bool IsWeakRSA(size_t n_bits, size_t e_bits, bool e_odd) {
  // Must refuse exactly the cases for which WeakRSA gives a reason. The test checks that the two
  // agree.
  return n_bits < kMinRSAModulusBits || e_bits < 2 || !e_odd;
}

bool DSAGeneratorHasOrderQ(const BIGNUM* p, const BIGNUM* q, const BIGNUM* g) {
  BnCtx ctx(BN_CTX_new());
  Bn pm1(BN_new()), t(BN_new());
  // The order matters: p > 1 comes before p-1 is computed, and the range and primality checks come
  // before the modular exponentiation. With q prime and g ≠ 1, g^q = 1 means g has order exactly
  // q.
  const bool ok = ctx && pm1 && t && BN_cmp(p, BN_value_one()) > 0 &&
                  BN_sub(pm1.get(), p, BN_value_one()) && BN_cmp(g, BN_value_one()) > 0 &&
                  BN_cmp(g, pm1.get()) < 0 && BN_check_prime(q, ctx.get(), nullptr) == 1 &&
                  BN_mod(t.get(), pm1.get(), q, ctx.get()) && BN_is_zero(t.get()) &&
                  BN_mod_exp(t.get(), g, q, p, ctx.get()) && BN_is_one(t.get());
  // Any failed step may have queued errors. A false result stands alone.
  ClearErrors();
  return ok;
}

bool ECKeyPairMatches(EVP_PKEY* pkey) {
  char name[64];
  // 133 bytes hold an uncompressed point with 66-byte coordinates, as for P-521. A longer encoding
  // makes the fetch fail, so have is false.
  unsigned char point[1 + 2 * 66];
  size_t name_len = 0, point_len = 0;
  BIGNUM* raw_d = nullptr;
  // All three parameters must be fetched. raw_d stays null when an earlier fetch fails, and d owns
  // it either way.
  const bool have = EVP_PKEY_get_utf8_string_param(pkey, OSSL_PKEY_PARAM_GROUP_NAME, name,
                                                   sizeof name, &name_len) &&
                    EVP_PKEY_get_octet_string_param(pkey, OSSL_PKEY_PARAM_PUB_KEY, point,
                                                    sizeof point, &point_len) &&
                    EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_PRIV_KEY, &raw_d);
  Bn d(raw_d);
  // NIST names such as "P-256" are tried first, then libcrypto short names.
  int nid = have ? EC_curve_nist2nid(name) : NID_undef;
  if (nid == NID_undef && have) nid = OBJ_sn2nid(name);
  EcGroup group(nid != NID_undef ? EC_GROUP_new_by_curve_name(nid) : nullptr);
  BnCtx ctx(BN_CTX_secure_new());
  EcPoint q(group ? EC_POINT_new(group.get()) : nullptr),
      derived(group ? EC_POINT_new(group.get()) : nullptr);
  // The scalar must lie in [1, order). The stored point is decoded, must not be at infinity, and
  // must equal d·G, the generator multiplied by d.
  const bool ok = have && group && ctx && q && derived && !BN_is_zero(d.get()) &&
                  !BN_is_negative(d.get()) &&
                  BN_cmp(d.get(), EC_GROUP_get0_order(group.get())) < 0 &&
                  EC_POINT_oct2point(group.get(), q.get(), point, point_len, ctx.get()) &&
                  !EC_POINT_is_at_infinity(group.get(), q.get()) &&
                  EC_POINT_mul(group.get(), derived.get(), d.get(), nullptr, nullptr, ctx.get()) &&
                  EC_POINT_cmp(group.get(), q.get(), derived.get(), ctx.get()) == 0;
  ClearErrors();
  return ok;
}

bool KnownOutcomes::IdOf(std::span<const std::string_view> fields, Id* id) {
  MdCtx md(EVP_MD_CTX_new());
  // Each failed step keeps ok false, and the later libcrypto calls are skipped.
  bool ok = md && EVP_DigestInit_ex(md.get(), EVP_sha256(), nullptr) == 1;
  for (std::string_view field : fields) {
    // Example: the field "ab" is hashed as 00 00 00 02 'a' 'b'. The prefix keeps ("a", "bc") and
    // ("ab", "c") apart.
    const auto n = static_cast<uint32_t>(field.size());
    const unsigned char length[4] = {
        static_cast<unsigned char>(n >> 24), static_cast<unsigned char>(n >> 16),
        static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)};
    ok = ok && EVP_DigestUpdate(md.get(), length, sizeof length) == 1 &&
         EVP_DigestUpdate(md.get(), field.data(), field.size()) == 1;
  }
  unsigned int n = 0;
  // A digest of any length other than 32 bytes counts as a failure.
  ok = ok && EVP_DigestFinal_ex(md.get(), id->data(), &n) == 1 && n == id->size();
  ClearErrors();
  return ok;
}

bool KnownOutcomes::Contains(const Id& id) {
  std::lock_guard<std::mutex> lock(mu_);
  for (Entry& e : entries_) {
    // Empty entries (used 0) hold zeroed ids and must not match. A hit refreshes used, so the
    // entry becomes the most recent.
    if (e.used != 0 && e.id == id) {
      e.used = ++clock_;
      return true;
    }
  }
  return false;
}

void KnownOutcomes::Add(const Id& id) {
  std::lock_guard<std::mutex> lock(mu_);
  // The entry with the smallest used is replaced. Empty entries have 0, so they fill first, in
  // order. clock_ only grows, so every filled entry has a distinct used.
  Entry* oldest = &entries_[0];
  for (Entry& e : entries_) {
    if (e.used < oldest->used) oldest = &e;
  }
  oldest->id = id;
  oldest->used = ++clock_;
}

errors::Error Failure(std::string_view what) {
  // ERR_get_error removes the earliest queued error. ERR_clear_error then drops the ones queued
  // after it.
  unsigned long code = ERR_get_error();
  const char* reason = code ? ERR_reason_error_string(code) : nullptr;
  ERR_clear_error();
  return errors::Errorf("%s: %s", what, reason ? reason : "unknown libcrypto error");
}

void ClearErrors() { ERR_clear_error(); }

}  // namespace platform::ossl
