// Detached signatures of documents: signing text in its canonical form with the signing key of a
// transferable key, armoured; and verifying armoured detached signatures.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/openpgp/entity.h"
#include "platform/openpgp/errors.h"
#include "platform/openpgp/signature.h"

namespace platform::openpgp {

// Feeds text to a digest in canonical form: every line feed not directly after a carriage return
// becomes a carriage return and a line feed; nothing else changes.
void HashCanonicalText(Hasher* h, std::string_view text);

// Makes the signature packet of a canonical-text signature over content by the entity's signing key
// at now (seconds since the epoch): SHA-256 (SHA-384 and SHA-512 for ECDSA keys on P-384 and
// P-521, which verifiers refuse to check with a shorter digest); hashed subpackets creation time,
// issuer key ID and issuer fingerprint, in that order; no unhashed subpackets.
Error SignText(const Entity& entity, std::string_view content, int64_t now, Signature* sig);

// SignText, armoured as "PGP SIGNATURE".
Error DetachSignText(const Entity& entity, std::string_view content, int64_t now,
                     std::string* armored);

// Checks an armoured detached signature over signed_text against the entity's keys at now.
Error VerifyDetachedSignature(const Entity& entity, std::string_view armored,
                              std::string_view signed_text, int64_t now);

}  // namespace platform::openpgp
