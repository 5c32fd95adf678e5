// The DER private-key forms that libcrypto decodes (PKCS #1, SEC 1, OpenSSL's DSA form, PKCS #8),
// checked before it decodes them. libcrypto's decoders do arithmetic with what they read (for a
// PKCS #8 DSA or DH key, g^x mod p at once), and so do the checks after them: an integer of a few
// megabytes costs seconds to minutes there. The check reads the whole body as strict DER from its
// first octet, takes only the algorithms and curves that Signer::New accepts, and bounds every
// integer by its role, all before libcrypto sees a byte.
#pragma once

#include <openssl/types.h>

#include <string_view>
#include <utility>
#include <vector>

#include "platform/errors/error.h"

namespace platform::ssh {

using errors::Error;

// A DER private-key form, by the PEM block type that holds it.
struct DerKeyForm {
  std::string_view
      pem_type;           // "RSA PRIVATE KEY", "EC PRIVATE KEY", "DSA PRIVATE KEY", "PRIVATE KEY"
  std::string_view what;  // in error texts: "PKCS #1 RSA private key", ...
  const char* structure;  // libcrypto's name of the structure: "type-specific", "PrivateKeyInfo"
  const char* key_type;   // libcrypto's key type; none for PKCS #8, which names its algorithm
};

// The form held by blocks of pem_type; none for other types.
const DerKeyForm* FindDerKeyForm(std::string_view pem_type);

// What CheckDerKey read: libcrypto's type of the key ("RSA", "DSA", "EC", "ED25519") and its
// integers by libcrypto's parameter names (OSSL_PKEY_PARAM_RSA_N, ...), each as the magnitude that
// libcrypto reads, without leading zero octets. An EC key has its private scalar here, an Ed25519
// key its 32 private octets.
struct DerKeyValues {
  const char* type = nullptr;
  std::vector<std::pair<const char*, std::string_view>> values;
};

// Checks der, the body of a block in form, before libcrypto decodes it. Refuses:
//   - what is not strict DER of the form, with nothing after it: "ssh: malformed <what>";
//   - a PKCS #8 algorithm other than RSA, DSA, EC and Ed25519: "ssh: unsupported private key
//     algorithm"; an EC key on a curve other than P-256, P-384 and P-521, or whose curve's
//     parameters are larger than theirs: "ssh: unsupported elliptic curve";
//   - an RSA key with more than two factors: "ssh: invalid RSA private key";
//   - integers too large for their role: the texts of CheckRSASizes, CheckDSASizes and
//     CheckECScalarSize.
// When values is given, it gets what was read.
Error CheckDerKey(const DerKeyForm& form, std::string_view der, DerKeyValues* values = nullptr);

// libcrypto's decoding of der, a key pair in form, which CheckDerKey has accepted: "ssh: malformed
// <what>" when libcrypto refuses it.
Error DecodeDerKey(const DerKeyForm& form, std::string_view der, EVP_PKEY** pkey);

}  // namespace platform::ssh
