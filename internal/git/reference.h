// Reference tables of the Git package: the internal reference namespaces that clients are kept
// from, and the status characters of reference updates in Git's fetch output.
//
// Both are built by git::Init() and read-only afterwards.
#pragma once

#include <bitset>
#include <functional>
#include <map>
#include <string>

namespace korrin::git {

// The kind of an internal reference namespace.
enum InternalReferenceType : int {
  // Hidden from clients that push and from clients that fetch.
  InternalReferenceTypeHidden = 1,
  // Hidden from clients that push; clients may fetch them.
  InternalReferenceTypeReadOnly = 2,
};

using InternalRefPrefixTable = std::map<std::string, InternalReferenceType, std::less<>>;

// Reference prefix ("refs/tmp/") to kind. Callers must not rely on any iteration order.
const InternalRefPrefixTable& InternalRefPrefixes();

// The status character of one reference update in Git's fetch output.
struct RefUpdateType {
  unsigned char value = 0;
  // True for the characters of validRefUpdateTypes.
  bool Valid() const;
};

// The valid status characters: " " fast-forward, "+" forced update, "-" pruned, "t" tag update,
// "*" new reference, "!" rejected or failed, "=" up to date.
const std::bitset<256>& validRefUpdateTypes();

// Start-up steps of git::Init().
void buildValidRefUpdateTypes();
void buildInternalRefPrefixes();

}  // namespace korrin::git
