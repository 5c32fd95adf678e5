// The new objects of one run, held in memory and stored at the end as one pack. With fsync of the
// Git directory on, writing every new tree, blob and commit as a loose object costs a few fsyncs
// each, more than the merge and commit work that made it; one pack costs a handful per run. What
// is held is bounded: past a limit of object data, the held objects are stored as a pack on the
// way and let go of, so that a run that merges a large file in every step needs no more memory
// than one that merges it once.
#pragma once

#include <cstddef>
#include <string>

#include "cmd/korrin-wexfold/wexfoldutil/libgit2.h"

namespace korrin::wexfoldutil {

struct objectBufferBackend;

// How much object data (uncompressed) a buffer holds at most before it stores what it holds.
inline constexpr size_t kObjectBufferLimit = size_t{64} << 20;

// An in-memory backend in front of a repository's object database. Once attached, every object
// written through the repository (git_odb_write and everything built on it: blobs, trees,
// commits) is held here instead of being written to disk, and reads find it here. Objects that
// the database already holds are not written again (libgit2 checks every backend first), so the
// buffer holds only what the run made new.
//
// When an object would take the held data past the buffer's limit, everything held before it is
// first stored as a pack in the pack directory, exactly as Store stores it (durably, the pack
// before its index), and released. The buffer goes on answering for those objects itself: it
// knows where each one lies in its pack and reads it from there (a pack that is gone, repacked
// meanwhile, leaves the object to the other backends), so reads do not wait for libgit2 to notice
// the new pack, and nothing is written twice. So at most the limit, or one larger object, is held
// at a time. Should such a store fail, nothing is lost: the objects stay held, as does everything
// written after them (the buffer stores nothing more on the way), and the final Store tries again.
// A run that stops early leaves the packs stored on the way in place.
//
// The backend belongs to the object database and lives as long as the repository; an ObjectBuffer
// is a handle to it and must not outlive the repository it was attached to. The backend takes no
// lock: one thread uses the repository.
class ObjectBuffer {
 public:
  ObjectBuffer() = default;
  ObjectBuffer(const ObjectBuffer&) = delete;
  ObjectBuffer& operator=(const ObjectBuffer&) = delete;

  // The number of objects held now; how many commits were written through the buffer (held or
  // stored on the way); and how many packs were stored on the way.
  size_t Objects() const;
  size_t Commits() const;
  size_t Packs() const;

  // Writes every held object into one pack with its index in the pack directory (made when
  // missing), and returns once both are durably in place. The pack is written here, each object
  // deflated whole (no deltas; the repository's housekeeping repacks), commits first, then trees,
  // then blobs, most recent first, so no second copy of the data is made. libgit2's indexer takes
  // it as a stream in a fresh directory "<pack dir>/tmp_wexfold_XXXXXX", writes the index beside
  // it and fsyncs both when GIT_OPT_ENABLE_FSYNC_GITDIR is on; then "pack-<hash>.pack" and after
  // it "pack-<hash>.idx" are renamed into the pack directory, the directory fsynced after each,
  // and the work directory removed. Readers find a pack through its index, so no partial pack is
  // ever visible; a process killed meanwhile leaves its work directory (removed by git's pruning of
  // stale "tmp_" entries) or, in the moment between the two renames, a pack without index, which
  // nothing reads and a retry replaces. A pack of the same name already there (the same objects)
  // is replaced.
  //
  // Nothing held: writes nothing. On success *name is the pack's hash (40 hexadecimal digits),
  // otherwise empty. The objects stay held, and readable, either way. Errors: libgit2's, zlib's or
  // libcrypto's, or the system's for the directories and renames.
  Error Store(std::string* name) const;

 private:
  friend Error AttachObjectBuffer(git_repository* repo, const std::string& pack_dir,
                                  ObjectBuffer* out, size_t limit);

  objectBufferBackend* backend_ = nullptr;  // owned by the repository's object database
};

// For tests: an observer that Store (and every store on the way) calls just before each step
// that publishes a written pack, with the step: "rename <from> <to>" for each of the two renames
// into the pack directory, "fsync <dir>" for each fsync of it. Tests use it to check the order of
// the steps and what a reader finds between them. Unset (null, the default), it costs a test of
// a pointer per step.
using PublishObserver = void (*)(const std::string& step);
void SetPublishObserver(PublishObserver observer);

// Attaches a new, empty buffer to repo's object database, in front of every other backend; it
// stores its packs in pack_dir and holds at most limit bytes of object data. Errors are
// libgit2's.
Error AttachObjectBuffer(git_repository* repo, const std::string& pack_dir, ObjectBuffer* out,
                         size_t limit = kObjectBufferLimit);

}  // namespace korrin::wexfoldutil
