// Plain value types with which the service names Git objects and identities.
#pragma once

#include <string>
#include <vector>

#include "platform/errors/error.h"
#include "platform/timestamp/time.h"

namespace korrin::git {

class Revision;

// A Git object ID as hexadecimal text. The type imposes no length, alphabet or letter case.
class ObjectID {
 public:
  ObjectID() = default;
  ObjectID(std::string text) : text_(std::move(text)) {}
  ObjectID(const char* text) : text_(text) {}

  const std::string& String() const { return text_; }
  bool empty() const { return text_.empty(); }
  // The bytes the hexadecimal text encodes (either case). On an invalid character or an odd length,
  // no bytes and the error.
  platform::errors::Error Bytes(std::vector<unsigned char>* out) const;
  // The same text as a revision.
  git::Revision Revision() const;

  friend bool operator==(const ObjectID&, const ObjectID&) = default;

 private:
  std::string text_;
};

// A revision expression as text.
class Revision {
 public:
  Revision() = default;
  Revision(std::string text) : text_(std::move(text)) {}
  Revision(const char* text) : text_(text) {}
  const std::string& String() const { return text_; }
  friend bool operator==(const Revision&, const Revision&) = default;

 private:
  std::string text_;
};

inline Revision ObjectID::Revision() const { return git::Revision(text_); }

// An author or committer identity.
struct Signature {
  std::string Name;
  std::string Email;
  platform::timestamp::Time When;

  friend bool operator==(const Signature&, const Signature&) = default;
};

// Decodes hexadecimal text, two digits per byte, either case. The first invalid character ends it
// with an error naming that character ("invalid hexadecimal character U+0067 'g'", or for a byte
// that is not UTF-8 "invalid hexadecimal byte "\xff""); an odd length with all digits valid
// with "odd length of hexadecimal text". On error nothing is written to out.
platform::errors::Error DecodeHex(std::string_view text, std::vector<unsigned char>* out);

}  // namespace korrin::git
