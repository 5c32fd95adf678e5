/*
 * Converts between big-endian byte strings and libcrypto numbers, and turns libcrypto's error
 * queue into errors.
 */
#include "platform/ssh/ossl.h"

#include <openssl/err.h>

#include "platform/errors/errorf.h"

namespace platform::ssh::ossl {

// An empty magnitude gives zero. On failure the Bn frees the half-made number and null is
// returned.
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

errors::Error Failure(std::string_view what) {
  // Only the earliest queued reason is reported. Clearing the rest keeps it from showing up in the
  // next failure's message.
  unsigned long code = ERR_get_error();
  const char* reason = code ? ERR_reason_error_string(code) : nullptr;
  ERR_clear_error();
  return errors::Errorf("ssh: %s: %s", what, reason ? reason : "unknown libcrypto error");
}

void ClearErrors() { ERR_clear_error(); }

}  // namespace platform::ssh::ossl
