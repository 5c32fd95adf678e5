#include "internal/signature/ssh_signing_key.h"

#include "platform/errors/errorf.h"
#include "platform/ssh/pem.h"
#include "platform/ssh/private_key.h"

namespace korrin::signature {
namespace {

namespace ssh = platform::ssh;
using platform::errors::Errorf;
using platform::errors::New;

constexpr std::string_view kNamespace = "git";

}  // namespace

Error parseSSHSigningKey(std::string_view content, std::unique_ptr<SigningKey>* key) {
  std::unique_ptr<ssh::Signer> signer;
  if (Error err = ssh::ParseRawPrivateKey(content, &signer)) {
    return Errorf("parse private key: %w", err);
  }
  *key = std::make_unique<SSHSigningKey>(std::move(signer));
  return Error();
}

Error SSHSigningKey::CreateSignature(std::string_view content, std::string* signature) const {
  if (!PrivateKey) return New("wrong type of the private key");
  std::string hash;
  if (Error err = ssh::sshsig::Sha512(content, &hash)) return Errorf("sign commit: %w", err);
  const signedData data{
      .MagicHeader = std::string(magicHeader),
      .Namespace = std::string(kNamespace),
      .Reserved = "",
      .HashAlgorithm = std::string(ssh::sshsig::kHashSHA512),
      .Hash = std::move(hash),
  };
  const ssh::PublicKey& public_key = PrivateKey->Public();
  ssh::Signature sig;
  if (Error err =
          PrivateKey->Sign(data.Marshal(), ssh::SignatureAlgorithmFor(public_key.Type()), &sig)) {
    return Errorf("sign commit: %w", err);
  }
  const sshSignature blob{
      .MagicHeader = std::string(magicHeader),
      .Version = ssh::sshsig::kVersion,
      .PublicKey = public_key.Marshal(),
      .Namespace = std::string(kNamespace),
      .Reserved = "",
      .HashAlgorithm = std::string(ssh::sshsig::kHashSHA512),
      .Signature = ssh::MarshalSignature(sig),
  };
  *signature = ssh::PemEncode(ssh::sshsig::kArmorType, blob.Marshal());
  return Error();
}

Error SSHSigningKey::Verify(std::string_view signature, std::string_view signed_text) const {
  if (!PrivateKey) return New("wrong type of the private key");
  ssh::PemBlock block;
  std::string_view rest;
  if (!ssh::PemDecode(signature, &block, &rest) || !rest.empty() ||
      block.type != ssh::sshsig::kArmorType) {
    return New("invalid signature text");
  }
  sshSignature blob;
  if (Error err = sshSignature::Unmarshal(ssh::View(block.bytes), &blob)) {
    return Errorf("parse signature text: %w", err);
  }
  ssh::Signature sig;
  if (Error err = ssh::ParseSignature(blob.Signature, &sig)) {
    return Errorf("parse signature: %w", err);
  }
  std::string hash;
  if (Error err = ssh::sshsig::Sha512(signed_text, &hash)) return err;
  const signedData data{
      .MagicHeader = std::move(blob.MagicHeader),
      .Namespace = std::move(blob.Namespace),
      .Reserved = "",
      .HashAlgorithm = std::move(blob.HashAlgorithm),
      .Hash = std::move(hash),
  };
  return PrivateKey->Public().Verify(data.Marshal(), sig);
}

}  // namespace korrin::signature
