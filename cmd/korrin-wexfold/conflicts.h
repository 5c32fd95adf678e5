// Listing the paths that conflict in a libgit2 index.
#pragma once

#include <git2.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/errors/error.h"

namespace korrin::wexfold_cmd {

using platform::errors::Error;

// The conflict entries of one path, each of which may be absent; each holds the path as the index
// stores it.
struct Conflict {
  std::optional<std::string> Ancestor;  // stage 1
  std::optional<std::string> Our;       // stage 2
  std::optional<std::string> Their;     // stage 3
};

// Every conflict of the index, in the order of libgit2's conflict iterator (the index's order). A
// libgit2 failure is returned unchanged and the conflicts gathered so far are dropped.
Error getConflicts(git_index* index, std::vector<Conflict>* conflicts);

// One path per conflict, in the same order: ours, else the ancestor's, else theirs. Not sorted,
// de-duplicated or filtered. Failures: "getting conflicts: %w", "invalid conflict".
Error getConflictingFiles(git_index* index, std::vector<std::string>* files);

}  // namespace korrin::wexfold_cmd
