// Storage and repository lookup: error values, the cluster's path prefixes and the pattern of
// object-pool directories. Init() builds them once at start-up, before they are used.
#pragma once

#include <re2/re2.h>

#include <string>
#include <string_view>

#include "platform/errors/error.h"

namespace korrin::storage {

// The root of the relative paths that belong to the cluster router.
inline constexpr std::string_view TrennicRootPathPrefix = "@cluster";

// Creates the first eight errors, builds the two prefixes, compiles objectPoolDirRegexp and
// creates ErrEmptyMetadata, in that order. A second call does nothing.
void Init();

const platform::errors::Error& ErrStorageNotSet();            // "storage name not set"
const platform::errors::Error& ErrStorageNotFound();          // "storage name not found"
const platform::errors::Error& ErrRepositoryNotSet();         // "repository not set"
const platform::errors::Error& ErrRepositoryPathNotSet();     // "repository path not set"
const platform::errors::Error& ErrRepositoryNotFound();       // "repository not found"
const platform::errors::Error& ErrRepositoryAlreadyExists();  // "repository already exists"
const platform::errors::Error& ErrRepositoryNotValid();       // "repository not valid"
const platform::errors::Error& ErrRelativePathEscapesRoot();  // "relative path escapes root ..."
const platform::errors::Error& ErrEmptyMetadata();            // "empty metadata"

// The cluster's object pools, "@cluster/pools".
const std::string& trennicPoolPathPrefix();
// The cluster's repositories, "@cluster/repositories".
const std::string& trennicRepositoryPathPrefix();

// "@pools/<2 hex>/<2 hex>/<64 hex>.git", nothing before or after; the groups are the two pairs and
// the name (lower-case digits). The pairs need not repeat the name's first digits.
const RE2& objectPoolDirRegexp();

}  // namespace korrin::storage
