/*
 * Tests number conversion, the error-queue message, the RSA and DSA value checks, and the EC
 * key-pair check against keys that libcrypto accepts but that do not match.
 */
#include "platform/ossl/ossl.h"

#include <gtest/gtest.h>
#include <openssl/bnerr.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>

namespace platform::ossl {
namespace {

TEST(OsslTest, NumbersKeepTheirMagnitude) {
  for (bool secret : {false, true}) {
    // The leading zero byte must disappear, for both ordinary and secure numbers.
    Bn bn = FromBytes(std::string_view("\x00\x01\x02", 3), secret);
    ASSERT_TRUE(bn);
    EXPECT_EQ(ToBytes(bn.get()), "\x01\x02");
    EXPECT_EQ(BN_get_flags(bn.get(), BN_FLG_SECURE) != 0, secret);
  }
  // An empty magnitude is zero, and zero converts back to an empty string.
  EXPECT_EQ(ToBytes(FromBytes("", false).get()), "");
}

TEST(OsslTest, FailureTakesTheFirstReasonAndEmptiesTheQueue) {
  // Two errors are queued: only the first one's reason may appear, and the second must be gone
  // afterwards.
  ERR_raise(ERR_LIB_BN, BN_R_DIV_BY_ZERO);
  ERR_raise(ERR_LIB_BN, BN_R_NO_INVERSE);
  EXPECT_EQ(Failure("ssh: sign").Text(), "ssh: sign: div by zero");
  EXPECT_EQ(ERR_peek_error(), 0u);
  EXPECT_EQ(Failure("ssh: sign").Text(), "ssh: sign: unknown libcrypto error");
}

Bn Dec(const char* text) {
  BIGNUM* bn = nullptr;
  EXPECT_GT(BN_dec2bn(&bn, text), 0) << text;
  return Bn(bn);
}

// A number with exactly bits bits: only its top bit is set.
Bn Bits(int bits) {
  Bn bn(BN_new());
  EXPECT_TRUE(BN_set_bit(bn.get(), bits - 1));
  return bn;
}

TEST(OsslTest, WeakRSA) {
  const struct {
    int n_bits;
    const char* e;
    std::string want;
  } cases[] = {
      {1024, "65537", ""},
      {1024, "3", ""},
      {1023, "65537", "RSA modulus of 1023 bits is below the minimum of 1024 bits"},
      {768, "65537", "RSA modulus of 768 bits is below the minimum of 1024 bits"},
      {2048, "1", "RSA public exponent 1 is below 3"},
      {2048, "0", "RSA public exponent 0 is below 3"},
      {2048, "2", "RSA public exponent is even"},
      {2048, "65536", "RSA public exponent is even"},
  };
  for (const auto& c : cases) {
    const Bn n = Bits(c.n_bits), e = Dec(c.e);
    EXPECT_EQ(WeakRSA(n.get(), e.get()), c.want) << c.n_bits << " " << c.e;
    // The size-based overload must refuse exactly the cases that have a reason.
    EXPECT_EQ(IsWeakRSA(BN_num_bits(n.get()), BN_num_bits(e.get()), BN_is_odd(e.get())),
              !c.want.empty())
        << c.n_bits << " " << c.e;
  }
}

TEST(OsslTest, DSAGeneratorHasOrderQ) {
  // p = 2q + 1 with q = 11: p = 23. 4 = 2^2 has order 11; 22 = -1 has order 2; 5 has order 22.
  Bn p = Dec("23"), q = Dec("11");
  EXPECT_TRUE(DSAGeneratorHasOrderQ(p.get(), q.get(), Dec("4").get()));
  // 0 and 1 fail g > 1; 22 fails g < p-1; 23 is p itself; 5 and 19 have order 22, not 11.
  for (const char* g : {"0", "1", "22", "23", "5", "19" /* 23 - 4: order 22 */}) {
    EXPECT_FALSE(DSAGeneratorHasOrderQ(p.get(), q.get(), Dec(g).get())) << g;
  }
  // q that does not divide p-1, and q that is not prime (with g = 1 + something of order 1).
  EXPECT_FALSE(DSAGeneratorHasOrderQ(p.get(), Dec("7").get(), Dec("4").get()));
  // 33 divides 66 = 67 - 1 but is not prime, so the primality step refuses it.
  EXPECT_FALSE(DSAGeneratorHasOrderQ(Dec("67").get(), Dec("33").get(), Dec("4").get()));
}

// Builds an "EC" key pair through KeyFromParams from any point and scalar, so that mismatched
// pairs can be made.
Pkey ECKey(const char* group, std::string_view point, const BIGNUM* d) {
  ParamBld bld(OSSL_PARAM_BLD_new());
  EXPECT_TRUE(OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, group, 0));
  EXPECT_TRUE(OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(),
                                               point.size()));
  EXPECT_TRUE(OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_PRIV_KEY, d));
  return KeyFromParams("EC", EVP_PKEY_KEYPAIR, bld.get());
}

std::string PointOf(EVP_PKEY* key) {
  // 133 bytes hold the largest uncompressed point, that of P-521.
  unsigned char point[133];
  size_t len = 0;
  EXPECT_TRUE(
      EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &len));
  return std::string(reinterpret_cast<char*>(point), len);
}

TEST(OsslTest, ECKeyPairMatches) {
  for (const char* curve : {"P-256", "P-384", "P-521"}) {
    SCOPED_TRACE(curve);
    Pkey good(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", curve));
    ASSERT_TRUE(good);
    EXPECT_TRUE(ECKeyPairMatches(good.get()));
    BIGNUM* raw = nullptr;
    ASSERT_TRUE(EVP_PKEY_get_bn_param(good.get(), OSSL_PKEY_PARAM_PRIV_KEY, &raw));
    Bn d(raw);
    const std::string point = PointOf(good.get());
    EcGroup group(EC_GROUP_new_by_curve_name(EC_curve_nist2nid(curve)));
    ASSERT_TRUE(group);
    Bn order(BN_dup(EC_GROUP_get0_order(group.get())));
    // d + 1 is a valid scalar, but it does not give the stored point.
    Bn d1(BN_dup(d.get()));
    ASSERT_TRUE(BN_add_word(d1.get(), 1));
    Bn zero(BN_new());
    BN_zero(zero.get());

    // Another scalar for the point; the scalars 0 and the order, which give the point at infinity;
    // the point at infinity itself.
    Pkey other = ECKey(curve, point, d1.get());
    ASSERT_TRUE(other);
    EXPECT_FALSE(ECKeyPairMatches(other.get()));
    for (const BIGNUM* scalar : {zero.get(), order.get()}) {
      // The single zero byte encodes the point at infinity. libcrypto may refuse such a key, and
      // only a key it builds is checked.
      Pkey k = ECKey(curve, std::string(1, '\0'), scalar);
      if (k) {
        EXPECT_FALSE(ECKeyPairMatches(k.get()));
      }
    }
    Pkey infinity = ECKey(curve, std::string(1, '\0'), d.get());
    // libcrypto builds a key from the point at infinity without complaint.
    ASSERT_TRUE(infinity);
    EXPECT_FALSE(ECKeyPairMatches(infinity.get()));
    // Refused keys may have queued errors, which must not reach the next curve's checks.
    ClearErrors();
  }
}

}  // namespace
}  // namespace platform::ossl
