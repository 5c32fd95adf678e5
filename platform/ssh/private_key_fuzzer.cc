// Fuzzes the private-key reader. Inputs that begin with OpenSSH's binary magic go to the reader of
// the decoded "OPENSSH PRIVATE KEY" body, everything else to the PEM reader. A key that is accepted
// must sign, and its signature must verify.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/ssh/keys.h"
#include "platform/ssh/private_key.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Large enough for a 2048-bit RSA key in PEM; larger keys only make each run slower.
  if (size > 8192) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::unique_ptr<platform::ssh::Signer> signer;
  platform::ssh::Error err = input.starts_with("openssh-key-v1")
                                 ? platform::ssh::ParseOpenSSHPrivateKey(input, &signer)
                                 : platform::ssh::ParseRawPrivateKey(input, &signer);
  if (err) return 0;
  const platform::ssh::PublicKey& pub = signer->Public();
  platform::ssh::Signature sig;
  // An accepted key must sign, and its signature must verify.
  if (signer->Sign("message", platform::ssh::SignatureAlgorithmFor(pub.Type()), &sig) ||
      pub.Verify("message", sig)) {
    __builtin_trap();
  }
  return 0;
}
