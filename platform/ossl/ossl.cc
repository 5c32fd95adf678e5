#include "platform/ossl/ossl.h"

#include <openssl/err.h>

#include "platform/errors/errorf.h"

namespace platform::ossl {

Bn FromBytes(std::string_view magnitude, bool secret) {
  Bn bn(secret ? BN_secure_new() : BN_new());
  if (!bn) return nullptr;
  if (!BN_bin2bn(reinterpret_cast<const unsigned char*>(magnitude.data()),
                 static_cast<int>(magnitude.size()), bn.get())) {
    return nullptr;
  }
  return bn;
}

std::string ToBytes(const BIGNUM* bn) {
  std::string out(static_cast<size_t>(BN_num_bytes(bn)), '\0');
  BN_bn2bin(bn, reinterpret_cast<unsigned char*>(out.data()));
  return out;
}

Pkey KeyFromParams(const char* type, int selection, OSSL_PARAM_BLD* bld) {
  Params params(OSSL_PARAM_BLD_to_param(bld));
  PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr));
  EVP_PKEY* pkey = nullptr;
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &pkey, selection, params.get()) != 1) {
    return nullptr;
  }
  return Pkey(pkey);
}

bool KnownOutcomes::Contains(const Id& id) {
  std::lock_guard<std::mutex> lock(mu_);
  for (Entry& e : entries_) {
    if (e.used != 0 && e.id == id) {
      e.used = ++clock_;
      return true;
    }
  }
  return false;
}

void KnownOutcomes::Add(const Id& id) {
  std::lock_guard<std::mutex> lock(mu_);
  Entry* oldest = &entries_[0];
  for (Entry& e : entries_) {
    if (e.used < oldest->used) oldest = &e;
  }
  oldest->id = id;
  oldest->used = ++clock_;
}

errors::Error Failure(std::string_view what) {
  unsigned long code = ERR_get_error();
  const char* reason = code ? ERR_reason_error_string(code) : nullptr;
  ERR_clear_error();
  return errors::Errorf("%s: %s", what, reason ? reason : "unknown libcrypto error");
}

void ClearErrors() { ERR_clear_error(); }

}  // namespace platform::ossl
