// Checks that a revision expression from a request is harmless as a positional argument of a Git
// command: not an option, and free of NUL, whitespace, ":" and "\".
//
//   if (auto err = git::ValidateRevision(rev, git::AllowPathScopedRevision())) return err;
#pragma once

#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/errors/error.h"

namespace korrin::git {

// The switches of one check; all off unless an option turns them on.
struct validateRevisionConfig {
  bool allowEmpty = false;               // an empty revision passes
  bool allowPathScopedRevision = false;  // "rev:path": only the part before the first ":" counts
  bool allowPseudoRevisions = false;     // "--all", "--not", "--branches[=...]" and the like pass
};

// An option turns one switch on; none turns one off, so order and repetition do not matter.
using ValidateRevisionOption = void (*)(validateRevisionConfig*);

ValidateRevisionOption AllowEmpty();
ValidateRevisionOption AllowPathScopedRevision();
ValidateRevisionOption AllowPseudoRevisions();

// The check with a given set of switches. The first failing rule decides, and its error is a plain
// error with a fixed text (the revision is never in it):
//   pseudo-revision (when allowed): passes at once;
//   leading "-": "revision can't start with '-'";
//   NUL anywhere: "revision can't contain NUL";
//   (path-scoped: the rest looks only at the part before the first ":")
//   empty and not allowed: "empty revision";
//   " ", "\t", "\n" or "\r": "revision can't contain whitespace";
//   ":": "revision can't contain ':'";
//   "\": "revision can't contain '\'".
platform::errors::Error validateRevision(std::string_view revision,
                                         const validateRevisionConfig& cfg);

// The revision is taken as bytes and compared byte for byte.
template <typename... Options>
requires(std::is_convertible_v<Options, ValidateRevisionOption>&&...) platform::errors::Error
    ValidateRevision(std::string_view revision, Options... options) {
  validateRevisionConfig cfg;
  (static_cast<ValidateRevisionOption>(options)(&cfg), ...);
  return validateRevision(revision, cfg);
}

// The positional-argument check of "rev-list": arguments that do not begin with "-" pass
// unexamined; the others must be pseudo-revisions. The first failure gives an InvalidArgument
// structured error "validating positional argument: %w" with the metadata "argument" set to the
// failing argument.
platform::errors::Error validateRevListPositionalArgs(const std::vector<std::string>& args);

}  // namespace korrin::git
