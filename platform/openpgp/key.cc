#include "platform/openpgp/key.h"

#include "platform/openpgp/packet.h"

namespace platform::openpgp {
namespace {

std::string Num(int v) { return std::to_string(v); }

// The object identifier of an elliptic-curve key: a length byte (neither 0 nor 0xFF), then the
// identifier's bytes without the DER tag and length.
Error ReadOID(ByteReader* r, std::string_view* oid) {
  uint8_t n = 0;
  if (Error err = r->Byte(&n)) return err;
  if (n == 0 || n == 0xff) return Unsupported("curve identifier of reserved length");
  return r->Bytes(n, oid);
}

size_t SecretValueCount(PublicKeyAlgorithm a) {
  switch (a) {
    case PublicKeyAlgorithm::kRSA:
    case PublicKeyAlgorithm::kRSAEncryptOnly:
    case PublicKeyAlgorithm::kRSASignOnly:
      return 4;
    default:
      return 1;
  }
}

}  // namespace

Error PublicKey::Parse(std::string_view body, PublicKey* key, std::string_view* rest) {
  ByteReader r(body);
  uint8_t version = 0, algorithm = 0;
  uint32_t created = 0;
  if (Error err = r.Byte(&version)) return err;
  if (version != 4) return Unsupported("public key version " + Num(version));
  if (Error err = r.Uint32(&created)) return err;
  if (Error err = r.Byte(&algorithm)) return err;

  PublicParams params{static_cast<PublicKeyAlgorithm>(algorithm), Curve::kNone, {}};
  size_t mpis = 0;
  switch (params.algorithm) {
    case PublicKeyAlgorithm::kRSA:
    case PublicKeyAlgorithm::kRSAEncryptOnly:
    case PublicKeyAlgorithm::kRSASignOnly:
      mpis = 2;  // n, e
      break;
    case PublicKeyAlgorithm::kDSA:
      mpis = 4;  // p, q, g, y
      break;
    case PublicKeyAlgorithm::kElGamal:
      mpis = 3;  // p, g, y
      break;
    case PublicKeyAlgorithm::kECDSA:
    case PublicKeyAlgorithm::kEdDSA:
    case PublicKeyAlgorithm::kECDH: {
      std::string_view oid;
      if (Error err = ReadOID(&r, &oid)) return err;
      params.curve = CurveFromOID(oid);
      mpis = 1;  // the point
      break;
    }
    default:
      return Unsupported("public key type " + Num(algorithm));
  }
  // The fingerprint covers the values as they are stored, and verifiers compute it over the
  // values with their exact bit counts: a count that is not the value's bit length would give a
  // key ID that nobody else computes.
  for (size_t i = 0; i < mpis; ++i) {
    std::string_view v;
    uint16_t stated = 0;
    if (Error err = r.MPI(&v, &stated)) return err;
    if (BitLength(v) != stated) {
      return InvalidData("MPI of " + std::to_string(BitLength(v)) + " bits stated as " +
                         Num(stated) + " bits");
    }
    params.mpis.emplace_back(v);
  }
  if (params.algorithm == PublicKeyAlgorithm::kECDH) {
    // Key derivation parameters: a length byte and that many bytes.
    uint8_t n = 0;
    std::string_view kdf;
    if (Error err = r.Byte(&n)) return err;
    if (Error err = r.Bytes(n, &kdf)) return err;
  }

  PublicKey k;
  k.creation_time_ = created;
  k.body_.assign(body.substr(0, body.size() - r.size()));
  std::string hashed;
  hashed.push_back(static_cast<char>(0x99));
  AppendUint16(&hashed, static_cast<uint16_t>(k.body_.size()));
  hashed += k.body_;
  k.fingerprint_ = SHA1(hashed);
  for (size_t i = 12; i < 20; ++i)
    k.key_id_ = (k.key_id_ << 8) | static_cast<uint8_t>(k.fingerprint_[i]);
  if (Error err = NewPublicEvp(params, &k.evp_)) return err;
  k.params_ = std::move(params);
  *key = std::move(k);
  *rest = r.rest();
  return nullptr;
}

void PublicKey::Hash(Hasher* h) const {
  std::string head;
  head.push_back(static_cast<char>(0x99));
  AppendUint16(&head, static_cast<uint16_t>(body_.size()));
  h->Write(head);
  h->Write(body_);
}

Error PrivateKey::Parse(const PublicKey& pub, std::string_view data, PrivateKey* key) {
  ByteReader r(data);
  uint8_t usage = 0;
  if (Error err = r.Byte(&usage)) return err;
  PrivateKey k;
  if (usage != 0) {
    // Protected. Usage 254 and 255 name a cipher and a string-to-key specifier; GNU's extension
    // of the specifier (type 101, "GNU", mode 1 or 2) marks a stub with no secret in it. Any other
    // non-zero usage is the cipher of an older protection.
    k.state_ = State::kEncrypted;
    if (usage == 254 || usage == 255) {
      uint8_t cipher = 0, s2k = 0;
      if (Error err = r.Byte(&cipher)) return err;
      if (Error err = r.Byte(&s2k)) return err;
      if (s2k == 101) {
        uint8_t hash = 0, mode = 0;
        std::string_view magic;
        if (Error err = r.Byte(&hash)) return err;
        if (Error err = r.Bytes(3, &magic)) return err;
        if (magic == "GNU") {
          if (Error err = r.Byte(&mode)) return err;
          if (mode != 1 && mode != 2) return Unsupported("GNU S2K mode " + Num(1000 + mode));
          k.state_ = State::kStub;
        }
      }
    }
    *key = std::move(k);
    return nullptr;
  }

  // Plain: the secret values, then the two-byte sum of their encoded bytes.
  const std::string_view start = r.rest();
  for (size_t i = 0, n = SecretValueCount(pub.algorithm()); i < n; ++i) {
    std::string_view v;
    if (Error err = r.MPI(&v)) return err;
    k.values_.push_back(ToSecret(v));
  }
  const std::string_view encoded = start.substr(0, start.size() - r.size());
  uint16_t want = 0;
  if (Error err = r.Uint16(&want)) return err;
  uint16_t sum = 0;
  for (char c : encoded) sum = static_cast<uint16_t>(sum + static_cast<uint8_t>(c));
  if (sum != want) return InvalidData("private key checksum failure");
  if (Error err = CheckPrivateKey(pub.params(), k.values_, pub.evp())) return err;
  *key = std::move(k);
  return nullptr;
}

Error ParseKey(std::string_view body, bool secret, Key* key) {
  Key k;
  std::string_view rest;
  if (Error err = PublicKey::Parse(body, &k.public_key, &rest)) return err;
  if (secret) {
    PrivateKey priv;
    if (Error err = PrivateKey::Parse(k.public_key, rest, &priv)) return err;
    k.private_key = std::move(priv);
  }
  *key = std::move(k);
  return nullptr;
}

}  // namespace platform::openpgp
