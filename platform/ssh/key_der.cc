#include "platform/ssh/key_der.h"

#include <openssl/core_names.h>
#include <openssl/decoder.h>
#include <openssl/evp.h>

#include "platform/errors/errorf.h"
#include "platform/ossl/ossl.h"
#include "platform/ssh/der.h"
#include "platform/ssh/keys.h"

namespace platform::ssh {
namespace {

using errors::Errorf;
using errors::New;

constexpr DerKeyForm kForms[] = {
    {"RSA PRIVATE KEY", "PKCS #1 RSA private key", "type-specific", "RSA"},
    {"EC PRIVATE KEY", "SEC 1 EC private key", "type-specific", "EC"},
    {"DSA PRIVATE KEY", "DSA private key", "type-specific", "DSA"},
    {"PRIVATE KEY", "PKCS #8 private key", "PrivateKeyInfo", nullptr},
};

// Object identifiers, as the contents of their DER encoding.
constexpr std::string_view kRSAEncryption("\x2a\x86\x48\x86\xf7\x0d\x01\x01\x01", 9);
constexpr std::string_view kDSA("\x2a\x86\x48\xce\x38\x04\x01", 7);
constexpr std::string_view kECPublicKey("\x2a\x86\x48\xce\x3d\x02\x01", 7);
constexpr std::string_view kEd25519("\x2b\x65\x70", 3);
constexpr std::string_view kPrimeField("\x2a\x86\x48\xce\x3d\x01\x01", 7);

// The named curves accepted, and the size of their field, which their order has as well.
struct NamedCurve {
  std::string_view oid;
  int bits;
};

constexpr NamedCurve kNamedCurves[] = {
    {std::string_view("\x2a\x86\x48\xce\x3d\x03\x01\x07", 8), 256},  // P-256, prime256v1
    {std::string_view("\x2b\x81\x04\x00\x22", 5), 384},              // P-384, secp384r1
    {std::string_view("\x2b\x81\x04\x00\x23", 5), 521},              // P-521, secp521r1
};

// The largest field of the curves accepted, P-521's.
constexpr int kMaxFieldBits = 521;

// A curve as a key file gives it: its encoding, to compare with a second one, and the sizes that
// bound the values on it.
struct Curve {
  std::string_view encoding;
  int64_t order_bits = 0;
  int64_t field_bytes = 0;
};

size_t BytesOf(int64_t bits) { return static_cast<size_t>((bits + 7) / 8); }

std::string_view StripZeros(std::string_view magnitude) {
  while (!magnitude.empty() && magnitude.front() == '\0') magnitude.remove_prefix(1);
  return magnitude;
}

// A body that is not strict DER of its form, or that libcrypto does not read.
Error MalformedKey(const DerKeyForm& form) { return Errorf("ssh: malformed %s", form.what); }

// The contents of der, which must be one SEQUENCE with nothing after it.
bool WholeSequence(std::string_view der, std::string_view* contents) {
  der::Reader r(der);
  return r.Element(der::kSequence, contents) && r.Empty();
}

class Checker {
 public:
  Checker(const DerKeyForm& form, DerKeyValues* values) : form_(form), values_(values) {}

  Error Malformed() const { return MalformedKey(form_); }

  void Type(const char* type) {
    if (values_) values_->type = type;
  }
  void Keep(const char* param, std::string_view magnitude) {
    if (values_) values_->values.emplace_back(param, StripZeros(magnitude));
  }

  // RSAPrivateKey (RFC 8017, appendix A.1.2), the whole of der: version 0, then n, e, d, p, q,
  // d mod (p-1), d mod (q-1) and q^-1 mod p. Version 1 adds further factors, which libcrypto would
  // multiply together as it reads them.
  Error RSA(std::string_view der) {
    std::string_view body, version, n, e, d, p, q, dp, dq, qinv;
    if (!WholeSequence(der, &body)) return Malformed();
    der::Reader r(body);
    if (!r.Integer(&version) || !r.Integer(&n) || !r.Integer(&e) || !r.Integer(&d) ||
        !r.Integer(&p) || !r.Integer(&q) || !r.Integer(&dp) || !r.Integer(&dq) ||
        !r.Integer(&qinv)) {
      return Malformed();
    }
    if (version == "\x01" && r.Peek(der::kSequence)) return New("ssh: invalid RSA private key");
    if (!version.empty() || !r.Empty()) return Malformed();
    if (Error err = CheckRSASizes({.n = BitLength(n),
                                   .e = BitLength(e),
                                   .d = BitLength(d),
                                   .p = BitLength(p),
                                   .q = BitLength(q),
                                   .qinv = BitLength(qinv),
                                   .dp = BitLength(dp),
                                   .dq = BitLength(dq)})) {
      return err;
    }
    Type("RSA");
    Keep(OSSL_PKEY_PARAM_RSA_N, n);
    Keep(OSSL_PKEY_PARAM_RSA_E, e);
    Keep(OSSL_PKEY_PARAM_RSA_D, d);
    Keep(OSSL_PKEY_PARAM_RSA_FACTOR1, p);
    Keep(OSSL_PKEY_PARAM_RSA_FACTOR2, q);
    Keep(OSSL_PKEY_PARAM_RSA_EXPONENT1, dp);
    Keep(OSSL_PKEY_PARAM_RSA_EXPONENT2, dq);
    Keep(OSSL_PKEY_PARAM_RSA_COEFFICIENT1, qinv);
    return Error();
  }

  // OpenSSL's DSA private key, the whole of der: version 0, then p, q, g, y and x.
  Error DSA(std::string_view der) {
    std::string_view body, p, q, g, y, x;
    if (!WholeSequence(der, &body)) return Malformed();
    der::Reader r(body);
    if (!r.IntegerIs(0) || !r.Integer(&p) || !r.Integer(&q) || !r.Integer(&g) || !r.Integer(&y) ||
        !r.Integer(&x) || !r.Empty()) {
      return Malformed();
    }
    if (Error err = CheckDSASizes({.p = BitLength(p),
                                   .q = BitLength(q),
                                   .g = BitLength(g),
                                   .y = BitLength(y),
                                   .x = BitLength(x)})) {
      return err;
    }
    Type("DSA");
    Keep(OSSL_PKEY_PARAM_FFC_P, p);
    Keep(OSSL_PKEY_PARAM_FFC_Q, q);
    Keep(OSSL_PKEY_PARAM_FFC_G, g);
    Keep(OSSL_PKEY_PARAM_PUB_KEY, y);
    Keep(OSSL_PKEY_PARAM_PRIV_KEY, x);
    return Error();
  }

  // ECPrivateKey (RFC 5915), the whole of der: version 1, the private scalar as an OCTET STRING,
  // [0] the curve, [1] the public point. SEC 1 files must name the curve; in PKCS #8, the curve
  // comes with the algorithm (outer), and one given here as well must be the same.
  Error EC(std::string_view der, const Curve* outer_curve) {
    std::string_view body, scalar, curve_field, point_field, point;
    if (!WholeSequence(der, &body)) return Malformed();
    der::Reader r(body);
    if (!r.IntegerIs(1) || !r.Element(der::kOctetString, &scalar)) return Malformed();
    Curve curve;
    if (r.Element(der::Context(0), &curve_field)) {
      der::Reader c(curve_field);
      if (Error err = ReadCurve(&c, &curve)) return err;
      if (!c.Empty() || (outer_curve && curve.encoding != outer_curve->encoding)) {
        return Malformed();
      }
    } else if (outer_curve) {
      curve = *outer_curve;
    } else {
      return Malformed();
    }
    if (r.Element(der::Context(1), &point_field)) {
      der::Reader pr(point_field);
      // An uncompressed point is the longest form: 04, then both coordinates.
      if (!pr.BitString(&point) || !pr.Empty() ||
          point.size() > 1 + 2 * static_cast<size_t>(curve.field_bytes)) {
        return Malformed();
      }
    }
    if (!r.Empty()) return Malformed();
    if (Error err = CheckECScalarSize(BitLength(scalar), static_cast<int>(curve.order_bits))) {
      return err;
    }
    Type("EC");
    Keep(OSSL_PKEY_PARAM_PRIV_KEY, scalar);
    return Error();
  }

  // A curve: a named curve (an OBJECT IDENTIFIER), or the curve's parameters (ECParameters, SEC 1
  // section C.2) over a prime field, which libcrypto matches with a named curve. Parameters larger
  // than P-521's cannot be one of the curves accepted.
  Error ReadCurve(der::Reader* r, Curve* curve) {
    const std::string_view start = r->Rest();
    const Error unsupported = New("ssh: unsupported elliptic curve");
    std::string_view oid, params;
    if (r->Element(der::kObjectIdentifier, &oid)) {
      curve->encoding = start.substr(0, start.size() - r->Rest().size());
      for (const NamedCurve& c : kNamedCurves) {
        if (c.oid == oid) {
          curve->order_bits = c.bits;
          curve->field_bytes = static_cast<int64_t>(BytesOf(c.bits));
          return Error();
        }
      }
      return unsupported;
    }
    if (!r->Element(der::kSequence, &params)) return Malformed();
    curve->encoding = start.substr(0, start.size() - r->Rest().size());
    der::Reader p(params);
    std::string_view field, field_type, prime, coefficients, a, b, seed, base, order, cofactor;
    if (!p.IntegerIs(1) || !p.Element(der::kSequence, &field)) return Malformed();
    der::Reader f(field);
    if (!f.Element(der::kObjectIdentifier, &field_type)) return Malformed();
    if (field_type != kPrimeField) return unsupported;
    if (!f.Integer(&prime) || !f.Empty() || !p.Element(der::kSequence, &coefficients) ||
        !p.Element(der::kOctetString, &base) || !p.Integer(&order)) {
      return Malformed();
    }
    if (p.Peek(der::kInteger) && !p.Integer(&cofactor)) return Malformed();
    der::Reader c(coefficients);
    if (!p.Empty() || !c.Element(der::kOctetString, &a) || !c.Element(der::kOctetString, &b) ||
        (c.Peek(der::kBitString) && !c.Element(der::kBitString, &seed)) || !c.Empty()) {
      return Malformed();
    }
    const int64_t field_bits = BitLength(prime);
    const size_t field_bytes = BytesOf(field_bits);
    if (field_bits > kMaxFieldBits || a.size() > field_bytes || b.size() > field_bytes ||
        base.size() > 1 + 2 * field_bytes || BitLength(order) > field_bits + 1 ||
        BitLength(cofactor) > field_bits + 1) {
      return unsupported;
    }
    curve->order_bits = BitLength(order);
    curve->field_bytes = static_cast<int64_t>(field_bytes);
    Keep(OSSL_PKEY_PARAM_EC_P, prime);
    Keep(OSSL_PKEY_PARAM_EC_ORDER, order);
    return Error();
  }

  // PrivateKeyInfo (RFC 5208, or version 1 of RFC 5958 without the public key, which libcrypto
  // does not read): version, the algorithm with its parameters, the private key in an OCTET
  // STRING, and [0] its attributes, which are not looked at.
  Error PKCS8(std::string_view der) {
    std::string_view body, algorithm, oid, private_key, attributes;
    if (!WholeSequence(der, &body)) return Malformed();
    der::Reader r(body);
    if ((!r.IntegerIs(0) && !r.IntegerIs(1)) || !r.Element(der::kSequence, &algorithm) ||
        !r.Element(der::kOctetString, &private_key) ||
        (r.Peek(der::Context(0)) && !r.Element(der::Context(0), &attributes)) || !r.Empty()) {
      return Malformed();
    }
    der::Reader a(algorithm);
    if (!a.Element(der::kObjectIdentifier, &oid)) return Malformed();
    if (oid == kRSAEncryption) {
      if ((a.Peek(der::kNull) && !a.Null()) || !a.Empty()) return Malformed();
      return RSA(private_key);
    }
    if (oid == kDSA) return PKCS8DSA(&a, private_key);
    if (oid == kECPublicKey) {
      Curve curve;
      if (Error err = ReadCurve(&a, &curve)) return err;
      if (!a.Empty()) return Malformed();
      return EC(private_key, &curve);
    }
    if (oid == kEd25519) {
      der::Reader k(private_key);
      std::string_view seed;
      if (!a.Empty() || !k.Element(der::kOctetString, &seed) || !k.Empty() || seed.size() != 32) {
        return Malformed();
      }
      Type("ED25519");
      if (values_) values_->values.emplace_back(OSSL_PKEY_PARAM_PRIV_KEY, seed);
      return Error();
    }
    return New("ssh: unsupported private key algorithm");
  }

  // A DSA key in PKCS #8: p, q and g as the algorithm's parameters, x as an INTEGER in the OCTET
  // STRING. libcrypto works out y = g^x mod p as it reads them.
  Error PKCS8DSA(der::Reader* algorithm, std::string_view private_key) {
    std::string_view params, p, q, g, x;
    if (!algorithm->Element(der::kSequence, &params) || !algorithm->Empty()) return Malformed();
    der::Reader r(params), k(private_key);
    if (!r.Integer(&p) || !r.Integer(&q) || !r.Integer(&g) || !r.Empty() || !k.Integer(&x) ||
        !k.Empty()) {
      return Malformed();
    }
    if (Error err = CheckDSASizes(
            {.p = BitLength(p), .q = BitLength(q), .g = BitLength(g), .x = BitLength(x)})) {
      return err;
    }
    Type("DSA");
    Keep(OSSL_PKEY_PARAM_FFC_P, p);
    Keep(OSSL_PKEY_PARAM_FFC_Q, q);
    Keep(OSSL_PKEY_PARAM_FFC_G, g);
    Keep(OSSL_PKEY_PARAM_PRIV_KEY, x);
    return Error();
  }

 private:
  const DerKeyForm& form_;
  DerKeyValues* values_;
};

}  // namespace

const DerKeyForm* FindDerKeyForm(std::string_view pem_type) {
  for (const DerKeyForm& f : kForms) {
    if (f.pem_type == pem_type) return &f;
  }
  return nullptr;
}

Error CheckDerKey(const DerKeyForm& form, std::string_view der, DerKeyValues* values) {
  Checker c(form, values);
  if (form.key_type == nullptr) return c.PKCS8(der);
  const std::string_view type = form.key_type;
  if (type == "RSA") return c.RSA(der);
  if (type == "DSA") return c.DSA(der);
  return c.EC(der, nullptr);
}

Error DecodeDerKey(const DerKeyForm& form, std::string_view der, EVP_PKEY** pkey) {
  EVP_PKEY* decoded = nullptr;
  OSSL_DECODER_CTX* dctx = OSSL_DECODER_CTX_new_for_pkey(
      &decoded, "DER", form.structure, form.key_type, EVP_PKEY_KEYPAIR, nullptr, nullptr);
  const auto* data = reinterpret_cast<const unsigned char*>(der.data());
  size_t left = der.size();
  bool ok = dctx && OSSL_DECODER_from_data(dctx, &data, &left) == 1 && decoded && left == 0;
  OSSL_DECODER_CTX_free(dctx);
  ossl::ClearErrors();
  if (!ok) {
    EVP_PKEY_free(decoded);
    return MalformedKey(form);
  }
  *pkey = decoded;
  return Error();
}

}  // namespace platform::ssh
