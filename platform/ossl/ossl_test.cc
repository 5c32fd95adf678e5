#include "platform/ossl/ossl.h"

#include <gtest/gtest.h>
#include <openssl/bnerr.h>
#include <openssl/err.h>

namespace platform::ossl {
namespace {

TEST(OsslTest, NumbersKeepTheirMagnitude) {
  for (bool secret : {false, true}) {
    Bn bn = FromBytes(std::string_view("\x00\x01\x02", 3), secret);
    ASSERT_TRUE(bn);
    EXPECT_EQ(ToBytes(bn.get()), "\x01\x02");
    EXPECT_EQ(BN_get_flags(bn.get(), BN_FLG_SECURE) != 0, secret);
  }
  EXPECT_EQ(ToBytes(FromBytes("", false).get()), "");
}

TEST(OsslTest, FailureTakesTheFirstReasonAndEmptiesTheQueue) {
  ERR_raise(ERR_LIB_BN, BN_R_DIV_BY_ZERO);
  ERR_raise(ERR_LIB_BN, BN_R_NO_INVERSE);
  EXPECT_EQ(Failure("ssh: sign").Text(), "ssh: sign: div by zero");
  EXPECT_EQ(ERR_peek_error(), 0u);
  EXPECT_EQ(Failure("ssh: sign").Text(), "ssh: sign: unknown libcrypto error");
}

}  // namespace
}  // namespace platform::ossl
