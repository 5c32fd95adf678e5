/*
 * Turns the commit parts that libgit2's rebase passes to its commit-creation callback into a
 * stored commit, signed when a key file is named. CommitCreateCallback converts the raw arguments
 * and calls CommitSubmitter::Commit. Commit serialises the commit with libgit2, gets a signature
 * from CreateCommitSignature and writes the commit with that signature. Failures from Commit are
 * turned back into a libgit2 error code and this thread's libgit2 error message.
 */
#include "cmd/korrin-wexfold/wexfoldutil/commit_submitter.h"

#include <memory>

#include "internal/signature/signing_key.h"
#include "platform/errors/errorf.h"

namespace korrin::wexfoldutil {

using platform::errors::Errorf;

const Error& ErrSignatureNotVerified() {
  // A single static object, so that platform::errors::Is can match it through any wrapping.
  static const Error err = platform::errors::New("signature does not verify with the signing key");
  return err;
}

CommitSubmitter NewCommitSubmitter(git_repository* repo, std::string signing_key_path) {
  CommitSubmitter submitter;
  submitter.Repo = repo;
  submitter.SigningKeyPath = std::move(signing_key_path);
  return submitter;
}

Error CreateCommitSignature(const std::string& key_path, std::string_view content,
                            std::string* signature) {
  // Cleared first, so that no earlier contents survive any of the returns below.
  signature->clear();
  if (key_path.empty()) return Error();
  std::unique_ptr<signature::SigningKey> key;
  if (Error err = signature::ParseSigningKey(key_path, &key)) {
    return Errorf("failed to parse signing key: %w", err);
  }
  if (Error err = key->CreateSignature(content, signature)) return err;
  // Checks the new signature with the key's own public part before it is handed out.
  if (Error err = key->Verify(*signature, content)) {
    signature->clear();
    // Both errors are wrapped, so the result matches ErrSignatureNotVerified and still keeps the
    // verifier's reason.
    return Errorf("%w: %w", ErrSignatureNotVerified(), err);
  }
  return Error();
}

Error CommitSubmitter::Commit(const git::Signature& author, const git::Signature& committer,
                              const std::string& message_encoding, const std::string& message,
                              const git_tree* tree, std::span<const git_commit* const> parents,
                              git_oid* id) const {
  SignaturePtr git_author, git_committer;
  if (Error err = NewGitSignature(author, &git_author)) return err;
  if (Error err = NewGitSignature(committer, &git_committer)) return err;
  const char* encoding = nullptr;
  // libgit2 writes an "encoding" header only for a non-null encoding, so "UTF-8" and "" produce
  // the same bytes as a commit with no encoding.
  if (!message_encoding.empty() && message_encoding != "UTF-8") encoding = message_encoding.c_str();

  git_buf buffer = GIT_BUF_INIT;
  int rc = git_commit_create_buffer(&buffer, Repo, git_author.get(), git_committer.get(), encoding,
                                    message.c_str(), tree, parents.size(),
                                    const_cast<const git_commit**>(parents.data()));
  if (rc < 0) return LastError(rc);
  // Takes ownership only after a successful create, so every later return, including a signing
  // failure, releases the buffer.
  std::unique_ptr<git_buf, void (*)(git_buf*)> owned(&buffer, git_buf_dispose);

  std::string signature;
  if (Error err = CreateCommitSignature(SigningKeyPath, std::string_view(buffer.ptr, buffer.size),
                                        &signature)) {
    return Errorf("create commit signature: %w", err);
  }

  rc = git_commit_create_with_signature(id, Repo, buffer.ptr,
                                        signature.empty() ? nullptr : signature.c_str(), nullptr);
  if (rc < 0) return LastError(rc);
  return Error();
}

int CommitCreateCallback(git_oid* out, const git_signature* author, const git_signature* committer,
                         const char* message_encoding, const char* message, const git_tree* tree,
                         size_t parent_count, const git_commit* parents[], void* payload) {
  // payload is the CommitSubmitter given with the rebase options; it is used, not owned.
  const auto* submitter = static_cast<const CommitSubmitter*>(payload);
  git_oid id;
  Error err = submitter->Commit(SignatureFromGit(*author), SignatureFromGit(*committer),
                                message_encoding != nullptr ? message_encoding : "UTF-8",
                                message != nullptr ? message : "", tree,
                                std::span<const git_commit* const>(parents, parent_count), &id);
  if (!err) {
    git_oid_cpy(out, &id);
    return 0;
  }
  // Sets the message before returning, so that libgit2 reports this callback's failure text.
  git_error_set_str(GIT_ERROR_CALLBACK, err.Text().c_str());
  // libgit2's own code passes through, except the pass-through code: libgit2 would take that as
  // "write the commit yourself" and store it unsigned.
  if (const auto* git_err = dynamic_cast<const GitError*>(err.get());
      git_err != nullptr && git_err->Code != GIT_PASSTHROUGH) {
    return git_err->Code;
  }
  return GIT_EUSER;
}

}  // namespace korrin::wexfoldutil
