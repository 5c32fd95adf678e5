#include "platform/openpgp/key.h"

#include "platform/openpgp/packet.h"

namespace platform::openpgp {
namespace {

std::string Num(int v) { return std::to_string(v); }

// The object identifier of an elliptic-curve key: a length byte (neither 0 nor 0xFF), then the
// identifier's bytes without the DER tag and length.
Error ReadOID(ByteReader* r, bool quiet, std::string_view* oid) {
  uint8_t n = 0;
  if (Error err = r->Byte(&n)) return err;
  if (n == 0 || n == 0xff) {
    return quiet ? ErrPassedOver() : Unsupported("curve identifier of reserved length");
  }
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

Error ReadPublicPart(std::string_view body, bool quiet, PublicPart* part) {
  ByteReader r(body);
  uint8_t version = 0, algorithm = 0;
  if (Error err = r.Byte(&version)) return err;
  if (version != 4) {
    return quiet ? ErrPassedOver() : Unsupported("public key version " + Num(version));
  }
  if (Error err = r.Uint32(&part->creation_time)) return err;
  if (Error err = r.Byte(&algorithm)) return err;

  PublicValues& values = part->values;
  values = PublicValues{static_cast<PublicKeyAlgorithm>(algorithm), Curve::kNone, {}, 0};
  switch (values.algorithm) {
    case PublicKeyAlgorithm::kRSA:
    case PublicKeyAlgorithm::kRSAEncryptOnly:
    case PublicKeyAlgorithm::kRSASignOnly:
      values.count = 2;  // n, e
      break;
    case PublicKeyAlgorithm::kDSA:
      values.count = 4;  // p, q, g, y
      break;
    case PublicKeyAlgorithm::kElGamal:
      values.count = 3;  // p, g, y
      break;
    case PublicKeyAlgorithm::kECDSA:
    case PublicKeyAlgorithm::kEdDSA:
    case PublicKeyAlgorithm::kECDH: {
      std::string_view oid;
      if (Error err = ReadOID(&r, quiet, &oid)) return err;
      values.curve = CurveFromOID(oid);
      values.count = 1;  // the point
      break;
    }
    default:
      return quiet ? ErrPassedOver() : Unsupported("public key type " + Num(algorithm));
  }
  // The fingerprint covers the values as they are stored, and verifiers compute it over the
  // values with their exact bit counts: a count that is not the value's bit length would give a
  // key ID that nobody else computes.
  for (size_t i = 0; i < values.count; ++i) {
    uint16_t stated = 0;
    if (Error err = r.MPI(&values.mpis[i], &stated)) return err;
    if (BitLength(values.mpis[i]) != stated) {
      return InvalidData("MPI of " + std::to_string(BitLength(values.mpis[i])) +
                         " bits stated as " + Num(stated) + " bits");
    }
  }
  if (values.algorithm == PublicKeyAlgorithm::kECDH) {
    // Key derivation parameters: a length byte and that many bytes.
    uint8_t n = 0;
    std::string_view kdf;
    if (Error err = r.Byte(&n)) return err;
    if (Error err = r.Bytes(n, &kdf)) return err;
  }
  if (Error err = CheckPublicValues(values, quiet)) return err;
  part->body = body.substr(0, body.size() - r.size());
  part->rest = r.rest();
  return nullptr;
}

Error ReadSecretPart(const PublicValues& pub, std::string_view data, bool quiet, SecretPart* part) {
  ByteReader r(data);
  uint8_t usage = 0;
  if (Error err = r.Byte(&usage)) return err;
  part->count = 0;
  if (usage != 0) {
    // Protected. Usage 254 and 255 name a cipher and a string-to-key specifier; GNU's extension
    // of the specifier (type 101, "GNU", mode 1 or 2) marks a stub with no secret in it. Any other
    // non-zero usage is the cipher of an older protection.
    part->state = SecretPart::State::kEncrypted;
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
          if (mode != 1 && mode != 2) {
            return quiet ? ErrPassedOver() : Unsupported("GNU S2K mode " + Num(1000 + mode));
          }
          part->state = SecretPart::State::kStub;
        }
      }
    }
    return nullptr;
  }

  // Plain: the secret values, then the two-byte sum of their encoded bytes.
  part->state = SecretPart::State::kPlain;
  const std::string_view start = r.rest();
  part->count = SecretValueCount(pub.algorithm);
  for (size_t i = 0; i < part->count; ++i) {
    if (Error err = r.MPI(&part->values[i])) return err;
  }
  const std::string_view encoded = start.substr(0, start.size() - r.size());
  uint16_t want = 0;
  if (Error err = r.Uint16(&want)) return err;
  uint16_t sum = 0;
  for (char c : encoded) sum = static_cast<uint16_t>(sum + static_cast<uint8_t>(c));
  if (sum != want) return InvalidData("private key checksum failure");
  return CheckSecretValues(pub, std::span(part->values.data(), part->count));
}

PublicKey::PublicKey(const PublicPart& part)
    : creation_time_(part.creation_time),
      params_{part.values.algorithm, part.values.curve, {}},
      body_(part.body) {
  params_.mpis.assign(part.values.mpis.begin(), part.values.mpis.begin() + part.values.count);
  Hasher h;
  h.Init(HashAlgorithm::kSHA1);
  Hash(&h);
  fingerprint_ = h.Sum();
  for (size_t i = 12; i < 20; ++i) {
    key_id_ = (key_id_ << 8) | static_cast<uint8_t>(fingerprint_[i]);
  }
}

Error PublicKey::Parse(std::string_view body, PublicKey* key, std::string_view* rest) {
  PublicPart part;
  if (Error err = ReadPublicPart(body, false, &part)) return err;
  *key = PublicKey(part);
  *rest = part.rest;
  return nullptr;
}

Error PublicKey::Load() {
  if (evp_) return nullptr;
  return NewPublicEvp(params_, &evp_);
}

Error PublicKey::Evp(EvpKey* key) const {
  if (evp_) {
    *key = evp_;
    return nullptr;
  }
  return NewPublicEvp(params_, key);
}

void PublicKey::Hash(Hasher* h) const { HashKey(h, body_); }

void HashKey(Hasher* h, std::string_view public_part) {
  std::string head;
  head.push_back(static_cast<char>(0x99));
  AppendUint16(&head, static_cast<uint16_t>(public_part.size()));
  h->Write(head);
  h->Write(public_part);
}

PrivateKey::PrivateKey(const SecretPart& part) : state_(part.state) {
  values_.reserve(part.count);
  for (size_t i = 0; i < part.count; ++i) values_.push_back(ToSecret(part.values[i]));
}

Error PrivateKey::Parse(const PublicKey& pub, std::string_view data, PrivateKey* key) {
  SecretPart part;
  if (Error err = ReadSecretPart(pub.params().Values(), data, false, &part)) return err;
  *key = PrivateKey(part);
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
