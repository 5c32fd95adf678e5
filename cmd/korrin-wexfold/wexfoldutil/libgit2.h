// Glue to libgit2: owning handles, libgit2 failures as error values, and identities in both
// directions.
#pragma once

#include <git2.h>

#include <memory>
#include <string>
#include <string_view>

#include "internal/git/types.h"
#include "platform/errors/error.h"

namespace korrin::wexfoldutil {

using platform::errors::Error;

template <typename T, void (*Free)(T*)>
struct GitDeleter {
  void operator()(T* p) const { Free(p); }
};
template <typename T, void (*Free)(T*)>
using GitHandle = std::unique_ptr<T, GitDeleter<T, Free>>;

using RepositoryPtr = GitHandle<git_repository, git_repository_free>;
using AnnotatedCommitPtr = GitHandle<git_annotated_commit, git_annotated_commit_free>;
using RebasePtr = GitHandle<git_rebase, git_rebase_free>;
using ObjectPtr = GitHandle<git_object, git_object_free>;
using SignaturePtr = GitHandle<git_signature, git_signature_free>;
using IndexPtr = GitHandle<git_index, git_index_free>;

// A failed libgit2 call: its return code, its error class and its message, which is the text.
class GitError final : public platform::errors::ErrorBase {
 public:
  GitError(int code, int klass, std::string message)
      : Code(code), Class(klass), Message(std::move(message)) {}
  std::string Text() const override { return Message; }

  int Code;
  int Class;
  std::string Message;
};

// The failure of the libgit2 call that just returned code on this thread: libgit2's last error
// message, unchanged, or "libgit2 error code <code>" when libgit2 left none. Clears the last error.
Error LastError(int code);

// libgit2 reads a text handed to it as a C string up to its first NUL, and would act on that
// prefix: a text that holds a NUL is refused with "<what> contains a NUL byte".
Error CheckNoNUL(std::string_view what, std::string_view text);

// A libgit2 identity made from sig (git_signature_new): whole seconds since the epoch, fraction
// dropped, and the zone offset in minutes, rounded toward zero. libgit2 trims blanks around the
// name and email and refuses an angle bracket in either, or either one empty after trimming.
// What libgit2 would store otherwise than given is refused first: a NUL in the name or email, a
// time outside 0..4294967295 (it writes the seconds as an unsigned 32-bit number) and an offset of
// 100 hours or more (it writes two digits of hours).
Error NewGitSignature(const git::Signature& sig, SignaturePtr* out);

// The identity that a libgit2 signature holds, its time in a fixed zone of its offset.
git::Signature SignatureFromGit(const git_signature& sig);

// The ID as 40 lower-case hexadecimal digits.
std::string OidString(const git_oid& oid);

}  // namespace korrin::wexfoldutil
