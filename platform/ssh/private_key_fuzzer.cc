// Fuzzes the private-key reader. Inputs that begin with OpenSSH's binary magic go to the reader of
// the decoded "OPENSSH PRIVATE KEY" body, everything else to the PEM reader.
//
// The check that runs before libcrypto decodes a DER form is held against that decoder: whatever
// the check lets through is decoded here, and the key that comes out must be of the type the check
// saw, hold exactly the values that it read, and keep each of them within the bound of its role
// (worked out here again, on the decoded key). Any other value would reach libcrypto's arithmetic
// unbounded.
//
// A key that is accepted must sign, and its signature must verify, except for an RSA key with a
// factor that is not prime: the reader does not test factors for primality, and the signatures of
// such a key are refused when they are verified after signing.
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/ossl/ossl.h"
#include "platform/ssh/key_der.h"
#include "platform/ssh/keys.h"
#include "platform/ssh/pem.h"
#include "platform/ssh/private_key.h"
#include "platform/ssh/wire.h"

namespace {

namespace ossl = platform::ossl;
namespace ssh = platform::ssh;

constexpr std::string_view kMagic("openssh-key-v1\0", 15);

bool IsPrime(std::string_view magnitude) {
  ossl::Bn bn = ossl::FromBytes(magnitude, false);
  ossl::BnCtx ctx(BN_CTX_new());
  const bool prime = bn && ctx && BN_check_prime(bn.get(), ctx.get(), nullptr) == 1;
  ossl::ClearErrors();
  return prime;
}

std::string Magnitude(const EVP_PKEY* pkey, const char* param) {
  BIGNUM* raw = nullptr;
  if (!EVP_PKEY_get_bn_param(pkey, param, &raw)) __builtin_trap();
  ossl::Bn bn(raw);
  return ossl::ToBytes(bn.get());
}

int64_t Bits(const EVP_PKEY* pkey, const char* param) {
  BIGNUM* raw = nullptr;
  if (!EVP_PKEY_get_bn_param(pkey, param, &raw)) __builtin_trap();
  ossl::Bn bn(raw);
  return BN_num_bits(bn.get());
}

// Every value of a decoded key within the bound of its role.
void HoldBounds(const EVP_PKEY* pkey, std::string_view type) {
  if (type == "RSA") {
    const int64_t n = Bits(pkey, OSSL_PKEY_PARAM_RSA_N),
                  p = Bits(pkey, OSSL_PKEY_PARAM_RSA_FACTOR1),
                  q = Bits(pkey, OSSL_PKEY_PARAM_RSA_FACTOR2);
    if (n > ssh::kMaxRSAModulusBits ||
        Bits(pkey, OSSL_PKEY_PARAM_RSA_E) > ssh::kMaxRSAExponentBits ||
        Bits(pkey, OSSL_PKEY_PARAM_RSA_D) > n || p > n || q > n ||
        Bits(pkey, OSSL_PKEY_PARAM_RSA_COEFFICIENT1) > p ||
        Bits(pkey, OSSL_PKEY_PARAM_RSA_EXPONENT1) > p ||
        Bits(pkey, OSSL_PKEY_PARAM_RSA_EXPONENT2) > q) {
      __builtin_trap();
    }
  } else if (type == "DSA") {
    const int64_t p = Bits(pkey, OSSL_PKEY_PARAM_FFC_P), q = Bits(pkey, OSSL_PKEY_PARAM_FFC_Q);
    if (p > ssh::kMaxDSAPrimeBits || q > p || Bits(pkey, OSSL_PKEY_PARAM_FFC_G) > p ||
        Bits(pkey, OSSL_PKEY_PARAM_PUB_KEY) > p || Bits(pkey, OSSL_PKEY_PARAM_PRIV_KEY) > q) {
      __builtin_trap();
    }
  } else if (type == "EC") {
    if (Bits(pkey, OSSL_PKEY_PARAM_EC_P) > 521 ||
        Bits(pkey, OSSL_PKEY_PARAM_PRIV_KEY) > Bits(pkey, OSSL_PKEY_PARAM_EC_ORDER)) {
      __builtin_trap();
    }
  }
}

// Decodes what CheckDerKey lets through, and holds the key against what the check read. Gives the
// factors of an RSA key that libcrypto decoded.
void HoldCheckToDecoder(const ssh::DerKeyForm& form, std::string_view der, std::string* p,
                        std::string* q) {
  ssh::DerKeyValues read;
  if (ssh::CheckDerKey(form, der, &read)) return;
  EVP_PKEY* raw = nullptr;
  // libcrypto may refuse what the check lets through (a point off its curve): that costs nothing.
  if (ssh::DecodeDerKey(form, der, &raw)) return;
  ossl::Pkey pkey(raw);
  if (!read.type || !EVP_PKEY_is_a(raw, read.type)) __builtin_trap();
  const std::string_view type = read.type;
  for (const auto& [param, magnitude] : read.values) {
    if (type == "ED25519") {
      unsigned char seed[32];
      size_t len = sizeof seed;
      if (!EVP_PKEY_get_raw_private_key(raw, seed, &len) ||
          std::string_view(reinterpret_cast<const char*>(seed), len) != magnitude) {
        __builtin_trap();
      }
    } else if (Magnitude(raw, param) != magnitude) {
      __builtin_trap();
    }
  }
  HoldBounds(raw, type);
  if (type == "RSA") {
    BIGNUM* third = nullptr;
    if (EVP_PKEY_get_bn_param(raw, OSSL_PKEY_PARAM_RSA_FACTOR3, &third)) __builtin_trap();
    ossl::ClearErrors();
    *p = Magnitude(raw, OSSL_PKEY_PARAM_RSA_FACTOR1);
    *q = Magnitude(raw, OSSL_PKEY_PARAM_RSA_FACTOR2);
  }
}

// The factors p and q of an RSA key in OpenSSH's format, as the reader takes them.
void OpenSSHFactors(std::string_view body, std::string* p, std::string* q) {
  ssh::Reader r(body.substr(std::min(body.size(), kMagic.size())));
  std::string_view skip, section, type, values[6];
  uint32_t n;
  if (!r.String(&skip) || !r.String(&skip) || !r.String(&skip) || !r.Uint32(&n) ||
      !r.String(&skip) || !r.String(&section)) {
    return;
  }
  ssh::Reader s(section);
  if (!s.Uint32(&n) || !s.Uint32(&n) || !s.String(&type) || type != ssh::kKeyRSA) return;
  for (std::string_view& v : values) {
    if (!s.Mpint(&v)) return;
  }
  *p = std::string(values[4]);
  *q = std::string(values[5]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Large enough for a 2048-bit RSA key in PEM; larger keys only make each run slower.
  if (size > 8192) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string p, q;
  if (input.starts_with("openssh-key-v1")) {
    OpenSSHFactors(input, &p, &q);
  } else {
    ssh::PemBlock block;
    std::string_view rest;
    if (ssh::PemDecode(input, &block, &rest)) {
      if (const ssh::DerKeyForm* form = ssh::FindDerKeyForm(block.type)) {
        HoldCheckToDecoder(*form, ssh::View(block.bytes), &p, &q);
      } else if (block.type == "OPENSSH PRIVATE KEY") {
        OpenSSHFactors(ssh::View(block.bytes), &p, &q);
      }
    }
  }

  std::unique_ptr<ssh::Signer> signer;
  ssh::Error err = input.starts_with("openssh-key-v1") ? ssh::ParseOpenSSHPrivateKey(input, &signer)
                                                       : ssh::ParseRawPrivateKey(input, &signer);
  if (err) return 0;
  const ssh::PublicKey& pub = signer->Public();
  ssh::Signature sig;
  if (signer->Sign("message", ssh::SignatureAlgorithmFor(pub.Type()), &sig)) __builtin_trap();
  // The factors of an accepted RSA key were read above.
  if (pub.Type() == ssh::kKeyRSA && (p.empty() || q.empty())) __builtin_trap();
  if (pub.Verify("message", sig) && (pub.Type() != ssh::kKeyRSA || (IsPrime(p) && IsPrime(q)))) {
    __builtin_trap();
  }
  return 0;
}
