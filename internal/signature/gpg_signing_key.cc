#include "internal/signature/signing_key.h"

namespace korrin::signature {

Error parseGpgSigningKey(std::string_view, std::unique_ptr<SigningKey>*) {
  return platform::errors::New("OpenPGP keys are not supported yet");
}

}  // namespace korrin::signature
