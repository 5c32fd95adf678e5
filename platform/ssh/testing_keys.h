// Test support: keys made by the real tools in a temporary directory, and OpenSSH private-key files
// taken apart and put together again, for crafting damaged ones.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/testutil/files.h"

namespace platform::ssh::testing {

// A fresh directory under $TMPDIR (or /tmp); the caller removes it.
std::string MakeTempDir();
void RemoveAll(const std::string& dir);

// Runs a shell command; returns its exit status and, when output is given, its standard output
// and standard error together.
int Shell(const std::string& command, std::string* output = nullptr);

using platform::testutil::ReadFile;
using platform::testutil::WriteFile;

// A key that the real tools make, in one of the file forms the key parser reads.
struct KeySpec {
  std::string name;        // "rsa", "ecdsa256-sec1", ...
  std::string generate;    // shell command; "{}" stands for the key file's path
  std::string key_type;    // the SSH key type of the key
  bool peer_reads = true;  // whether ssh-keygen reads the key file itself
};

// Every key type, in OpenSSH's format and in the PEM forms (PKCS #1, SEC 1, PKCS #8, DSA), with
// curves named and given by their parameters.
const std::vector<KeySpec>& AllKeySpecs();
// The keys in OpenSSH's format only, one per key type that format holds.
std::vector<KeySpec> OpenSSHKeySpecs();

// The key description of that name; stops the process when there is none.
const KeySpec& FindKeySpec(const std::string& name);

// Makes the key in dir; returns its path. Stops the process when the tool fails.
std::string Generate(const std::string& dir, const KeySpec& spec);
// The key's public line for an allowed-signers file ("ssh-ed25519 AAAA..."), as the tools give it.
std::string PublicLine(const std::string& key_path);

// The body of an "OPENSSH PRIVATE KEY" block, field by field.
struct OpenSSHKeyFile {
  std::string magic;
  std::string cipher, kdf, kdf_options;
  uint32_t declared_keys = 0;
  std::vector<std::string> public_keys;
  uint32_t check1 = 0, check2 = 0;
  // Per key: its type and its private values, each as the string or mpint bytes of the wire.
  std::vector<std::vector<std::string>> keys;
  std::vector<std::string> comments;
  // None: filled up to a multiple of 8 with 1, 2, 3...
  std::optional<std::string> padding;

  // Takes apart the text of a key file that ssh-keygen wrote without a pass phrase.
  static OpenSSHKeyFile FromPem(const std::string& pem);
  std::string Binary() const;
  std::string Pem() const;
};

// The values n, e, d, iqmp, p and q (each as the wire's mpint holds it, without its length) of an
// RSA key of about 1088 bits that agree with each other as in a real key (n = pq, de = 1 modulo p-1
// and q-1, iqmp q = 1 modulo p), but whose p and q are each the product of two numbers: no check
// short of a primality test refuses it, and what it signs does not verify. Put them in place of
// the values of an OpenSSHKeyFile's RSA key.
std::vector<std::string> CompositeFactorRSAValues();

}  // namespace platform::ssh::testing
