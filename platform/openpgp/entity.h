// A transferable key: the primary key, its user IDs with their self-signatures, the primary key's
// revocations and the subkeys with their binding signatures, read from raw packets; and the choice
// of the key that signs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/openpgp/errors.h"
#include "platform/openpgp/key.h"
#include "platform/openpgp/packet.h"
#include "platform/openpgp/signature.h"

namespace platform::openpgp {

struct Identity {
  std::string name;
  // The latest certification of this user ID by the primary key, if any.
  std::optional<Signature> self_signature;
  // Certification revocations of this user ID by the primary key.
  std::vector<Signature> revocations;
};

// A subkey with a binding signature by the primary key that verified; reading drops the others,
// which can never sign.
struct Subkey {
  Key key;
  // The latest binding signature.
  std::optional<Signature> binding;
  std::vector<Signature> revocations;
};

struct Entity {
  Key primary;
  std::vector<Signature> revocations;  // key revocations of the primary key that verify
  std::vector<Identity> identities;    // in file order
  std::vector<Subkey> subkeys;         // in file order

  // The primary identity: the fewest revocations, then one with a self-signature, then one marked
  // primary, then the latest self-signature; the first in the file among equals. None without
  // identities.
  const Identity* PrimaryIdentity() const;
  // The key that signs at now (seconds since the epoch), or none: the signing subkey whose binding
  // signature is the newest, else the primary key when its primary identity may sign.
  const Key* SigningKey(int64_t now) const;
  Key* SigningKey(int64_t now);
  // The primary key or the subkey with this key ID, or none.
  const Key* KeyById(uint64_t key_id) const;
  // Whether the key (the primary key or one of the subkeys) is expired or revoked at now.
  bool KeyExpired(const Key& key, int64_t now) const;
  bool KeyRevoked(const Key& key) const;
};

// Reads one transferable key (public or secret) from the reader: its primary key packet and the
// packets that follow, up to the next primary key packet, which is left unread. Every key's values
// are checked without arithmetic (ReadPublicPart, ReadSecretPart); the primary key's public values
// are also checked with it (PublicKey::Load), since it verifies the self-signatures. Reading costs
// time in proportion to the bytes, and arithmetic only for the self-signatures it verifies, whose
// number and bytes are bounded: a file whose self-signatures would take more is refused ("more
// than 512 self-signatures to check", fewer for keys whose verifications cost more;
// "self-signatures to check cover more than 16 MiB").
Error ReadEntity(PacketReader* reader, Entity* entity);
// Reads the first transferable key in data; what follows it is not looked at.
Error ReadEntity(std::string_view data, Entity* entity);

// Checks the key that signs at now, when it has a secret part in the clear, with the arithmetic
// that reading leaves out: its public values in full (PublicKey::Load: a DSA generator of order q,
// an ECDSA point on its curve) and its secret against them (CheckKeyPair). Without such a key
// there is nothing to check: signing then says why nothing signs.
Error CheckSigningKey(Entity* entity, int64_t now);

}  // namespace platform::openpgp
