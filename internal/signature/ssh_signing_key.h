// Commit signatures made with an OpenSSH private key: SSHSIG blobs under the namespace "git" with
// SHA-512 as the message hash, armoured as "SSH SIGNATURE".
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "internal/signature/signing_key.h"
#include "platform/ssh/keys.h"
#include "platform/ssh/sshsig.h"

namespace korrin::signature {

inline constexpr std::string_view magicHeader = platform::ssh::sshsig::kMagic;

// The data that the key signs, and the signature blob.
using signedData = platform::ssh::sshsig::SignedData;
using sshSignature = platform::ssh::sshsig::Blob;

class SSHSigningKey final : public SigningKey {
 public:
  explicit SSHSigningKey(std::unique_ptr<const platform::ssh::Signer> private_key)
      : PrivateKey(std::move(private_key)) {}

  // The armoured SSHSIG signature of content, ending with a line feed.
  Error CreateSignature(std::string_view content, std::string* signature) const override;
  // Checks signature, a single "SSH SIGNATURE" block, over signed_text with this key's own public
  // key. The signed data is rebuilt from the blob's magic, namespace and hash-algorithm name with
  // the SHA-512 digest of signed_text; the blob's version and public key are not looked at.
  Error Verify(std::string_view signature, std::string_view signed_text) const override;

  // The parsed private key together with its public key.
  std::unique_ptr<const platform::ssh::Signer> PrivateKey;
};

}  // namespace korrin::signature
