// Signing keys for commit signatures: an OpenSSH private key or an OpenPGP secret key.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "platform/errors/error.h"

namespace korrin::signature {

using platform::errors::Error;

class SigningKey {
 public:
  virtual ~SigningKey() = default;
  // A detached signature over content, in the text form stored in the commit header.
  virtual Error CreateSignature(std::string_view content, std::string* signature) const = 0;
  // None when signature is a valid signature of signed_text by this key.
  virtual Error Verify(std::string_view signature, std::string_view signed_text) const = 0;
};

// Reads the whole key file at path, afresh on every call: an OpenSSH private key when the file
// starts with the 18 bytes "-----BEGIN OPENSSH", an OpenPGP transferable secret key (raw packets)
// otherwise, an empty or shorter file included. A file that cannot be read: "open file: %w" with
// the system's error ("open /x/key: no such file or directory"), or "open /x/key: not a regular
// file" for a pipe or a socket, which are refused without waiting on them; the parsers' errors come
// back unchanged. An open that meets another process's lease waits as a plain open would, until
// the system's lease-break time and a second have passed ("open /x/key: resource temporarily
// unavailable" then). The file's bytes are wiped once parsed.
Error ParseSigningKey(const std::string& path, std::unique_ptr<SigningKey>* key);

// The two parsers that ParseSigningKey chooses between; content is the whole file, and the key
// keeps no reference to it. parseSSHSigningKey fails with "parse private key: %w".
Error parseSSHSigningKey(std::string_view content, std::unique_ptr<SigningKey>* key);
Error parseGpgSigningKey(std::string_view content, std::unique_ptr<SigningKey>* key);

// Package internals, exposed for tests.

// The steady clock's time, and a pause of the calling thread.
std::chrono::steady_clock::time_point steadyNow();
void sleepFor(std::chrono::nanoseconds d);

// What reading a key file asks of the system: the open call (as open(2), without a mode), the
// file that holds the seconds after which the system breaks another process's lease, and the clock
// and the pause between opens that meet a lease.
struct keyFileOpener {
  int (*open)(const char* path, int flags);
  const char* leaseBreakTimePath;
  std::chrono::steady_clock::time_point (*now)() = steadyNow;
  void (*sleep)(std::chrono::nanoseconds) = sleepFor;
};
extern keyFileOpener keyOpener;

}  // namespace korrin::signature
