#include "platform/openpgp/errors.h"

namespace platform::openpgp {

std::string OpenPGPError::Text() const {
  switch (kind_) {
    case ErrorKind::kInvalidData:
      return "openpgp: invalid data: " + detail_;
    case ErrorKind::kUnsupported:
      return "openpgp: unsupported feature: " + detail_;
    case ErrorKind::kInvalidArgument:
      return "openpgp: invalid argument: " + detail_;
    case ErrorKind::kInvalidSignature:
      return "openpgp: invalid signature: " + detail_;
  }
  return "openpgp: " + detail_;
}

Error InvalidData(std::string detail) {
  return errors::Make<OpenPGPError>(ErrorKind::kInvalidData, std::move(detail));
}
Error Unsupported(std::string detail) {
  return errors::Make<OpenPGPError>(ErrorKind::kUnsupported, std::move(detail));
}
Error InvalidArgument(std::string detail) {
  return errors::Make<OpenPGPError>(ErrorKind::kInvalidArgument, std::move(detail));
}
Error InvalidSignature(std::string detail) {
  return errors::Make<OpenPGPError>(ErrorKind::kInvalidSignature, std::move(detail));
}

const Error& ErrEOF() {
  static const Error err = errors::New("EOF");
  return err;
}
const Error& ErrUnexpectedEOF() {
  static const Error err = errors::New("unexpected EOF");
  return err;
}
const Error& ErrUnknownIssuer() {
  static const Error err = errors::New("openpgp: signature made by unknown entity");
  return err;
}
const Error& ErrSignatureExpired() {
  static const Error err = errors::New("openpgp: signature expired");
  return err;
}
const Error& ErrKeyExpired() {
  static const Error err = errors::New("openpgp: key expired");
  return err;
}
const Error& ErrKeyRevoked() {
  static const Error err = errors::New("openpgp: signature made by revoked key");
  return err;
}
const Error& ErrPassedOver() {
  static const Error err = Unsupported("passed over");
  return err;
}
const Error& ErrDummyPrivateKey() {
  static const Error err = errors::New("openpgp: s2k GNU dummy key: dummy key found");
  return err;
}

}  // namespace platform::openpgp
