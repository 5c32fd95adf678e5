// Fuzz target for the OpenPGP reader: transferable keys from raw packets (and, when one reads,
// signing and verifying with it: a signature that is made must verify with the same key), and
// armoured signature packets. A key that reads stores its public values as verifiers count them,
// and an ECDSA or EdDSA signing key whose secret part was read in the clear and passed
// CheckSigningKey signs: that checked the pair.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/openpgp/armor.h"
#include "platform/openpgp/detached.h"
#include "platform/openpgp/entity.h"
#include "platform/openpgp/packet.h"

using namespace platform::openpgp;

namespace {

// Whether the public part is written again byte for byte from its values, each with its exact bit
// count: the fingerprint is taken over these bytes.
bool Canonical(const PublicKey& key) {
  const std::string& body = key.body();
  const PublicKeyAlgorithm a = key.algorithm();
  const bool curve = a == PublicKeyAlgorithm::kECDSA || a == PublicKeyAlgorithm::kEdDSA ||
                     a == PublicKeyAlgorithm::kECDH;
  size_t used = curve && body.size() > 6 ? 7 + static_cast<uint8_t>(body[6]) : 6;
  std::string again = body.substr(0, used);
  for (const std::string& v : key.params().mpis) {
    AppendMPI(&again, v);
    used += 2 + v.size();
  }
  return used <= body.size() && again + body.substr(used) == body;
}

bool ChecksThePair(const Key* key) {
  if (!key || !key->private_key || key->private_key->state() != PrivateKey::State::kPlain) {
    return false;
  }
  const PublicKeyAlgorithm a = key->public_key.algorithm();
  const Curve c = key->public_key.curve();
  return (a == PublicKeyAlgorithm::kECDSA &&
          (c == Curve::kP256 || c == Curve::kP384 || c == Curve::kP521)) ||
         (a == PublicKeyAlgorithm::kEdDSA && c == Curve::kEd25519);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16 * 1024) return 0;  // keys are a few KiB; larger inputs only repeat work
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  constexpr int64_t kNow = 1750000000;
  constexpr std::string_view kCommit = "tree x\n\nmessage\n";

  Entity entity;
  if (!ReadEntity(in, &entity)) {
    if (!Canonical(entity.primary.public_key)) __builtin_trap();
    for (const Subkey& sub : entity.subkeys) {
      if (!Canonical(sub.key.public_key)) __builtin_trap();
    }
    std::string sig;
    const bool checked = !CheckSigningKey(&entity, kNow);
    const Error err = DetachSignText(entity, kCommit, kNow, &sig);
    if (!err && VerifyDetachedSignature(entity, sig, kCommit, kNow)) __builtin_trap();
    if (err && checked && ChecksThePair(entity.SigningKey(kNow))) __builtin_trap();
  }

  ArmorBlock block;
  if (!Dearmor(in, &block)) {
    PacketReader reader(block.data);
    Packet p;
    while (!reader.Next(&p)) {
      Signature sig;
      ParseSignature(p.body, &sig);
    }
  }
  return 0;
}
