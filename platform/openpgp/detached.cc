/*
 * Makes and checks detached signatures over text. SignText picks the entity's signing key for the
 * given time, builds a text signature with hashed creation-time, issuer and issuer-fingerprint
 * subpackets, hashes the content with canonical line endings plus the signature trailer, signs the
 * digest, and checks the result against the public key before returning it. DetachSignText armours
 * that packet. VerifyDetachedSignature dearmours, walks the packets, skips signatures whose issuer
 * is not among the entity's keys, and decides on the first one that is.
 */
#include "platform/openpgp/detached.h"

#include "platform/fmt/fmt.h"
#include "platform/openpgp/armor.h"
#include "platform/openpgp/packet.h"

namespace platform::openpgp {
namespace {

constexpr std::string_view kSignatureBlock = "PGP SIGNATURE";

// The one-octet length counts the type octet too, hence size + 1: a 4-byte creation time gives a
// length octet of 5.
void AppendSubpacket(std::string* area, SubpacketType type, std::string_view body) {
  area->push_back(static_cast<char>(body.size() + 1));  // all bodies here are below 191 bytes
  area->push_back(static_cast<char>(type));
  area->append(body);
}

// Big-endian, most significant byte first: 0x0102030405060708 gives the bytes 01 02 03 04 05 06 07
// 08.
std::string KeyIdBytes(uint64_t id) {
  std::string out;
  for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>(id >> shift));
  return out;
}

// The key that made sig among the entity's keys, or none.
const Key* FindIssuer(const Entity& entity, const Signature& sig) {
  // A key ID, when present, decides alone even if a fingerprint is also set. Otherwise the
  // fingerprint is compared with the primary key and then each subkey. The caller makes sure at
  // least one of the two is set.
  if (sig.issuer_key_id) return entity.KeyById(*sig.issuer_key_id);
  if (entity.primary.public_key.fingerprint() == *sig.issuer_fingerprint) return &entity.primary;
  for (const Subkey& sub : entity.subkeys) {
    if (sub.key.public_key.fingerprint() == *sig.issuer_fingerprint) return &sub.key;
  }
  return nullptr;
}

// SHA-256, except for ECDSA keys on the larger curves: verifiers refuse an ECDSA signature whose
// digest is shorter than the curve's order, so those get the digest of the curve's size.
HashAlgorithm SigningHash(const PublicKey& key) {
  if (key.algorithm() == PublicKeyAlgorithm::kECDSA) {
    if (key.curve() == Curve::kP384) return HashAlgorithm::kSHA384;
    if (key.curve() == Curve::kP521) return HashAlgorithm::kSHA512;
  }
  return HashAlgorithm::kSHA256;
}

}  // namespace

// Each bare LF is hashed as CRLF, and an LF already preceded by CR is left alone. For "a\nb\r\nc"
// the writes are "a", "\r\n", then "b\r\nc". Writing slices avoids copying the text.
void HashCanonicalText(Hasher* h, std::string_view text) {
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
      h->Write(text.substr(start, i - start));
      h->Write("\r\n");
      start = i + 1;
    }
  }
  h->Write(text.substr(start));
}

Error SignText(const Entity& entity, std::string_view content, int64_t now, Signature* out) {
  const Key* key = entity.SigningKey(now);
  if (!key) return InvalidArgument("no valid signing keys");
  if (!key->private_key) return InvalidArgument("signing key doesn't have a private key");
  // Only a plain secret signs; a stub gets its own error so callers can tell it apart.
  switch (key->private_key->state()) {
    case PrivateKey::State::kEncrypted:
      return InvalidArgument("signing key is encrypted");
    case PrivateKey::State::kStub:
      return ErrDummyPrivateKey();
    case PrivateKey::State::kPlain:
      break;
  }
  const PublicKey& pub = key->public_key;

  Signature sig;
  sig.version = pub.version();
  sig.type = SignatureType::kText;
  sig.algorithm = pub.algorithm();
  sig.hash = SigningHash(pub);
  // The time is truncated to the 32 bits the packet holds.
  sig.creation_time = static_cast<uint32_t>(now);
  std::string created;
  AppendUint32(&created, sig.creation_time);
  AppendSubpacket(&sig.hashed_subpackets, SubpacketType::kCreationTime, created);
  AppendSubpacket(&sig.hashed_subpackets, SubpacketType::kIssuer, KeyIdBytes(pub.key_id()));
  // The body is the key version octet followed by the fingerprint.
  AppendSubpacket(&sig.hashed_subpackets, SubpacketType::kIssuerFingerprint,
                  std::string(1, static_cast<char>(pub.version())) + pub.fingerprint());
  sig.issuer_key_id = pub.key_id();
  sig.issuer_fingerprint = pub.fingerprint();

  Hasher h;
  if (Error err = h.Init(sig.hash)) return err;
  HashCanonicalText(&h, content);
  // The trailer must follow the content, since the digest covers both in that order.
  sig.HashTrailer(&h);
  const std::string digest = h.Sum();
  // The first two digest bytes go into the packet as a quick check for verifiers.
  sig.hash_tag = digest.substr(0, 2);

  EvpKey secret;
  if (Error err = NewPrivateEvp(pub.params(), key->private_key->values(), &secret)) return err;
  if (Error err = SignDigest(pub.params(), secret.get(), sig.hash, digest, &sig.values)) return err;
  // A secret part that does not belong to the public key signs without complaint, and the
  // signature would never verify: it is checked here rather than handed out. An Ed25519 secret
  // determines its public key, so comparing the two is enough; other signatures are verified.
  const Error mismatch = InvalidData("private key does not match public key");
  EvpKey public_key;
  if (Error err = pub.Evp(&public_key)) return err;
  if (pub.algorithm() == PublicKeyAlgorithm::kEdDSA) {
    if (!SamePublicKey(secret.get(), public_key.get())) return mismatch;
  } else if (VerifyDigest(pub.params(), public_key.get(), sig.hash, digest, sig.values)) {
    return mismatch;
  }
  *out = std::move(sig);
  return nullptr;
}

Error DetachSignText(const Entity& entity, std::string_view content, int64_t now,
                     std::string* armored) {
  Signature sig;
  if (Error err = SignText(entity, content, now, &sig)) return err;
  *armored = Armor(kSignatureBlock, sig.Serialize());
  return nullptr;
}

Error VerifyDetachedSignature(const Entity& entity, std::string_view armored,
                              std::string_view signed_text, int64_t now) {
  ArmorBlock block;
  if (Error err = Dearmor(armored, &block)) return err;
  if (block.type != kSignatureBlock) {
    return InvalidArgument(
        fmt::Sprintf("expected armour of type %q, found %q", kSignatureBlock, block.type));
  }
  PacketReader reader(block.data);
  // Reaching the end without a packet from one of the entity's keys gives an unknown-issuer error.
  // Any non-signature packet ends the search with an error, even after skipped ones.
  for (;;) {
    Packet p;
    Error err = reader.Next(&p);
    if (err == ErrEOF()) return ErrUnknownIssuer();
    if (err) return err;
    if (p.tag != static_cast<uint8_t>(PacketTag::kSignature)) {
      return InvalidData("non signature packet found");
    }
    Signature sig;
    if (Error perr = ParseSignature(p.body, &sig)) return perr;
    if (!sig.issuer_key_id && !sig.issuer_fingerprint) {
      return InvalidData("signature doesn't have an issuer");
    }
    const Key* key = FindIssuer(entity, sig);
    // Signatures by other keys are passed over, not treated as errors.
    if (!key) continue;

    if (sig.type != SignatureType::kBinary && sig.type != SignatureType::kText) {
      return InvalidSignature("not a signature of a document");
    }
    Hasher h;
    if (Error herr = h.Init(sig.hash)) return herr;
    // A text signature covers the canonical line endings; a binary one covers the bytes as given.
    if (sig.type == SignatureType::kText) {
      HashCanonicalText(&h, signed_text);
    } else {
      h.Write(signed_text);
    }
    // The signature is checked first, then its expiry, the key's expiry, revocation and critical
    // notations. A bad signature is therefore reported as invalid rather than expired.
    if (Error verr = VerifyHashed(key->public_key, sig, &h)) return verr;
    if (sig.Expired(now)) return ErrSignatureExpired();
    if (entity.KeyExpired(*key, now)) return ErrKeyExpired();
    if (entity.KeyRevoked(*key)) return ErrKeyRevoked();
    if (!sig.critical_notations.empty()) {
      return InvalidSignature("unknown critical notation: " + sig.critical_notations.front());
    }
    // The first signature from a known key decides; later packets are not read.
    return nullptr;
  }
}

}  // namespace platform::openpgp
