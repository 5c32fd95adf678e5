/*
 * Reads version-4 signature packet bodies into Signature, parsing the hashed and unhashed
 * subpacket areas and the algorithm's signature values, and writes them back with Serialize.
 * HashTrailer and Serialize both start from the same HashedPart bytes, so a signature that was
 * read hashes its stored hashed area unchanged. The Verify* functions start a Hasher with the
 * signature's hash and feed it the primary key (and the user ID or subkey). They then hand over to
 * VerifyHashed, which adds the trailer, compares the two-byte tag and checks the values.
 * ReadSignature resets every subpacket field first, so a reused Signature keeps nothing from an
 * earlier packet.
 */
#include "platform/openpgp/signature.h"

#include <string_view>
#include <vector>

#include "platform/openpgp/packet.h"

namespace platform::openpgp {
namespace {

std::string Num(int v) { return std::to_string(v); }

// Folds the bytes most significant first; callers pass exactly four bytes, so 00 00 01 2c gives
// 300.
uint32_t BigEndian32(std::string_view b) {
  uint32_t v = 0;
  for (char c : b) v = (v << 8) | static_cast<uint8_t>(c);
  return v;
}

Error WrongSize(uint8_t type) {
  return InvalidData("signature subpacket of type " + Num(type) + " has wrong size");
}

// Reads a subpacket area into sig.
Error ParseSubpackets(std::string_view area, bool hashed, bool quiet, Signature* sig) {
  ByteReader r(area);
  while (r.size() > 0) {
    uint8_t o1 = 0;
    if (Error err = r.Byte(&o1)) return err;
    size_t length = 0;
    // Three length forms: a first byte below 192 is the length itself; 192 to 254 takes a second
    // byte, so c0 05 gives ((0xc0 - 192) << 8) + 5 + 192 = 197; 255 is followed by a four-byte
    // length.
    if (o1 < 192) {
      length = o1;
    } else if (o1 < 255) {
      uint8_t o2 = 0;
      if (Error err = r.Byte(&o2)) return err;
      length = ((size_t{o1} - 192) << 8) + o2 + 192;
    } else {
      uint32_t v = 0;
      if (Error err = r.Uint32(&v)) return err;
      length = v;
    }
    // The length counts the type byte, so zero would leave no type and length - 1 would wrap
    // around.
    if (length == 0) return InvalidData("zero length signature subpacket");
    uint8_t type = 0;
    std::string_view body;
    if (Error err = r.Byte(&type)) return err;
    if (Error err = r.Bytes(length - 1, &body)) return err;
    // The top bit marks the subpacket critical; it is cleared before dispatch so critical and
    // non-critical forms match the same case.
    const bool critical = type & 0x80;
    type &= 0x7f;

    // Handled types continue the while loop from inside the switch; types outside the enum fall
    // through to the second switch.
    switch (static_cast<SubpacketType>(type)) {
      case SubpacketType::kCreationTime:
        if (body.size() != 4) return WrongSize(type);
        // Unhashed copies are still size-checked but not stored, since nothing in that area is
        // covered by the signature.
        if (hashed) sig->creation_time = BigEndian32(body);
        continue;
      case SubpacketType::kSignatureExpirationTime:
        if (body.size() != 4) return WrongSize(type);
        if (hashed) sig->lifetime = BigEndian32(body);
        continue;
      case SubpacketType::kKeyExpirationTime:
        if (body.size() != 4) return WrongSize(type);
        if (hashed) sig->key_lifetime = BigEndian32(body);
        continue;
      case SubpacketType::kIssuer: {
        if (body.size() != 8) return WrongSize(type);
        uint64_t id = 0;
        for (char c : body) id = (id << 8) | static_cast<uint8_t>(c);
        // The hashed area is parsed first, so a hashed issuer is never replaced by an unhashed
        // one; within one area the last subpacket wins.
        if (hashed || !sig->issuer_key_id) sig->issuer_key_id = id;
        continue;
      }
      case SubpacketType::kNotationData: {
        if (body.size() < 8) return WrongSize(type);
        // Body layout: four flag bytes, a two-byte name length, a two-byte value length, then the
        // name and the value; with name_len 3 and value_len 2 the body must be exactly 13 bytes.
        const size_t name_len =
            (static_cast<uint8_t>(body[4]) << 8) | static_cast<uint8_t>(body[5]);
        const size_t value_len =
            (static_cast<uint8_t>(body[6]) << 8) | static_cast<uint8_t>(body[7]);
        if (body.size() != 8 + name_len + value_len) return WrongSize(type);
        if (hashed && critical) sig->critical_notations.emplace_back(body.substr(8, name_len));
        continue;
      }
      case SubpacketType::kPrimaryUserId:
        if (body.size() != 1) return WrongSize(type);
        if (hashed) sig->primary_user_id = body[0] != 0;
        continue;
      case SubpacketType::kKeyFlags:
        // Any length is accepted; an empty body records flags 0 rather than leaving key_flags
        // unset.
        if (hashed) sig->key_flags = body.empty() ? 0 : static_cast<uint8_t>(body[0]);
        continue;
      case SubpacketType::kIssuerFingerprint:
        if (body.empty()) return WrongSize(type);
        // Only version-4 fingerprints (a version byte and 20 bytes) are stored; other versions
        // pass without a size check.
        if (body[0] == 4) {
          if (body.size() != 21) return WrongSize(type);
          if (hashed || !sig->issuer_fingerprint)
            sig->issuer_fingerprint = std::string(body.substr(1));
        }
        continue;
    }
    // Subpackets that are understood but play no part here: exportable (4), trust (5), regular
    // expression (6), revocable (7), preferences (11, 21, 22, 34), revocation key (12), key server
    // (23, 24), policy (26), signer's user ID (28), revocation reason (29), features (30), target
    // (31), embedded signature (32). Anything else may not be critical in the hashed area.
    switch (type) {
      case 4:
      case 5:
      case 6:
      case 7:
      case 11:
      case 12:
      case 21:
      case 22:
      case 23:
      case 24:
      case 26:
      case 28:
      case 29:
      case 30:
      case 31:
      case 32:
      case 34:
        continue;
      default:
        // Unknown types are ignored unless marked critical in the hashed area; in quiet mode that
        // error becomes ErrPassedOver.
        if (critical && hashed) {
          return quiet ? ErrPassedOver()
                       : Unsupported("unknown critical signature subpacket type " + Num(type));
        }
    }
  }
  return nullptr;
}

// The number of MPIs in a signature by this algorithm: one for RSA, two (r and s) for DSA, ECDSA
// and EdDSA; 0 marks an algorithm that ReadSignature rejects.
size_t ValueCount(PublicKeyAlgorithm a) {
  switch (a) {
    case PublicKeyAlgorithm::kRSA:
    case PublicKeyAlgorithm::kRSASignOnly:
      return 1;
    case PublicKeyAlgorithm::kDSA:
    case PublicKeyAlgorithm::kECDSA:
    case PublicKeyAlgorithm::kEdDSA:
      return 2;
    default:
      return 0;
  }
}

// The part of the signature that its trailer repeats: version, type, algorithms, hashed area.
std::string HashedPart(const Signature& sig) {
  // Layout: version, type, public-key algorithm, hash algorithm, two-byte hashed-area length,
  // hashed area; Serialize starts its body with the same bytes.
  std::string out;
  out.push_back(static_cast<char>(sig.version));
  out.push_back(static_cast<char>(sig.type));
  out.push_back(static_cast<char>(sig.algorithm));
  out.push_back(static_cast<char>(sig.hash));
  AppendUint16(&out, static_cast<uint16_t>(sig.hashed_subpackets.size()));
  out += sig.hashed_subpackets;
  return out;
}

}  // namespace

bool Signature::Expired(int64_t now) const {
  // An absent or zero lifetime never expires. The sum is taken in 64 bits so two 32-bit values
  // cannot wrap; with creation 1000 and lifetime 60, the signature is expired at 1061 but not at
  // 1060.
  return lifetime && *lifetime != 0 && now > int64_t{creation_time} + *lifetime;
}

bool Signature::KeyExpired(uint32_t key_creation, int64_t now) const {
  // A key created after now counts as expired, whatever its lifetime.
  if (int64_t{key_creation} > now) return true;
  return key_lifetime && *key_lifetime != 0 && now > int64_t{key_creation} + *key_lifetime;
}

bool Signature::IssuedBy(const PublicKey& key) const {
  // A fingerprint, when present, decides alone: a matching key ID does not make up for a different
  // fingerprint.
  if (issuer_fingerprint) return *issuer_fingerprint == key.fingerprint();
  return issuer_key_id && *issuer_key_id == key.key_id();
}

void Signature::HashTrailer(Hasher* h) const {
  const std::string part = HashedPart(*this);
  h->Write(part);
  // For an empty hashed area the part is 6 bytes, so the tail is 04 ff 00 00 00 06.
  std::string tail("\x04\xff", 2);
  AppendUint32(&tail, static_cast<uint32_t>(part.size()));
  h->Write(tail);
}

std::string Signature::Serialize() const {
  std::string body = HashedPart(*this);
  AppendUint16(&body, static_cast<uint16_t>(unhashed_subpackets.size()));
  body += unhashed_subpackets;
  body += hash_tag;
  for (const std::string& v : values) AppendMPI(&body, v);
  std::string out;
  AppendPacketHeader(&out, PacketTag::kSignature, body.size());
  out += body;
  return out;
}

Error ReadSignature(std::string_view body, bool quiet, Signature* sig) {
  ByteReader r(body);
  uint8_t version = 0, type = 0, algorithm = 0, hash = 0;
  if (Error err = r.Byte(&version)) return err;
  // Checked before any other field, so bodies of other versions are not read further.
  if (version != 4) {
    return quiet ? ErrPassedOver() : Unsupported("signature packet version " + Num(version));
  }
  if (Error err = r.Byte(&type)) return err;
  if (Error err = r.Byte(&algorithm)) return err;
  if (Error err = r.Byte(&hash)) return err;
  sig->version = version;
  sig->type = static_cast<SignatureType>(type);
  sig->algorithm = static_cast<PublicKeyAlgorithm>(algorithm);
  sig->hash = static_cast<HashAlgorithm>(hash);
  // ParseSubpackets sets only what it finds, so values left from an earlier read into the same
  // Signature must be cleared here.
  sig->creation_time = 0;
  sig->lifetime.reset();
  sig->key_lifetime.reset();
  sig->issuer_key_id.reset();
  sig->issuer_fingerprint.reset();
  sig->primary_user_id = false;
  sig->key_flags.reset();
  sig->critical_notations.clear();

  uint16_t n = 0;
  std::string_view area, tag;
  if (Error err = r.Uint16(&n)) return err;
  if (Error err = r.Bytes(n, &area)) return err;
  // The hashed area is kept byte for byte, because the trailer must hash exactly what the signer
  // hashed.
  sig->hashed_subpackets.assign(area);
  if (Error err = ParseSubpackets(area, true, quiet, sig)) return err;
  if (Error err = r.Uint16(&n)) return err;
  if (Error err = r.Bytes(n, &area)) return err;
  sig->unhashed_subpackets.assign(area);
  if (Error err = ParseSubpackets(area, false, quiet, sig)) return err;
  if (Error err = r.Bytes(2, &tag)) return err;
  sig->hash_tag.assign(tag);

  // The algorithm is judged after the subpackets, so an unknown critical subpacket is reported
  // before an unsupported algorithm.
  const size_t values = ValueCount(sig->algorithm);
  if (values == 0) {
    return quiet ? ErrPassedOver() : Unsupported("signature by public key type " + Num(algorithm));
  }
  sig->values.resize(values);
  for (std::string& value : sig->values) {
    std::string_view v;
    if (Error err = r.MPI(&v)) return err;
    value.assign(v);
  }
  return nullptr;
}

Error ParseSignature(std::string_view body, Signature* out) {
  // Reads into a fresh local and moves it out only on success, so *out is left untouched on error,
  // unlike with ReadSignature.
  Signature sig;
  if (Error err = ReadSignature(body, false, &sig)) return err;
  *out = std::move(sig);
  return nullptr;
}

Error VerifyHashed(const PublicKey& signer, const Signature& sig, Hasher* h) {
  if (sig.algorithm != signer.algorithm()) {
    return InvalidSignature("public key and signature use different algorithms");
  }
  sig.HashTrailer(h);
  const std::string digest = h->Sum();
  // The cheap two-byte tag comparison comes before the public-key check.
  if (digest.compare(0, 2, sig.hash_tag) != 0) return InvalidSignature("hash tag doesn't match");
  // Everything the verification depends on, all public: the signer's public values, the hash
  // algorithm, the digest and the signature values.
  const PublicParams& params = signer.params();
  const std::string kind{static_cast<char>(params.algorithm), static_cast<char>(params.curve),
                         static_cast<char>(sig.hash)};
  std::vector<std::string_view> values = {"signature", kind, digest};
  values.insert(values.end(), params.mpis.begin(), params.mpis.end());
  // The empty entry separates the signer's values from the signature values, so moving a value
  // from one group to the other cannot give the same list.
  values.emplace_back("");  // the public values end here
  values.insert(values.end(), sig.values.begin(), sig.values.end());
  Error err;
  // The key is built and the digest checked inside the callback; err carries its failure out, and
  // the callback's bool reports success to Holds.
  Holds(values, [&] {
    EvpKey key;
    err = signer.Evp(&key);
    if (!err) err = VerifyDigest(params, key.get(), sig.hash, digest, sig.values);
    return !err;
  });
  return err;
}

void HashUserId(Hasher* h, std::string_view user_id) {
  std::string head("\xb4", 1);
  AppendUint32(&head, static_cast<uint32_t>(user_id.size()));
  h->Write(head);
  h->Write(user_id);
}

Error VerifyUserIdSignature(const PublicKey& primary, std::string_view user_id,
                            const Signature& sig) {
  Hasher h;
  if (Error err = h.Init(sig.hash)) return err;
  // The order matters because the digest covers its bytes in sequence: first the primary key, then
  // the user ID or subkey, then the trailer in VerifyHashed.
  primary.Hash(&h);
  HashUserId(&h, user_id);
  return VerifyHashed(primary, sig, &h);
}

Error VerifySubkeySignature(const PublicKey& primary, std::string_view subkey,
                            const Signature& sig) {
  Hasher h;
  if (Error err = h.Init(sig.hash)) return err;
  primary.Hash(&h);
  HashKey(&h, subkey);
  return VerifyHashed(primary, sig, &h);
}

Error VerifyKeySignature(const PublicKey& primary, const Signature& sig) {
  Hasher h;
  if (Error err = h.Init(sig.hash)) return err;
  primary.Hash(&h);
  return VerifyHashed(primary, sig, &h);
}

}  // namespace platform::openpgp
