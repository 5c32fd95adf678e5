// Names of pack files. Init() compiles the patterns once at start-up, before they are used.
#pragma once

#include <re2/re2.h>

namespace korrin::git::packfile {

// Compiles idxFileRegex, then packFileRegex. A second call does nothing.
void Init();

// A whole path ending in "/pack-<name>.idx": group 1 is the path up to and including "/pack-",
// group 2 the pack's name, 40 or 64 lower-case hexadecimal digits.
const RE2& idxFileRegex();
// The same for "/pack-<name>.pack".
const RE2& packFileRegex();

}  // namespace korrin::git::packfile
