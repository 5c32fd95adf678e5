#include "platform/openpgp/entity.h"

#include <algorithm>
#include <utility>

#include "platform/fmt/fmt.h"

namespace platform::openpgp {
namespace {

// Bounds on the work of checking the self-signatures of one key file (the signatures by the
// primary key over its user IDs, subkeys and itself). Unbounded, a file of a few megabytes asks for
// minutes: copies of a revocation that does not verify are each verified again, and a user ID of
// megabytes is hashed again for every signature over it. Real keys, with several user IDs renewed
// yearly for a decade and a few subkeys, check a hundred signatures at most, over a few kilobytes.
//
// The number of checks is bounded by kMaxSelfSignatures, and further by kMaxVerificationWork (in
// the units of VerificationWork) for keys whose verifications cost more: RSA keys of 16384 bits
// get 89 with the exponent 65537 and 23 with a 64-bit one, DSA keys of 3072 bits 169, P-384 and
// P-521 keys 200; in all a tenth of a second or so. The bytes hashed are bounded by
// kMaxHashedBytes.
constexpr uint64_t kMaxSelfSignatures = 512;
constexpr uint64_t kMaxVerificationWork = 200'000'000;
constexpr uint64_t kMaxHashedBytes = 16 << 20;

class CheckBudget {
 public:
  explicit CheckBudget(const PublicKey& primary)
      : max_checks_(std::clamp<uint64_t>(
            kMaxVerificationWork / std::max<uint64_t>(1, VerificationWork(primary.params())), 1,
            kMaxSelfSignatures)) {}

  // Counts one check that hashes the given number of bytes; an unsupported-feature error once
  // either bound is passed.
  Error Charge(uint64_t hashed_bytes) {
    if (++checks_ > max_checks_) {
      return Unsupported(fmt::Sprintf("more than %d self-signatures to check", max_checks_));
    }
    hashed_ += hashed_bytes;
    if (hashed_ > kMaxHashedBytes) {
      return Unsupported(
          fmt::Sprintf("self-signatures to check cover more than %d MiB", kMaxHashedBytes >> 20));
    }
    return nullptr;
  }

 private:
  uint64_t max_checks_;
  uint64_t checks_ = 0;
  uint64_t hashed_ = 0;  // at most kMaxHashedBytes and one check more
};

// What a check hashes: a key as key signatures hash it, a user ID, a signature's trailer.
uint64_t HashedKey(std::string_view public_part) { return 3 + public_part.size(); }
uint64_t HashedUserId(std::string_view name) { return 5 + name.size(); }
uint64_t HashedTrailer(const Signature& sig) { return 12 + sig.hashed_subpackets.size(); }

bool IsPrimaryKeyTag(uint8_t tag) {
  return tag == static_cast<uint8_t>(PacketTag::kSecretKey) ||
         tag == static_cast<uint8_t>(PacketTag::kPublicKey);
}

// Whether a is a better primary identity than b.
bool Better(const Identity& a, const Identity& b) {
  if (a.revocations.size() != b.revocations.size()) {
    return a.revocations.size() < b.revocations.size();
  }
  if (a.self_signature.has_value() != b.self_signature.has_value()) {
    return a.self_signature.has_value();
  }
  if (!a.self_signature) return false;
  if (a.self_signature->primary_user_id != b.self_signature->primary_user_id) {
    return a.self_signature->primary_user_id;
  }
  return a.self_signature->creation_time > b.self_signature->creation_time;
}

// Keeps the later of two signatures; of equal times, the one seen first.
void KeepLatest(std::optional<Signature>* kept, const Signature& sig) {
  if (!*kept || sig.creation_time > (*kept)->creation_time) *kept = sig;
}

// A user ID while its signatures are read: its packet, which the name points into, and what the
// signatures say. One serves every user ID in turn, so that a user ID costs nothing beyond its
// bytes until it counts.
struct PendingIdentity {
  Packet packet;
  Identity identity;  // but for its name, which stays in the packet until the user ID counts
};

// The same for a subkey.
struct PendingSubkey {
  Packet packet;
  PublicPart public_part;
  SecretPart secret_part;
  bool secret = false;
  Subkey subkey;  // but for its key, which stays in the packet until the subkey counts
};

// Where the signatures that follow a packet belong.
enum class Place { kPrimaryKey, kUserId, kSubkey, kNowhere };

}  // namespace

Error ReadEntity(PacketReader* reader, Entity* out) {
  Packet p;
  if (Error err = reader->Next(&p)) return err;
  if (!IsPrimaryKeyTag(p.tag)) return InvalidData("first packet was not a public/private key");
  Entity e;
  PublicPart part;
  if (Error err = ReadPublicPart(p.body, false, &part)) return err;
  e.primary.public_key = PublicKey(part);
  // The primary key verifies every self-signature: its values are checked in full, once.
  if (Error err = e.primary.public_key.Load()) return err;
  if (p.tag == static_cast<uint8_t>(PacketTag::kSecretKey)) {
    SecretPart secret;
    if (Error err = ReadSecretPart(part.values, part.rest, false, &secret)) return err;
    e.primary.private_key = PrivateKey(secret);
  }
  if (!e.primary.public_key.CanSign()) {
    return InvalidData("primary key cannot be used for signatures");
  }
  const PublicKey& primary = e.primary.public_key;
  CheckBudget budget(primary);

  Place place = Place::kPrimaryKey;
  PendingIdentity identity;  // the user ID being read, when place is kUserId
  PendingSubkey subkey;      // the subkey being read, when place is kSubkey
  // Ends the user ID or subkey being read, if any, and keeps what counts: a user ID with a
  // certification or certification revocation by the primary key, a subkey with a binding
  // signature that verified (any other can never sign, and is dropped before anything is copied).
  auto finish = [&] {
    if (place == Place::kUserId) {
      Identity& read = identity.identity;
      if (read.self_signature || !read.revocations.empty()) {
        e.identities.push_back(std::move(read));
        e.identities.back().name.assign(identity.packet.body);
      }
      read.self_signature.reset();
      read.revocations.clear();
    } else if (place == Place::kSubkey) {
      Subkey& read = subkey.subkey;
      if (read.binding) {
        e.subkeys.push_back(std::move(read));
        Key& kept = e.subkeys.back().key;
        kept.public_key = PublicKey(subkey.public_part);
        if (subkey.secret) kept.private_key = PrivateKey(subkey.secret_part);
      }
      read.binding.reset();
      read.revocations.clear();
    }
  };

  // One signature object serves every signature packet in turn; those that count are copied.
  Signature sig;
  for (;;) {
    if (Error err = reader->Next(&p)) {
      if (err == ErrEOF()) break;
      return err;
    }
    if (IsPrimaryKeyTag(p.tag)) {  // the next transferable key begins
      reader->Unread(std::move(p));
      break;
    }
    switch (static_cast<PacketTag>(p.tag)) {
      case PacketTag::kUserId:
        finish();
        std::swap(identity.packet, p);  // the name stays where it is
        place = Place::kUserId;
        continue;

      case PacketTag::kUserAttribute:
        finish();
        place = Place::kNowhere;
        continue;

      case PacketTag::kSecretSubkey:
      case PacketTag::kPublicSubkey: {
        finish();
        // A kind of subkey this package does not work with is passed over with its signatures.
        place = Place::kNowhere;
        subkey.secret = p.tag == static_cast<uint8_t>(PacketTag::kSecretSubkey);
        Error perr = ReadPublicPart(p.body, true, &subkey.public_part);
        if (!perr && subkey.secret) {
          perr = ReadSecretPart(subkey.public_part.values, subkey.public_part.rest, true,
                                &subkey.secret_part);
        }
        if (perr == ErrPassedOver()) continue;
        if (perr) return perr;
        Packet next;
        Error nerr = reader->Next(&next);
        if (nerr && nerr != ErrEOF()) return nerr;
        if (nerr || next.tag != static_cast<uint8_t>(PacketTag::kSignature)) {
          return InvalidData("subkey packet not followed by signature");
        }
        reader->Unread(std::move(next));
        std::swap(subkey.packet, p);  // the parts point into its body
        place = Place::kSubkey;
        continue;
      }

      case PacketTag::kSignature:
        break;

      default:
        continue;  // other packets (trust, marker, ...) are skipped
    }

    Error serr = ReadSignature(p.body, true, &sig);
    if (serr == ErrPassedOver()) continue;  // versions and features we do not read
    if (serr) return serr;
    switch (place) {
      case Place::kPrimaryKey:
        if (sig.type != SignatureType::kKeyRevocation) continue;
        if ((sig.issuer_key_id || sig.issuer_fingerprint) && !sig.IssuedBy(primary)) {
          return InvalidData("revocation signature signed by alternate key");
        }
        if (Error berr = budget.Charge(HashedKey(primary.body()) + HashedTrailer(sig))) {
          return berr;
        }
        // A revocation that does not verify revokes nothing.
        if (!VerifyKeySignature(primary, sig)) e.revocations.push_back(sig);
        continue;

      case Place::kUserId:
        if (!sig.IsCertification() && sig.type != SignatureType::kCertRevocation) {
          return InvalidData("user ID signature with wrong type");
        }
        if (!sig.IssuedBy(primary)) continue;  // certifications by others play no part
        if (Error berr = budget.Charge(HashedKey(primary.body()) +
                                       HashedUserId(identity.packet.body) + HashedTrailer(sig))) {
          return berr;
        }
        if (Error verr = VerifyUserIdSignature(primary, identity.packet.body, sig)) {
          return InvalidData("user ID self-signature invalid: " + verr.Text());
        }
        if (sig.type == SignatureType::kCertRevocation) {
          identity.identity.revocations.push_back(sig);
        } else {
          KeepLatest(&identity.identity.self_signature, sig);
        }
        continue;

      case Place::kSubkey: {
        const std::string_view subkey_part = subkey.public_part.body;
        if (sig.type != SignatureType::kSubkeyBinding &&
            sig.type != SignatureType::kSubkeyRevocation) {
          return InvalidData("subkey signature with wrong type");
        }
        if (Error berr = budget.Charge(HashedKey(primary.body()) + HashedKey(subkey_part) +
                                       HashedTrailer(sig))) {
          return berr;
        }
        if (Error verr = VerifySubkeySignature(primary, subkey_part, sig)) {
          return InvalidData("subkey signature invalid: " + verr.Text());
        }
        if (sig.type == SignatureType::kSubkeyRevocation) {
          subkey.subkey.revocations.push_back(sig);
        } else {
          KeepLatest(&subkey.subkey.binding, sig);
        }
        continue;
      }

      case Place::kNowhere:
        continue;
    }
  }
  finish();
  if (e.identities.empty()) return InvalidData("entity without any identities");
  *out = std::move(e);
  return nullptr;
}

Error ReadEntity(std::string_view data, Entity* entity) {
  PacketReader reader(data);
  return ReadEntity(&reader, entity);
}

const Identity* Entity::PrimaryIdentity() const {
  const Identity* best = nullptr;
  for (const Identity& id : identities) {
    if (!best || Better(id, *best)) best = &id;
  }
  return best;
}

const Key* Entity::SigningKey(int64_t now) const {
  const Identity* id = PrimaryIdentity();
  if (!id || !id->self_signature) return nullptr;
  const Signature& self = *id->self_signature;
  if (self.Expired(now) || self.KeyExpired(primary.public_key.creation_time(), now) ||
      !revocations.empty() || !id->revocations.empty()) {
    return nullptr;
  }
  const Subkey* best = nullptr;
  for (const Subkey& sub : subkeys) {
    if (!sub.binding) continue;
    const Signature& b = *sub.binding;
    if (!b.FlagSign() || !sub.key.public_key.CanSign() || b.Expired(now) ||
        b.KeyExpired(sub.key.public_key.creation_time(), now) || !sub.revocations.empty()) {
      continue;
    }
    if (!best || b.creation_time > best->binding->creation_time) best = &sub;
  }
  if (best) return &best->key;
  if (self.FlagSign()) return &primary;
  return nullptr;
}

Key* Entity::SigningKey(int64_t now) {
  return const_cast<Key*>(std::as_const(*this).SigningKey(now));
}

Error CheckSigningKey(Entity* entity, int64_t now) {
  Key* key = entity->SigningKey(now);
  if (!key || !key->private_key || key->private_key->state() != PrivateKey::State::kPlain) {
    return nullptr;  // nothing signs: signing says why
  }
  if (Error err = key->public_key.Load()) return err;
  EvpKey public_key;
  if (Error err = key->public_key.Evp(&public_key)) return err;
  return CheckKeyPair(key->public_key.params(), key->private_key->values(), public_key.get());
}

const Key* Entity::KeyById(uint64_t key_id) const {
  if (primary.public_key.key_id() == key_id) return &primary;
  for (const Subkey& sub : subkeys) {
    if (sub.key.public_key.key_id() == key_id) return &sub.key;
  }
  return nullptr;
}

bool Entity::KeyExpired(const Key& key, int64_t now) const {
  const PublicKey& pk = primary.public_key;
  const Identity* id = PrimaryIdentity();
  const bool primary_expired = id && id->self_signature
                                   ? id->self_signature->KeyExpired(pk.creation_time(), now)
                                   : int64_t{pk.creation_time()} > now;
  if (&key == &primary || primary_expired) return primary_expired;
  for (const Subkey& sub : subkeys) {
    if (&sub.key != &key) continue;
    const uint32_t created = key.public_key.creation_time();
    return sub.binding ? sub.binding->KeyExpired(created, now) : int64_t{created} > now;
  }
  return false;
}

bool Entity::KeyRevoked(const Key& key) const {
  if (!revocations.empty()) return true;
  for (const Subkey& sub : subkeys) {
    if (&sub.key == &key) return !sub.revocations.empty();
  }
  return false;
}

}  // namespace platform::openpgp
