// Ownership of libcrypto objects, and libcrypto failures as errors. Private to platform/ssh.
#pragma once

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/errors/error.h"

namespace platform::ssh::ossl {

struct Free {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
  // Every number is cleared: some of them are private.
  void operator()(BIGNUM* p) const { BN_clear_free(p); }
  void operator()(BN_CTX* p) const { BN_CTX_free(p); }
  void operator()(OSSL_PARAM_BLD* p) const { OSSL_PARAM_BLD_free(p); }
  void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
};

using Pkey = std::unique_ptr<EVP_PKEY, Free>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, Free>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, Free>;
using Bn = std::unique_ptr<BIGNUM, Free>;
using BnCtx = std::unique_ptr<BN_CTX, Free>;
using ParamBld = std::unique_ptr<OSSL_PARAM_BLD, Free>;
using Params = std::unique_ptr<OSSL_PARAM, Free>;

// A number from its big-endian magnitude. Private numbers live in OpenSSL's secure allocations, and
// every parameter list built from them is cleared when freed.
Bn FromBytes(std::string_view magnitude, bool secret);
// The big-endian magnitude of a public number.
std::string ToBytes(const BIGNUM* bn);

// "ssh: <what>: <libcrypto's reason>", taking libcrypto's error queue with it.
errors::Error Failure(std::string_view what);
// Forgets libcrypto's queued errors after a failure that is reported in other words.
void ClearErrors();

}  // namespace platform::ssh::ossl
