// Package state of the service configuration: the pattern of Git configuration keys, the names of
// the service's auxiliary executables and the errors of the pack-objects cache settings.
//
// Init() builds them once at start-up, before anything here (GitConfig::Validate included) is used.
#pragma once

#include <re2/re2.h>

#include <set>
#include <string>

#include "platform/errors/error.h"

namespace korrin::config {

// Compiles configKeyRegex, builds packedBinaries and creates the three errors, in that order. A
// second call does nothing.
void Init();

// The pattern every Git configuration key must match: a name of letters and digits, then one or
// more ".name" parts over [*+,-./_:@a-zA-Z0-9], to the end of the text.
const RE2& configKeyRegex();

// The service's auxiliary executables, packed into its binary: membership only.
const std::set<std::string, std::less<>>& packedBinaries();

// Errors of the pack-objects cache settings.
const platform::errors::Error& errPackObjectsCacheNegativeMaxAge();
const platform::errors::Error& errPackObjectsCacheNoStorages();
const platform::errors::Error& errPackObjectsCacheRelativePath();

}  // namespace korrin::config
