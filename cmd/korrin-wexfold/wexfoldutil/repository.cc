#include "cmd/korrin-wexfold/wexfoldutil/repository.h"

namespace korrin::wexfoldutil {

Error OpenRepository(const std::string& path, RepositoryPtr* repo) {
  git_repository* raw = nullptr;
  int rc = git_repository_open_ext(&raw, path.c_str(), GIT_REPOSITORY_OPEN_FROM_ENV, nullptr);
  if (rc < 0) return LastError(rc);
  repo->reset(raw);
  return Error();
}

}  // namespace korrin::wexfoldutil
