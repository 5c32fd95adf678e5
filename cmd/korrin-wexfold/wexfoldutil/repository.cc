#include "cmd/korrin-wexfold/wexfoldutil/repository.h"

#include <cstdlib>

namespace korrin::wexfoldutil {

Error OpenRepository(const std::string& path, RepositoryPtr* repo) {
  if (Error err = CheckNoNUL("path", path)) return err;
  git_repository* raw = nullptr;
  int rc = git_repository_open_ext(&raw, path.c_str(), GIT_REPOSITORY_OPEN_FROM_ENV, nullptr);
  if (rc < 0) return LastError(rc);
  repo->reset(raw);
  return Error();
}

Error ObjectDirectory(git_repository* repo, std::string* dir) {
  dir->clear();
  // Opening from the environment takes the variable as it is, relative to the working directory
  // when relative; an empty one fails the open, so it never reaches here.
  if (const char* env = std::getenv("GIT_OBJECT_DIRECTORY"); env != nullptr) {
    *dir = env;
    return Error();
  }
  git_buf path = GIT_BUF_INIT;
  if (int rc = git_repository_item_path(&path, repo, GIT_REPOSITORY_ITEM_OBJECTS); rc < 0) {
    return LastError(rc);
  }
  *dir = std::string(path.ptr, path.size);
  git_buf_dispose(&path);
  return Error();
}

}  // namespace korrin::wexfoldutil
