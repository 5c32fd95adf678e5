// OpenPGP signing keys: a transferable secret key read from raw packets that signs commits with
// ASCII-armoured detached signatures of the canonical-text type.
#pragma once

#include <string>
#include <string_view>

#include "internal/signature/signing_key.h"
#include "platform/openpgp/entity.h"

namespace korrin::signature {

class GpgSigningKey : public SigningKey {
 public:
  explicit GpgSigningKey(platform::openpgp::Entity entity) : entity_(std::move(entity)) {}

  // Signs content with the key's signing key at the current time; the text ends with the armour's
  // END line, without a line feed. Failures read "sign commit: " and the reason.
  Error CreateSignature(std::string_view content, std::string* signature) const override;
  // Checks an armoured detached signature over signed_text against this key and its subkeys at the
  // current time; the failure is the OpenPGP error, unchanged.
  Error Verify(std::string_view signature, std::string_view signed_text) const override;

  // The key read from the file: primary key, user IDs, revocations, subkeys.
  const platform::openpgp::Entity& entity() const { return entity_; }

 private:
  platform::openpgp::Entity entity_;
};

}  // namespace korrin::signature
