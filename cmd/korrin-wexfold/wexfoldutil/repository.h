// Opening the repository that a request names.
#pragma once

#include <string>

#include "cmd/korrin-wexfold/wexfoldutil/libgit2.h"

namespace korrin::wexfoldutil {

// Opens the repository at path with the environment's discovery rules: the search starts at path
// and goes upward within GIT_CEILING_DIRECTORIES and GIT_DISCOVERY_ACROSS_FILESYSTEM; the object
// directory, alternates, index file and namespace variables apply; a set GIT_WORK_TREE or
// GIT_COMMON_DIR makes it fail. The failure is libgit2's, or "path contains a NUL byte".
Error OpenRepository(const std::string& path, RepositoryPtr* repo);

// The directory into which repo, opened by OpenRepository, writes new objects: GIT_OBJECT_DIRECTORY
// when it is set (libgit2 then reads and writes there, as git does in a quarantine), otherwise the
// repository's own objects directory. The failure is libgit2's.
Error ObjectDirectory(git_repository* repo, std::string* dir);

}  // namespace korrin::wexfoldutil
