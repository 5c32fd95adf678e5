// The new objects of one run, held in memory and stored at the end as one pack. With fsync of the
// Git directory on, writing every new tree, blob and commit as a loose object costs a few fsyncs
// each, more than the merge and commit work that made it; one pack costs a handful per run.
#pragma once

#include <cstddef>
#include <string>

#include "cmd/korrin-wexfold/wexfoldutil/libgit2.h"

namespace korrin::wexfoldutil {

struct objectBufferBackend;

// An in-memory backend in front of a repository's object database. Once attached, every object
// written through the repository (git_odb_write and everything built on it: blobs, trees,
// commits) is held here instead of being written to disk, and reads find it here. Objects that
// the database already holds are not written again (libgit2 checks every backend first), so the
// buffer holds only what the run made new.
//
// The backend belongs to the object database and lives as long as the repository; an ObjectBuffer
// is a handle to it and must not outlive the repository it was attached to. Everything is held in
// memory until the process ends, and the backend takes no lock: one thread uses the repository.
class ObjectBuffer {
 public:
  ObjectBuffer() = default;
  ObjectBuffer(const ObjectBuffer&) = delete;
  ObjectBuffer& operator=(const ObjectBuffer&) = delete;

  // The number of objects held, and how many of them are commits.
  size_t Objects() const;
  size_t Commits() const;

  // Writes every held object into one pack with its index in pack_dir (made when missing), and
  // returns once both are durably in place. The pack is written here, each object deflated whole
  // (no deltas; the repository's housekeeping repacks), commits first, then trees, then blobs,
  // most recent first. libgit2's indexer takes it as a stream in a fresh directory
  // "pack_dir/tmp_wexfold_XXXXXX", writes the index beside it and fsyncs both when
  // GIT_OPT_ENABLE_FSYNC_GITDIR is on; then "pack-<hash>.pack" and after it "pack-<hash>.idx" are
  // renamed into pack_dir, the directory fsynced after each, and the work directory removed.
  // Readers find a pack through its index, so no partial pack is ever visible; a process killed
  // meanwhile leaves its work directory (removed by git's pruning of stale "tmp_" entries) or, in
  // the moment between the two renames, a pack without index, which nothing reads and a retry
  // replaces. A pack of the same name already there (the same objects) is replaced.
  //
  // Nothing held: writes nothing. On success *name is the pack's hash (40 hexadecimal digits),
  // otherwise empty. The objects stay held, and readable, either way. Errors: libgit2's, zlib's or
  // libcrypto's, or the system's for the directories and renames.
  Error Store(const std::string& pack_dir, std::string* name) const;

 private:
  friend Error AttachObjectBuffer(git_repository* repo, ObjectBuffer* out);

  objectBufferBackend* backend_ = nullptr;  // owned by the repository's object database
};

// Attaches a new, empty buffer to repo's object database, in front of every other backend.
// Errors are libgit2's.
Error AttachObjectBuffer(git_repository* repo, ObjectBuffer* out);

}  // namespace korrin::wexfoldutil
