// Fuzz target for the OpenPGP reader: transferable keys from raw packets (and, when one reads,
// signing and verifying with it: a signature that is made must verify with the same key), and
// armoured signature packets.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/openpgp/armor.h"
#include "platform/openpgp/detached.h"
#include "platform/openpgp/entity.h"

using namespace platform::openpgp;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16 * 1024) return 0;  // keys are a few KiB; larger inputs only repeat work
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  constexpr int64_t kNow = 1750000000;
  constexpr std::string_view kCommit = "tree x\n\nmessage\n";

  Entity entity;
  if (!ReadEntity(in, &entity)) {
    std::string sig;
    if (!DetachSignText(entity, kCommit, kNow, &sig) &&
        VerifyDetachedSignature(entity, sig, kCommit, kNow)) {
      __builtin_trap();
    }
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
