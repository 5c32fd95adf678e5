/*
 * The libgit2 calls of one korrin-wexfold rebase and nothing else: the library options, opening
 * the repository, the two commits and their merge base with both short-cuts, the in-memory rebase
 * whose commit callback serialises each commit and writes it (unsigned), and the tip on standard
 * output. Every new object is written as a loose object, each fsynced: the straightforward way,
 * against which the executable's whole run (one pack per run) is measured.
 *
 *   bare_rebase REPOSITORY BRANCH UPSTREAM-ID COMMITTER-NAME COMMITTER-EMAIL UNIX-TIME
 * OFFSET-MINUTES
 */
#include <git2.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int fail(const char* what) {
  const git_error* e = git_error_last();
  fprintf(stderr, "%s: %s\n", what, e && e->message ? e->message : "?");
  return 1;
}

/* As the executable's submitter: both identities re-created, the commit serialised, then written.
 */
static int create_commit(git_oid* out, const git_signature* author, const git_signature* committer,
                         const char* encoding, const char* message, const git_tree* tree,
                         size_t parent_count, const git_commit* parents[], void* payload) {
  git_signature *a = NULL, *c = NULL;
  git_buf buf = GIT_BUF_INIT;
  int rc;
  (void)payload;
  if (encoding && (!*encoding || !strcmp(encoding, "UTF-8"))) encoding = NULL;
  if ((rc = git_signature_new(&a, author->name, author->email, author->when.time,
                              author->when.offset)) < 0 ||
      (rc = git_signature_new(&c, committer->name, committer->email, committer->when.time,
                              committer->when.offset)) < 0 ||
      (rc = git_commit_create_buffer(&buf, git_commit_owner(parents[0]), a, c, encoding, message,
                                     tree, parent_count, parents)) < 0 ||
      (rc = git_commit_create_with_signature(out, git_commit_owner(parents[0]), buf.ptr, NULL,
                                             NULL)) < 0) {
    git_error_set_str(GIT_ERROR_CALLBACK, git_error_last() ? git_error_last()->message : "?");
  }
  git_buf_dispose(&buf);
  git_signature_free(a);
  git_signature_free(c);
  return rc;
}

int main(int argc, char** argv) {
  git_repository* repo;
  git_rebase_options options;
  git_annotated_commit *branch, *upstream, *base;
  git_oid upstream_id, branch_id, base_id, last;
  git_rebase* rebase;
  git_rebase_operation* op;
  char ref[1024], hex[GIT_OID_HEXSZ + 1];
  int created = 0, rc, level;

  if (argc != 8) {
    fprintf(stderr, "usage: %s repo branch upstream-id name email time offset-minutes\n", argv[0]);
    return 2;
  }
  git_libgit2_init();
  if (git_libgit2_opts(GIT_OPT_ENABLE_FSYNC_GITDIR, 1) < 0) return fail("enable fsync");
  for (level = GIT_CONFIG_LEVEL_SYSTEM; level <= GIT_CONFIG_LEVEL_GLOBAL; level++) {
    if (git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, level, "/dev/null") < 0)
      return fail("setting search path");
  }
  if (git_repository_open_ext(&repo, argv[1], GIT_REPOSITORY_OPEN_FROM_ENV, NULL) < 0)
    return fail("open repository");
  if (git_rebase_options_init(&options, GIT_REBASE_OPTIONS_VERSION) < 0)
    return fail("get rebase options");
  options.inmemory = 1;
  options.commit_create_cb = create_commit;

  snprintf(ref, sizeof ref, "refs/heads/%s", argv[2]);
  if (git_annotated_commit_from_revspec(&branch, repo, ref) < 0) return fail("look up branch");
  git_oid_cpy(&branch_id, git_annotated_commit_id(branch));
  if (strlen(argv[3]) != GIT_OID_HEXSZ || git_oid_fromstr(&upstream_id, argv[3]) < 0)
    return fail("parse upstream revision");
  if (git_annotated_commit_lookup(&upstream, repo, &upstream_id) < 0)
    return fail("look up upstream revision");
  if (git_merge_base(&base_id, repo, &upstream_id, &branch_id) < 0) return fail("find merge base");
  if (git_oid_equal(&base_id, &upstream_id)) {
    puts(git_oid_tostr(hex, sizeof hex, &branch_id));
    return 0;
  }
  if (git_oid_equal(&base_id, &branch_id)) {
    puts(git_oid_tostr(hex, sizeof hex, &upstream_id));
    return 0;
  }
  if (git_annotated_commit_lookup(&base, repo, &base_id) < 0) return fail("look up merge base");
  if (git_rebase_init(&rebase, repo, branch, base, upstream, &options) < 0)
    return fail("initiate rebase");

  while ((rc = git_rebase_next(&op, rebase)) == 0) {
    git_object* picked;
    git_signature* committer;
    git_oid id;
    if (git_object_lookup(&picked, repo, &op->id, GIT_OBJECT_COMMIT) < 0)
      return fail("lookup commit");
    if (git_signature_new(&committer, argv[4], argv[5], strtoll(argv[6], NULL, 10), atoi(argv[7])) <
        0)
      return fail("committer");
    git_oid_cpy(&id, &op->id);
    rc = git_rebase_commit(&id, rebase, NULL, committer, NULL,
                           git_commit_message((git_commit*)picked));
    git_signature_free(committer);
    git_object_free(picked);
    if (rc == GIT_EAPPLIED) continue;
    if (rc < 0) return fail("commit");
    git_oid_cpy(&last, &id);
    created = 1;
  }
  if (rc != GIT_ITEROVER) return fail("rebase iterate");
  if (!created) {
    puts(git_oid_tostr(hex, sizeof hex, &upstream_id));
    return 0;
  }
  if (git_rebase_finish(rebase, NULL) < 0) return fail("finish rebase");
  puts(git_oid_tostr(hex, sizeof hex, &last));
  return 0;
}
