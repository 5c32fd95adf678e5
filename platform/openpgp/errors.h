// The errors of the OpenPGP reader, signer and verifier. Texts start with "openpgp: " and a kind
// ("invalid data", "unsupported feature", "invalid argument", "invalid signature"); the
// end-of-input errors read like the ones of a plain byte stream ("EOF", "unexpected EOF").
#pragma once

#include <string>
#include <string_view>

#include "platform/errors/error.h"

namespace platform::openpgp {

using errors::Error;

enum class ErrorKind {
  kInvalidData,      // malformed or inconsistent packets
  kUnsupported,      // well-formed, but beyond what this implementation handles
  kInvalidArgument,  // the caller asked for something the key cannot do
  kInvalidSignature  // a signature that does not verify
};

// An error of one of the four kinds; its text is "openpgp: <kind>: <detail>".
class OpenPGPError : public errors::ErrorBase {
 public:
  OpenPGPError(ErrorKind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}
  std::string Text() const override;
  ErrorKind kind() const { return kind_; }
  const std::string& detail() const { return detail_; }

 private:
  ErrorKind kind_;
  std::string detail_;
};

Error InvalidData(std::string detail);
Error Unsupported(std::string detail);
Error InvalidArgument(std::string detail);
Error InvalidSignature(std::string detail);

// Package error values, compared by identity.
const Error& ErrEOF();               // "EOF": no packet at all where one was expected
const Error& ErrUnexpectedEOF();     // "unexpected EOF": data ends inside a packet
const Error& ErrUnknownIssuer();     // "openpgp: signature made by unknown entity"
const Error& ErrSignatureExpired();  // "openpgp: signature expired"
const Error& ErrKeyExpired();        // "openpgp: key expired"
const Error& ErrKeyRevoked();        // "openpgp: signature made by revoked key"
const Error& ErrDummyPrivateKey();   // "openpgp: s2k GNU dummy key: dummy key found"
// An unsupported-feature error without a word of what is unsupported: what reading gets, instead
// of the error that names it, for the packets it passes over, so that a file of a million of them
// costs no text.
const Error& ErrPassedOver();  // "openpgp: unsupported feature: passed over"

}  // namespace platform::openpgp
