// Private keys in the files that ssh-keygen and openssl write, without a pass phrase: OpenSSH's own
// format ("OPENSSH PRIVATE KEY", openssh-key-v1), PKCS #1 ("RSA PRIVATE KEY"), SEC 1
// ("EC PRIVATE KEY"), OpenSSL's DSA form ("DSA PRIVATE KEY") and PKCS #8 ("PRIVATE KEY").
//
// Error texts never hold key material.
#pragma once

#include <memory>
#include <string_view>

#include "platform/errors/error.h"
#include "platform/ssh/keys.h"

namespace platform::ssh {

// Reads the first well-formed PEM block of data. No block: "ssh: no key found"; a block whose
// "Proc-Type" header says "ENCRYPTED": "ssh: this private key is passphrase protected"; a block of
// another type than the five above: "ssh: unsupported key type %s" with QuoteShort of the type.
// The DER forms pass CheckDerKey before libcrypto decodes them.
Error ParseRawPrivateKey(std::string_view data, std::unique_ptr<Signer>* signer);

// Reads the decoded body of an "OPENSSH PRIVATE KEY" block: one unencrypted key of type ssh-rsa,
// ssh-ed25519 or ecdsa-sha2-nistp256/384/521, with equal check numbers and the padding 1, 2, 3...
Error ParseOpenSSHPrivateKey(std::string_view binary, std::unique_ptr<Signer>* signer);

}  // namespace platform::ssh
