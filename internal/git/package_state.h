// The Git package's state, private to the package: built by Init, read-only afterwards.
#pragma once

#include <re2/re2.h>

#include <bitset>
#include <memory>

#include "internal/git/command_description.h"
#include "internal/git/git.h"
#include "internal/git/reference.h"
#include "platform/errors/error.h"
#include "platform/metrics/metrics.h"
#include "platform/pkginit/state.h"
#include "pondrel/tracing/tracing.h"

namespace korrin::git {

struct gitPackageState {
  static constexpr const char* kPackage = "git";
  std::shared_ptr<platform::metrics::CounterVec> badBitmapRequestCount;
  std::unique_ptr<RE2> refsAllowed;
  std::unique_ptr<RE2> actionRegex;
  std::unique_ptr<RE2> flagRegex;
  std::bitset<256> validRefUpdateTypes;
  pondrel::tracing::EnvInjector envInjector;
  std::unique_ptr<RE2> lfsOIDRe;
  std::unique_ptr<RE2> lfsSizeRe;
  std::shared_ptr<platform::metrics::CounterVec> gitProtocolRequests;
  InternalRefPrefixTable internalRefPrefixes;
  int processorCount = 0;
  CommandDescriptions commandDescriptions;
  std::unique_ptr<byteReplacer> signatureSanitizer;
  platform::errors::Error errInvalidArg, errHookPayloadRequired, errNotConfigured,
      errPayloadNotFound, errReferenceNotFound, errReferenceAmbiguous, errAlreadyExists,
      errNotFound;
};

// The state being built; only Init's steps use it.
inline gitPackageState& packageState() {
  return platform::pkginit::StateOf<gitPackageState>().Building();
}
// The state once Init has finished; a use before that is a programming error.
inline const gitPackageState& built() { return platform::pkginit::Get<gitPackageState>(); }

}  // namespace korrin::git
