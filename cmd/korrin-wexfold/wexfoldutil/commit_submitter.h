// Writing the commits of a rebase: libgit2 hands every new commit's parts to the submitter through
// its commit-creation callback; the submitter serialises the commit, signs it when a key file is
// named, writes it to the object database and gives the new ID back. During a rebase the database's
// first backend is the run's ObjectBuffer (object_buffer.h), so the commit is held in memory with
// the trees and blobs of its step until the run stores them all as one pack.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "cmd/korrin-wexfold/wexfoldutil/libgit2.h"

namespace korrin::wexfoldutil {

// The failure of a signature that the key which made it does not accept. A damaged or hostile key
// file can sign this way, and no verifier would accept the commit.
const Error& ErrSignatureNotVerified();

class CommitSubmitter {
 public:
  // Serialises the commit (libgit2 re-creates both identities, see NewGitSignature; an encoding
  // of "UTF-8" or empty writes no encoding header), signs it with the key at SigningKeyPath when
  // that is set ("create commit signature: %w"), writes it with the signature in its "gpgsig"
  // header, and stores the new ID in *id. libgit2 failures come back unchanged.
  Error Commit(const git::Signature& author, const git::Signature& committer,
               const std::string& message_encoding, const std::string& message,
               const git_tree* tree, std::span<const git_commit* const> parents, git_oid* id) const;

  // The repository the rebase runs on; used, not owned.
  git_repository* Repo = nullptr;
  // The key file that signs every commit; empty: commits are written unsigned.
  std::string SigningKeyPath;
};

// Only stores its arguments; the key file is not touched.
CommitSubmitter NewCommitSubmitter(git_repository* repo, std::string signing_key_path);

// The rebase options' commit_create_cb; payload is a CommitSubmitter. On failure it sets this
// thread's libgit2 error to the failure's text (class callback) and returns the libgit2 code of an
// unchanged libgit2 failure, or GIT_EUSER for any other.
int CommitCreateCallback(git_oid* out, const git_signature* author, const git_signature* committer,
                         const char* message_encoding, const char* message, const git_tree* tree,
                         size_t parent_count, const git_commit* parents[], void* payload);

// The signature of content by the key file at key_path, in the form stored in the commit header.
// An empty key_path gives no signature (empty) and reads nothing. Every signature is verified with
// the key's public part before it is handed out: one that does not verify gives no signature and
// ErrSignatureNotVerified, with the verifier's reason ("signature does not verify with the signing
// key: ssh: signature did not verify").
Error CreateCommitSignature(const std::string& key_path, std::string_view content,
                            std::string* signature);

}  // namespace korrin::wexfoldutil
