#include "internal/signature/signing_key.h"

namespace korrin::signature {

Error parseSSHSigningKey(std::string_view, std::unique_ptr<SigningKey>*) {
  return platform::errors::New("OpenSSH keys are not supported yet");
}

}  // namespace korrin::signature
