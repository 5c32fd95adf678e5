#include "internal/signature/gpg_signing_key.h"

#include <ctime>

#include "platform/errors/errorf.h"
#include "platform/openpgp/detached.h"

namespace korrin::signature {

using platform::errors::Errorf;

Error parseGpgSigningKey(std::string_view content, std::unique_ptr<SigningKey>* key) {
  platform::openpgp::Entity entity;
  Error err = platform::openpgp::ReadEntity(content, &entity);
  // Reading checks every key without arithmetic; the key that will sign is checked in full here.
  if (!err) err = platform::openpgp::CheckSigningKey(&entity, std::time(nullptr));
  if (err) return Errorf("read entity: %w", err);
  *key = std::make_unique<GpgSigningKey>(std::move(entity));
  return nullptr;
}

Error GpgSigningKey::CreateSignature(std::string_view content, std::string* signature) const {
  std::string text;
  if (Error err = platform::openpgp::DetachSignText(entity_, content, std::time(nullptr), &text)) {
    return Errorf("sign commit: %w", err);
  }
  *signature = std::move(text);
  return nullptr;
}

Error GpgSigningKey::Verify(std::string_view signature, std::string_view signed_text) const {
  return platform::openpgp::VerifyDetachedSignature(entity_, signature, signed_text,
                                                    std::time(nullptr));
}

}  // namespace korrin::signature
