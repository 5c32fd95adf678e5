#include "internal/signature/signing_key.h"

#include "platform/errors/errorf.h"

namespace korrin::signature {

Error ParseSigningKey(const std::string& path, std::unique_ptr<SigningKey>* key) {
  (void)key;
  return platform::errors::Errorf("signing keys are not supported yet: %q", path);
}

}  // namespace korrin::signature
