/*
 * The accessors return what git::Init stored in the package state, and the build functions write
 * into that state during Init. The build functions must run before any accessor is called.
 */
#include "internal/git/reference.h"

#include "internal/git/package_state.h"

namespace korrin::git {

const InternalRefPrefixTable& InternalRefPrefixes() { return built().internalRefPrefixes; }

// The value is an unsigned char, so it always indexes inside the 256-bit set.
bool RefUpdateType::Valid() const { return validRefUpdateTypes().test(value); }

const std::bitset<256>& validRefUpdateTypes() { return built().validRefUpdateTypes; }

void buildValidRefUpdateTypes() {
  for (unsigned char c : std::string_view(" +-t*!=")) packageState().validRefUpdateTypes.set(c);
}

void buildInternalRefPrefixes() {
  packageState().internalRefPrefixes = {
      {"refs/environments/", InternalReferenceTypeReadOnly},
      {"refs/keep-around/", InternalReferenceTypeHidden},
      {"refs/merge-requests/", InternalReferenceTypeReadOnly},
      {"refs/pipelines/", InternalReferenceTypeReadOnly},
      {"refs/remotes/", InternalReferenceTypeHidden},
      {"refs/tmp/", InternalReferenceTypeHidden},
  };
}

}  // namespace korrin::git
