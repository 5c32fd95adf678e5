/*
 * Turns unencrypted private-key files into Signers. ParseRawPrivateKey takes the first PEM block
 * and refuses encrypted ones. It sends OpenSSH blocks to ParseOpenSSHPrivateKey and other block
 * types to the DER key forms. ParseOpenSSHPrivateKey checks the header and the private section's
 * check values, then reads RSA, Ed25519 or ECDSA values through a Reader into an EVP_PKEY. Sizes
 * are bounded before any value becomes a number, and every key ends in Signer::New, which takes
 * the EVP_PKEY over.
 */
#include "platform/ssh/private_key.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/objects.h>

#include "platform/errors/errorf.h"
#include "platform/ossl/ossl.h"
#include "platform/ssh/key_der.h"
#include "platform/ssh/pem.h"
#include "platform/ssh/quote.h"
#include "platform/ssh/wire.h"

namespace platform::ssh {
namespace {

using errors::Errorf;
using errors::New;

// The magic includes its terminating NUL, hence the explicit length 15. Built from the literal
// alone, the view would stop at 14.
constexpr std::string_view kOpenSSHMagic("openssh-key-v1\0", 15);

Error Malformed() { return New("ssh: malformed OpenSSH key"); }
Error Passphrase() { return New("ssh: this private key is passphrase protected"); }

// A key pair from parameters, as libcrypto's key management for name takes them.
Error FromData(const char* name, OSSL_PARAM_BLD* bld, EVP_PKEY** pkey) {
  // *pkey is written only on success; on failure the error carries libcrypto's reason.
  ossl::Pkey key = ossl::KeyFromParams(name, EVP_PKEY_KEYPAIR, bld);
  if (!key) return ossl::Failure("ssh: load key");
  *pkey = key.release();
  return Error();
}

Error ReadRSA(Reader* r, EVP_PKEY** pkey) {
  // This is the order the OpenSSH format stores them in: n, e, d, the coefficient iqmp, then p and
  // q.
  std::string_view n, e, d, iqmp, p, q;
  if (!r->Mpint(&n) || !r->Mpint(&e) || !r->Mpint(&d) || !r->Mpint(&iqmp) || !r->Mpint(&p) ||
      !r->Mpint(&q)) {
    return Malformed();
  }
  // Each value is bounded by its role before it becomes a number, and so before the arithmetic
  // below and in Signer::New.
  if (Error err = CheckRSASizes({.n = BitLength(n),
                                 .e = BitLength(e),
                                 .d = BitLength(d),
                                 .p = BitLength(p),
                                 .q = BitLength(q),
                                 .qinv = BitLength(iqmp)})) {
    return err;
  }
  // The public n and e use ordinary allocations. d, p, q and the coefficient go to secure memory,
  // as do the derived dp and dq, the scratch t and the context.
  ossl::Bn bn = ossl::FromBytes(n, false), be = ossl::FromBytes(e, false),
           bd = ossl::FromBytes(d, true), bp = ossl::FromBytes(p, true),
           bq = ossl::FromBytes(q, true), bqinv = ossl::FromBytes(iqmp, true);
  ossl::Bn dp(BN_secure_new()), dq(BN_secure_new()), t(BN_secure_new());
  ossl::BnCtx ctx(BN_CTX_secure_new());
  if (!bn || !be || !bd || !bp || !bq || !bqinv || !dp || !dq || !t || !ctx) {
    return ossl::Failure("ssh: load key");
  }
  // The file leaves out d mod (p-1) and d mod (q-1); libcrypto wants them.
  if (BN_cmp(bp.get(), BN_value_one()) <= 0 || BN_cmp(bq.get(), BN_value_one()) <= 0 ||
      !BN_sub(t.get(), bp.get(), BN_value_one()) ||
      !BN_mod(dp.get(), bd.get(), t.get(), ctx.get()) ||
      !BN_sub(t.get(), bq.get(), BN_value_one()) ||
      !BN_mod(dq.get(), bd.get(), t.get(), ctx.get())) {
    // p or q of 0 or 1 would make t zero or negative, so they are refused before BN_mod (p = 1
    // gives t = 0, a division by zero). Queued errors are dropped because the message says it in
    // other words.
    ossl::ClearErrors();
    return New("ssh: invalid RSA private key");
  }
  // FACTOR1 and EXPONENT1 belong to p, and FACTOR2 and EXPONENT2 to q, with iqmp as COEFFICIENT1,
  // so p and q must not be swapped.
  ossl::ParamBld bld(OSSL_PARAM_BLD_new());
  if (!bld || !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, bn.get()) ||
      !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, be.get()) ||
      !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_D, bd.get()) ||
      !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_FACTOR1, bp.get()) ||
      !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_FACTOR2, bq.get()) ||
      !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_EXPONENT1, dp.get()) ||
      !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_EXPONENT2, dq.get()) ||
      !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_COEFFICIENT1, bqinv.get())) {
    return ossl::Failure("ssh: load key");
  }
  return FromData("RSA", bld.get(), pkey);
}

Error ReadEd25519(Reader* r, EVP_PKEY** pkey) {
  std::string_view pub, priv;
  if (!r->String(&pub) || !r->String(&priv)) return Malformed();
  // The private length is checked first, so a short private part gets its own message.
  if (priv.size() != 64) return New("ssh: private key unexpected length");
  if (pub.size() != 32) return Malformed();
  // The private part is the 32-byte seed followed by the public key again.
  ossl::Pkey key(EVP_PKEY_new_raw_private_key(
      EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(priv.data()), 32));
  unsigned char derived[32];
  size_t len = sizeof derived;
  if (!key || !EVP_PKEY_get_raw_public_key(key.get(), derived, &len) || len != 32) {
    return ossl::Failure("ssh: load key");
  }
  // The public key derived from the 32-byte seed must equal both the public string and the copy in
  // the private part's last 32 bytes.
  const std::string_view derived_view(reinterpret_cast<const char*>(derived), len);
  if (derived_view != pub || derived_view != priv.substr(32)) {
    return New("ssh: public key does not match private key");
  }
  *pkey = key.release();
  return Error();
}

Error ReadECDSA(Reader* r, std::string_view type, EVP_PKEY** pkey) {
  struct Curve {
    std::string_view type, identifier;
    int nid;
    int bits;  // of the field and of the order
  };
  static constexpr Curve kCurves[] = {{kKeyECDSA256, "nistp256", NID_X9_62_prime256v1, 256},
                                      {kKeyECDSA384, "nistp384", NID_secp384r1, 384},
                                      {kKeyECDSA521, "nistp521", NID_secp521r1, 521}};
  // Callers pass only the three ECDSA names, so the loop finds a curve.
  const Curve* curve = nullptr;
  for (const Curve& c : kCurves) {
    if (c.type == type) curve = &c;
  }
  std::string_view identifier, point, scalar;
  if (!r->String(&identifier) || !r->String(&point) || !r->Mpint(&scalar)) return Malformed();
  // The curve named inside the section must agree with the key type; for example, nistp384 under
  // ecdsa-sha2-nistp256 is refused.
  if (identifier != curve->identifier) {
    return Errorf("ssh: curve %s does not match key type %q", QuoteShort(identifier), type);
  }
  // The longest encoding of a point is 04, then both coordinates.
  if (point.size() > 1 + 2 * static_cast<size_t>((curve->bits + 7) / 8)) {
    // For example, P-256 allows up to 1 + 2*32 = 65 bytes and P-521 allows 1 + 2*66 = 133. Shorter
    // encodings are left for libcrypto to judge.
    return New("ssh: invalid ECDSA public key");
  }
  if (Error err = CheckECScalarSize(BitLength(scalar), curve->bits)) return err;
  ossl::Bn d = ossl::FromBytes(scalar, true);
  ossl::ParamBld bld(OSSL_PARAM_BLD_new());
  if (!d || !bld ||
      !OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME,
                                       OBJ_nid2sn(curve->nid), 0) ||
      !OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(),
                                        point.size()) ||
      !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_PRIV_KEY, d.get())) {
    return ossl::Failure("ssh: load key");
  }
  // Any failure to build the pair replaces libcrypto's reason with this message.
  if (FromData("EC", bld.get(), pkey)) return New("ssh: invalid ECDSA public key");
  return Error();
}

}  // namespace

Error ParseOpenSSHPrivateKey(std::string_view binary, std::unique_ptr<Signer>* signer) {
  if (!binary.starts_with(kOpenSSHMagic)) return New("ssh: invalid openssh private key format");
  Reader r(binary.substr(kOpenSSHMagic.size()));
  std::string_view cipher, kdf, kdf_options, public_key, private_section;
  uint32_t keys;
  if (!r.String(&cipher) || !r.String(&kdf) || !r.String(&kdf_options) || !r.Uint32(&keys)) {
    return New("ssh: truncated openssh private key header");
  }
  if (keys != 1) return New("ssh: multi-key files are not supported");
  if (!r.String(&public_key) || !r.String(&private_section)) {
    return New("ssh: truncated openssh private key header");
  }
  // Trailing data is refused before the cipher is looked at, so an encrypted file with extra bytes
  // also gets this message.
  if (!r.Empty()) return New("ssh: trailing data after openssh private key");
  // Only cipher and KDF "none" are read; anything else means a passphrase. With "none", the KDF
  // options must be empty.
  if (cipher != "none" || kdf != "none") return Passphrase();
  if (!kdf_options.empty()) return New("ssh: invalid openssh private key");

  Reader p(private_section);
  uint32_t check1, check2;
  std::string_view type;
  // The private section opens with two 32-bit check values, which must be equal, and then the key
  // type.
  if (!p.Uint32(&check1) || !p.Uint32(&check2) || check1 != check2 || !p.String(&type)) {
    return Malformed();
  }
  EVP_PKEY* pkey = nullptr;
  Error err;
  if (type == kKeyRSA) {
    err = ReadRSA(&p, &pkey);
  } else if (type == kKeyEd25519) {
    err = ReadEd25519(&p, &pkey);
  } else if (type == kKeyECDSA256 || type == kKeyECDSA384 || type == kKeyECDSA521) {
    err = ReadECDSA(&p, type, &pkey);
  } else {
    return New("ssh: unhandled key type");
  }
  if (err) return err;
  std::unique_ptr<Signer> key;
  // Signer::New checks the key and that its halves belong together; the comment and padding are
  // checked only after it.
  if (Error err = Signer::New(pkey, &key)) return err;

  std::string_view comment;
  if (!p.String(&comment)) return Malformed();
  // The section is filled up to a whole cipher block with the bytes 1, 2, 3...
  std::string_view padding = p.Rest();
  // For example, 3 bytes of padding must be 01 02 03. More than 255 bytes never match, because a
  // byte cannot reach 256.
  for (size_t i = 0; i < padding.size(); ++i) {
    if (static_cast<unsigned char>(padding[i]) != i + 1) {
      return New("ssh: padding not as expected");
    }
  }
  *signer = std::move(key);
  return Error();
}

Error ParseRawPrivateKey(std::string_view data, std::unique_ptr<Signer>* signer) {
  PemBlock block;
  std::string_view rest;
  // Only the first well-formed block is used, and anything after it is ignored.
  if (!PemDecode(data, &block, &rest)) return New("ssh: no key found");
  // An ENCRYPTED Proc-Type is refused before the body is parsed.
  if (block.proc_type_encrypted) return Passphrase();
  const std::string_view der = View(block.bytes);
  if (block.type == "OPENSSH PRIVATE KEY") return ParseOpenSSHPrivateKey(der, signer);
  const DerKeyForm* form = FindDerKeyForm(block.type);
  if (!form) return Errorf("ssh: unsupported key type %s", QuoteShort(block.type));
  EVP_PKEY* pkey = nullptr;
  // DecodeDerKey runs only when CheckDerKey succeeds, and either error is returned unchanged.
  Error err = CheckDerKey(*form, der);
  if (!err) err = DecodeDerKey(*form, der, &pkey);
  if (err) return err;
  return Signer::New(pkey, signer);
}

}  // namespace platform::ssh
