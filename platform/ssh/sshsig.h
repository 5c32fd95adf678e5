// OpenSSH's signature format (PROTOCOL.sshsig): the data that a key signs, the signature blob, and
// its PEM armour "SSH SIGNATURE".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/errors/error.h"

namespace platform::ssh::sshsig {

using errors::Error;

inline constexpr std::string_view kMagic = "SSHSIG";
inline constexpr uint32_t kVersion = 1;
inline constexpr std::string_view kArmorType = "SSH SIGNATURE";
inline constexpr std::string_view kHashSHA512 = "sha512";

// What the key signs: the 6-byte magic as it is, then strings.
struct SignedData {
  std::string MagicHeader;
  std::string Namespace;
  std::string Reserved;
  std::string HashAlgorithm;
  std::string Hash;  // the message's digest under HashAlgorithm

  std::string Marshal() const;
};

// The signature blob: the 6-byte magic as it is, a uint32 version, then strings.
struct Blob {
  std::string MagicHeader;
  uint32_t Version = 0;
  std::string PublicKey;  // the signer's public key in the SSH wire encoding
  std::string Namespace;
  std::string Reserved;
  std::string HashAlgorithm;
  std::string Signature;  // an SSH signature: string algorithm, string value

  std::string Marshal() const;
  // Decodes every field, and nothing after them; the magic and the version are not checked.
  static Error Unmarshal(std::string_view bytes, Blob* blob);
};

// The SHA-512 digest of data.
Error Sha512(std::string_view data, std::string* digest);

}  // namespace platform::ssh::sshsig
