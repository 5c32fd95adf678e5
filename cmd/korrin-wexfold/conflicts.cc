/*
 * Reads the merge conflicts of a libgit2 index into Conflict records, one per conflicting path,
 * and reduces each record to a single path. getConflicts walks libgit2's conflict iterator, and
 * getConflictingFiles builds on its output. Both fill their out-parameter only on success, so a
 * failure leaves the caller's vector as it was.
 */
#include "cmd/korrin-wexfold/conflicts.h"

#include <memory>

#include "cmd/korrin-wexfold/wexfoldutil/libgit2.h"
#include "platform/errors/errorf.h"

namespace korrin::wexfold_cmd {
namespace {

using ConflictIteratorPtr =
    wexfoldutil::GitHandle<git_index_conflict_iterator, git_index_conflict_iterator_free>;

// libgit2 gives nullptr for a stage the conflict lacks, and that becomes an absent optional rather
// than an empty path.
std::optional<std::string> entryPath(const git_index_entry* entry) {
  if (entry == nullptr) return std::nullopt;
  return std::string(entry->path);
}

// Built once and returned by copy, so every call yields the same error value.
Error errInvalidConflict() {
  static const Error err = platform::errors::New("invalid conflict");
  return err;
}

}  // namespace

Error getConflicts(git_index* index, std::vector<Conflict>* conflicts) {
  git_index_conflict_iterator* raw = nullptr;
  int rc = git_index_conflict_iterator_new(&raw, index);
  if (rc < 0) return wexfoldutil::LastError(rc);
  // From here the handle owns the iterator, so each return below, including the error returns,
  // frees it.
  ConflictIteratorPtr iterator(raw);

  // Gathered locally and moved out only at the end, which is why a mid-walk failure drops what was
  // read.
  std::vector<Conflict> list;
  for (;;) {
    const git_index_entry *ancestor = nullptr, *ours = nullptr, *theirs = nullptr;
    rc = git_index_conflict_next(&ancestor, &ours, &theirs, iterator.get());
    if (rc == GIT_ITEROVER) break;
    if (rc < 0) return wexfoldutil::LastError(rc);
    list.push_back(Conflict{entryPath(ancestor), entryPath(ours), entryPath(theirs)});
  }
  *conflicts = std::move(list);
  return Error();
}

Error getConflictingFiles(git_index* index, std::vector<std::string>* files) {
  std::vector<Conflict> conflicts;
  if (Error err = getConflicts(index, &conflicts)) {
    return platform::errors::Errorf("getting conflicts: %w", err);
  }
  std::vector<std::string> paths;
  paths.reserve(conflicts.size());
  // Example: a "deleted by us" conflict has an ancestor and theirs but no ours, so it yields the
  // ancestor's path. A conflict with no stage at all ends the whole call with errInvalidConflict
  // and leaves *files untouched.
  for (auto& c : conflicts) {
    if (c.Our) {
      paths.push_back(std::move(*c.Our));
    } else if (c.Ancestor) {
      paths.push_back(std::move(*c.Ancestor));
    } else if (c.Their) {
      paths.push_back(std::move(*c.Their));
    } else {
      return errInvalidConflict();
    }
  }
  *files = std::move(paths);
  return Error();
}

}  // namespace korrin::wexfold_cmd
