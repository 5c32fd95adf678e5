#include "cmd/korrin-wexfold/rebase.h"

#include <vector>

#include "cmd/korrin-wexfold/conflicts.h"
#include "cmd/korrin-wexfold/wexfoldutil/commit_submitter.h"
#include "cmd/korrin-wexfold/wexfoldutil/libgit2.h"
#include "cmd/korrin-wexfold/wexfoldutil/object_buffer.h"
#include "cmd/korrin-wexfold/wexfoldutil/repository.h"
#include "internal/log/context_logger.h"
#include "internal/wexfold/codec.h"
#include "internal/wexfold/serializable_error.h"
#include "platform/errors/errorf.h"

namespace korrin::wexfold_cmd {
namespace {

using platform::errors::Errorf;
using platform::errors::Make;
using wexfoldutil::AnnotatedCommitPtr;
using wexfoldutil::LastError;
using wexfoldutil::OidString;

// Package error values: one instance each, compared by identity.
template <const char* kText>
Error packageError() {
  static const Error err = platform::errors::New(kText);
  return err;
}
constexpr char kMissingRepository[] = "missing repository";
constexpr char kMissingCommitterName[] = "missing committer name";
constexpr char kMissingCommitterEmail[] = "missing committer email";
constexpr char kMissingBranchName[] = "missing branch name";
constexpr char kBranchAndCommit[] = "both branch name and commit ID";
constexpr char kMissingUpstream[] = "missing upstream revision";
constexpr char kUpstreamAndCommit[] = "both upstream revision and upstream commit ID";
constexpr char kOidTooLong[] = "string is too long for oid";
constexpr char kInvalidOid[] = "invalid oid";

Error lookupAnnotated(git_repository* repo, const git_oid& id, AnnotatedCommitPtr* out) {
  git_annotated_commit* raw = nullptr;
  int rc = git_annotated_commit_lookup(&raw, repo, &id);
  if (rc < 0) return LastError(rc);
  out->reset(raw);
  return Error();
}

// Initialises the rebase and replays every step. On success *tip is the last commit created, or
// empty when no step created one; the rebase is finished only in the first case.
//
// The commits replayed are those of commit that upstream does not hold. Hiding the merge base's
// history instead would be the same with one merge base, but with two (criss-cross merges) the
// other one's commits would be replayed onto an upstream that already holds them.
Error replay(git_repository* repo, const wexfold::RebaseCommand& request,
             const git_rebase_options& options, const git_annotated_commit* commit,
             const git_annotated_commit* upstream, std::string* tip) {
  tip->clear();
  wexfoldutil::RebasePtr rebase;
  {
    git_rebase* raw = nullptr;
    int rc = git_rebase_init(&raw, repo, commit, upstream, upstream, &options);
    if (rc < 0) return Errorf("initiate rebase: %w", LastError(rc));
    rebase.reset(raw);
  }

  bool created = false;
  git_oid last_id;
  for (;;) {
    git_rebase_operation* operation = nullptr;
    int rc = git_rebase_next(&operation, rebase.get());
    if (rc == GIT_ITEROVER) break;
    if (rc < 0) return Errorf("rebase iterate: %w", LastError(rc));

    wexfoldutil::ObjectPtr picked;
    {
      git_object* raw = nullptr;
      rc = git_object_lookup(&raw, repo, &operation->id, GIT_OBJECT_COMMIT);
      if (rc < 0) return Errorf("lookup commit: %w", LastError(rc));
      picked.reset(raw);
    }
    const std::string picked_id = OidString(operation->id);

    wexfoldutil::SignaturePtr committer;
    if (Error err = wexfoldutil::NewGitSignature(request.Committer, &committer)) {
      return Errorf("commit %q: %w", picked_id, err);
    }
    // The operation's ID is the slot for the new commit's ID; libgit2 writes it on success only.
    // The message goes on with its encoding (none: UTF-8), so that readers still decode it.
    git_oid id = operation->id;
    const auto* picked_commit = reinterpret_cast<const git_commit*>(picked.get());
    rc = git_rebase_commit(&id, rebase.get(), nullptr, committer.get(),
                           git_commit_message_encoding(picked_commit),
                           git_commit_message(picked_commit));
    if (rc == GIT_EUNMERGED) {
      git_error_clear();  // the conflicts are reported, not libgit2's message about them
      git_index* raw = nullptr;
      if (int irc = git_rebase_inmemory_index(&raw, rebase.get()); irc < 0) {
        return Errorf("getting conflicting index: %w", LastError(irc));
      }
      wexfoldutil::IndexPtr index(raw);
      std::vector<std::string> files;
      if (Error err = getConflictingFiles(index.get(), &files)) {
        return Errorf("getting conflicting files: %w", err);
      }
      return Errorf("commit %q: %w", picked_id,
                    Make<wexfold::ConflictingFilesError>(std::move(files)));
    }
    if (rc == GIT_EAPPLIED && request.SkipEmptyCommits) {
      git_error_clear();
      continue;
    }
    if (rc < 0) return Errorf("commit %q: %w", picked_id, LastError(rc));
    last_id = id;
    created = true;
  }

  if (!created) return Error();
  if (int rc = git_rebase_finish(rebase.get(), nullptr); rc < 0) {
    return Errorf("finish rebase: %w", LastError(rc));
  }
  *tip = OidString(last_id);
  return Error();
}

// Where the repository keeps its packs.
Error packDirectory(git_repository* repo, std::string* dir) {
  if (Error err = wexfoldutil::ObjectDirectory(repo, dir)) return err;
  if (!dir->empty() && dir->back() != '/') *dir += '/';
  *dir += "pack";
  return Error();
}

}  // namespace

std::unique_ptr<platform::flag::FlagSet> rebaseSubcommand::Flags() const {
  return std::make_unique<platform::flag::FlagSet>("rebase",
                                                   platform::flag::ErrorHandling::kExitOnError);
}

Error rebaseSubcommand::Run(const platform::context::Context& ctx, platform::wire::Decoder& decoder,
                            platform::wire::Encoder& encoder) const {
  wexfold::RebaseCommand request;
  if (Error err = wexfold::DecodeRebaseCommand(decoder, &request)) return err;
  wexfold::Result result;
  Error err = rebase(ctx, request, &result.CommitID);
  result.Err = wexfold::SerializableError(err);
  return wexfold::EncodeResult(encoder, result);
}

Error verify(const wexfold::RebaseCommand& request) {
  if (request.Repository.empty()) return packageError<kMissingRepository>();
  if (request.Committer.Name.empty()) return packageError<kMissingCommitterName>();
  if (request.Committer.Email.empty()) return packageError<kMissingCommitterEmail>();
  if (request.BranchName.empty() && request.CommitID.empty())
    return packageError<kMissingBranchName>();
  if (!request.BranchName.empty() && !request.CommitID.empty())
    return packageError<kBranchAndCommit>();
  if (request.UpstreamRevision.empty() && request.UpstreamCommitID.empty()) {
    return packageError<kMissingUpstream>();
  }
  if (!request.UpstreamRevision.empty() && !request.UpstreamCommitID.empty()) {
    return packageError<kUpstreamAndCommit>();
  }
  return Error();
}

Error parseObjectID(const std::string& text, git_oid* oid) {
  if (text.size() > GIT_OID_HEXSZ) return packageError<kOidTooLong>();
  std::vector<unsigned char> bytes;
  if (Error err = git::DecodeHex(text, &bytes)) return err;
  if (bytes.size() != GIT_OID_RAWSZ) return packageError<kInvalidOid>();
  git_oid_fromraw(oid, bytes.data());
  return Error();
}

Error rebase(const platform::context::Context& ctx, const wexfold::RebaseCommand& request,
             std::string* tip) {
  tip->clear();
  if (Error err = verify(request)) return err;

  wexfoldutil::RepositoryPtr repo;
  if (Error err = wexfoldutil::OpenRepository(request.Repository, &repo)) {
    return Errorf("open repository: %w", err);
  }

  // The submitter outlives the rebase handle, which keeps a pointer to it.
  wexfoldutil::CommitSubmitter submitter =
      wexfoldutil::NewCommitSubmitter(repo.get(), request.SigningKey);
  git_rebase_options options;
  if (int rc = git_rebase_options_init(&options, GIT_REBASE_OPTIONS_VERSION); rc < 0) {
    return Errorf("get rebase options: %w", LastError(rc));
  }
  options.inmemory = 1;
  options.commit_create_cb = wexfoldutil::CommitCreateCallback;
  options.payload = &submitter;

  AnnotatedCommitPtr commit;
  if (!request.BranchName.empty()) {
    if (Error err = wexfoldutil::CheckNoNUL("branch name", request.BranchName)) {
      return Errorf("look up branch %q: %w", request.BranchName, err);
    }
    const std::string spec = "refs/heads/" + request.BranchName;
    git_annotated_commit* raw = nullptr;
    if (int rc = git_annotated_commit_from_revspec(&raw, repo.get(), spec.c_str()); rc < 0) {
      return Errorf("look up branch %q: %w", request.BranchName, LastError(rc));
    }
    commit.reset(raw);
  } else {
    const std::string& text = request.CommitID.String();
    git_oid id;
    if (Error err = parseObjectID(text, &id)) return Errorf("parse commit %q: %w", text, err);
    if (Error err = lookupAnnotated(repo.get(), id, &commit)) {
      return Errorf("look up commit %q: %w", text, err);
    }
  }
  const git_oid commit_id = *git_annotated_commit_id(commit.get());

  const std::string& upstream_text = !request.UpstreamRevision.empty()
                                         ? request.UpstreamRevision
                                         : request.UpstreamCommitID.String();
  git_oid upstream_id;
  if (Error err = parseObjectID(upstream_text, &upstream_id)) {
    return Errorf("parse upstream revision %q: %w", upstream_text, err);
  }
  AnnotatedCommitPtr upstream;
  if (Error err = lookupAnnotated(repo.get(), upstream_id, &upstream)) {
    return Errorf("look up upstream revision %q: %w", upstream_text, err);
  }

  git_oid base_id;
  if (int rc = git_merge_base(&base_id, repo.get(), &upstream_id, &commit_id); rc < 0) {
    return Errorf("find merge base: %w", LastError(rc));
  }
  if (git_oid_equal(&base_id, &upstream_id)) {
    *tip = OidString(commit_id);  // the commit already contains the upstream
    return Error();
  }
  if (git_oid_equal(&base_id, &commit_id)) {
    *tip = OidString(upstream_id);  // a fast-forward
    return Error();
  }

  // From here on every new object is held in memory and stored at the end as one pack (a run
  // that makes more than the buffer holds stores packs on the way too). Commits written by steps
  // before a failing one stay in the object database, so they are stored on failure too; a run
  // that created no commit (every step dropped, or the first one failed) stores nothing at the
  // end: the trees and merged blobs of its steps, which nothing refers to, reach the disk only
  // when they had to be stored on the way.
  std::string pack_dir;
  if (Error err = packDirectory(repo.get(), &pack_dir)) return Errorf("buffer objects: %w", err);
  wexfoldutil::ObjectBuffer objects;
  if (Error err = wexfoldutil::AttachObjectBuffer(repo.get(), pack_dir, &objects)) {
    return Errorf("buffer objects: %w", err);
  }
  std::string replayed;
  Error err = replay(repo.get(), request, options, commit.get(), upstream.get(), &replayed);
  if (objects.Commits() > 0) {
    std::string name;
    if (Error store_err = objects.Store(&name)) {
      store_err = Errorf("write objects: %w", store_err);
      if (!err) return store_err;
      // The step's failure is what the caller acts on; this one is only for the record.
      log::FromContext(ctx).WithError(store_err).Errorf(
          "storing the commits of the failed rebase failed");
    }
  }
  if (err) return err;
  // Only now, with its objects on disk, is the new tip reported.
  *tip = replayed.empty() ? OidString(upstream_id) : replayed;
  return Error();
}

}  // namespace korrin::wexfold_cmd
