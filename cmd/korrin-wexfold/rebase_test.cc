/*
 * Exercises the rebase entry points: `verify` and `parseObjectID` through tables of inputs and
 * expected error texts, and `rebase` against small repositories built with the git command line.
 * Most cases share a fixture whose `SetUp` makes a base commit, a two-commit feature branch and
 * one upstream commit on main, and whose `TearDown` runs fsck on whatever the run wrote.
 * Successful runs are checked against the same replay done by libgit2 alone or by `git rebase`, so
 * matching commit IDs show the objects are byte-identical. Other cases compare the object and file
 * sets before and after a run, to see that only one pack, or nothing, is added.
 */
#include "cmd/korrin-wexfold/rebase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "cmd/korrin-wexfold/test_repo.h"
#include "cmd/korrin-wexfold/wexfoldutil/commit_submitter.h"
#include "cmd/korrin-wexfold/wexfoldutil/libgit2.h"
#include "platform/fmt/fmt.h"
#include "platform/wire/time_binary.h"
#include "platform/wire/wire_testing.h"

namespace korrin::wexfold_cmd {
namespace {

using platform::fmt::Sprintf;
using platform::timestamp::Time;
using namespace std::string_literals;

// Runs once before every test: initializes libgit2 and points the system, XDG and global config
// search paths at /dev/null, so no configuration file outside the test repositories can affect
// what libgit2 does.
class Libgit2Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    git_libgit2_init();
    for (int level : {GIT_CONFIG_LEVEL_SYSTEM, GIT_CONFIG_LEVEL_XDG, GIT_CONFIG_LEVEL_GLOBAL}) {
      git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, level, "/dev/null");
    }
  }
};
// Registered at static initialization so it is in place before any test runs; googletest takes
// ownership of the environment object.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new Libgit2Environment);

// 2023-11-14T22:13:20.25+05:30
const Time kCommitterTime = Time::UnixFixed(1700000000, 250000000, 5 * 3600 + 30 * 60);
// kCommitterTime as a commit stores it: whole seconds only (the .25 is dropped) and an offset of
// 5*3600+30*60 = 19800 seconds, written as +0530.
const char kCommitterLine[] = "committer Rea Rebaser <rea@example.com> 1700000000 +0530";

// Names the upstream by UpstreamRevision and the branch by BranchName, leaving CommitID and
// UpstreamCommitID unset, so `verify` accepts it as long as both strings are non-empty.
wexfold::RebaseCommand requestFor(const TestRepo& repo, const std::string& branch,
                                  const std::string& upstream) {
  wexfold::RebaseCommand r;
  r.Repository = repo.path();
  r.Committer = git::Signature{"Rea Rebaser", "rea@example.com", kCommitterTime};
  r.BranchName = branch;
  r.UpstreamRevision = upstream;
  return r;
}

struct Outcome {
  std::string tip;
  Error err;
};

// Every call checks the header's contract that a failed rebase leaves the tip empty, so each
// failing case in the file checks it without asking.
Outcome run(const wexfold::RebaseCommand& request) {
  Outcome o;
  o.err = rebase(platform::context::Context::Background(), request, &o.tip);
  if (o.err) {
    EXPECT_EQ(o.tip, "") << "a failed rebase reports no tip";
  }
  return o;
}

std::string text(const Error& err) { return err ? err.Text() : "<none>"; }

// A time as a request carries it, in its binary form.
Time timeFromWire(std::string_view hex) {
  Time t;
  // The hex text is turned into bytes and decoded as a request would decode it; a decoding failure
  // is reported together with the hex input.
  EXPECT_FALSE(platform::wire::UnmarshalTime(platform::wire::testing::Hex(hex), &t)) << hex;
  return t;
}

// The same in-memory rebase done by libgit2 alone, writing loose objects: the commits itself, or
// through the commit submitter when a key signs them. It hides the merge base's history, which
// with one merge base is the same as hiding upstream's.
std::string libgit2Rebase(const std::string& path, const std::string& branch,
                          const std::string& upstream, bool skip_empty,
                          const std::string& signing_key = "") {
  // Mirrors `rebase` step by step with libgit2's own calls, using the merge base of the branch and
  // upstream as the hidden "upstream" argument of `git_rebase_init` and the upstream as the "onto"
  // argument.
  git_repository* repo = nullptr;
  EXPECT_EQ(git_repository_open(&repo, path.c_str()), 0);
  git_annotated_commit *b, *u, *base;
  git_oid upstream_id, branch_id, base_id;
  git_oid_fromstr(&upstream_id, upstream.c_str());
  EXPECT_EQ(git_annotated_commit_from_revspec(&b, repo, ("refs/heads/" + branch).c_str()), 0);
  git_oid_cpy(&branch_id, git_annotated_commit_id(b));
  EXPECT_EQ(git_annotated_commit_lookup(&u, repo, &upstream_id), 0);
  EXPECT_EQ(git_merge_base(&base_id, repo, &upstream_id, &branch_id), 0);
  EXPECT_EQ(git_annotated_commit_lookup(&base, repo, &base_id), 0);
  git_rebase_options options;
  git_rebase_options_init(&options, GIT_REBASE_OPTIONS_VERSION);
  options.inmemory = 1;
  // The submitter is always created but only wired in as the commit callback when a key is given,
  // so unsigned runs use libgit2's own commit writing.
  wexfoldutil::CommitSubmitter submitter = wexfoldutil::NewCommitSubmitter(repo, signing_key);
  if (!signing_key.empty()) {
    options.commit_create_cb = wexfoldutil::CommitCreateCallback;
    options.payload = &submitter;
  }
  git_rebase* rebase = nullptr;
  EXPECT_EQ(git_rebase_init(&rebase, repo, b, base, u, &options), 0);
  git_signature* committer = nullptr;
  // The offset is in minutes: 330 = 5*60+30, the same +0530 as kCommitterTime, and 1700000000 is
  // its whole seconds, so both paths write the same committer line.
  git_signature_new(&committer, "Rea Rebaser", "rea@example.com", 1700000000, 330);
  git_rebase_operation* op;
  // Starts at upstream so that, when every step is skipped as empty, the returned tip is upstream
  // itself, as `rebase` reports in that case.
  git_oid id, last = upstream_id;
  while (git_rebase_next(&op, rebase) == 0) {
    // A null author and message make libgit2 keep the picked commit's own author and message.
    int rc = git_rebase_commit(&id, rebase, nullptr, committer, nullptr, nullptr);
    // GIT_EAPPLIED means the step changes nothing on top of what is already there; it is skipped
    // only when asked, and otherwise the EXPECT below fails.
    if (rc == GIT_EAPPLIED && skip_empty) continue;
    EXPECT_EQ(rc, 0);
    last = id;
  }
  git_signature_free(committer);
  git_rebase_free(rebase);
  git_annotated_commit_free(base);
  git_annotated_commit_free(u);
  git_annotated_commit_free(b);
  git_repository_free(repo);
  return wexfoldutil::OidString(last);
}

// The commits of range (oldest first).
std::vector<std::string> revList(TestRepo& repo, const std::string& range) {
  // --reverse gives oldest first; with --topo-order no commit is listed before its parents.
  std::string out = repo.Git({"rev-list", "--reverse", "--topo-order", range});
  std::vector<std::string> ids;
  // Splits on newlines; a last line without one is taken up to the end, and an empty output gives
  // an empty list.
  for (size_t at = 0; at < out.size();) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    ids.push_back(out.substr(at, end - at));
    at = end + 1;
  }
  return ids;
}

// Everything of a commit object but its committer line.
std::string withoutCommitter(const std::string& object) {
  // Drops the tree and parent lines as well as the committer line, because a replayed commit has a
  // new tree and parent; what remains, such as the author, other headers and the message, must
  // match the picked commit.
  std::string out;
  for (size_t at = 0; at < object.size();) {
    size_t end = object.find('\n', at);
    if (end == std::string::npos) end = object.size();
    std::string line = object.substr(at, end - at);
    if (!line.starts_with("committer ") && !line.starts_with("tree ") &&
        !line.starts_with("parent ")) {
      out += line + "\n";
    }
    at = end + 1;
  }
  return out;
}

// Each case starts from a complete request and changes it, so a case only reaches its check if
// every earlier check passes: for example, the upstream case clears the branch and sets a commit
// ID so that the branch checks pass first.
TEST(VerifyTest, ChecksInOrder) {
  wexfold::RebaseCommand full;
  full.Repository = "/r";
  full.Committer = {"n", "e", Time()};
  full.BranchName = "b";
  full.UpstreamRevision = "u";
  struct Case {
    std::function<void(wexfold::RebaseCommand&)> change;
    std::string want;
  };
  const Case cases[] = {
      {[](auto&) {}, ""},
      {[](auto& r) { r = wexfold::RebaseCommand(); }, "missing repository"},
      {[](auto& r) { r.Committer = {}; }, "missing committer name"},
      {[](auto& r) { r.Committer.Email = ""; }, "missing committer email"},
      {[](auto& r) { r.BranchName = ""; }, "missing branch name"},
      {[](auto& r) { r.CommitID = "c"; }, "both branch name and commit ID"},
      {[](auto& r) { r.BranchName = "", r.CommitID = "c", r.UpstreamRevision = ""; },
       "missing upstream revision"},
      {[](auto& r) { r.UpstreamCommitID = "c"; }, "both upstream revision and upstream commit ID"},
  };
  for (const auto& c : cases) {
    wexfold::RebaseCommand r = full;
    c.change(r);
    // An empty string stands for "no error" here, so the first case says the full request passes
    // every check.
    EXPECT_EQ(verify(r) ? verify(r).Text() : "", c.want);
    if (!c.want.empty()) {
      // The tip is preset to a non-empty value to show that `rebase` clears it when verification
      // fails, and that it fails with exactly `verify`'s text.
      std::string tip = "x";
      EXPECT_EQ(text(rebase(platform::context::Context::Background(), r, &tip)), c.want);
      EXPECT_EQ(tip, "");
    }
  }
}

TEST(ParseObjectIDTest, Texts) {
  // Mixed case on purpose: the expected result below is all lower case, showing that upper-case
  // digits parse to the same bytes.
  const std::string id = "0123456789abcdef0123456789ABCDEF01234567";
  struct Case {
    std::string in, want;
  };
  // The order of the errors shows the order of the checks: 64 digits are refused as too long
  // before any decoding, 39 digits fail in the hex decoder on odd length, and 38 digits or an
  // empty string decode cleanly but give fewer than the 20 bytes an oid needs.
  const Case cases[] = {
      {id, ""},
      {id + "0", "string is too long for oid"},
      {std::string(64, 'a'), "string is too long for oid"},
      {std::string(38, 'a'), "invalid oid"},
      {"", "invalid oid"},
      {"main", "invalid hexadecimal character U+006D 'm'"},
      {std::string(39, 'a'), "odd length of hexadecimal text"},
  };
  for (const auto& c : cases) {
    git_oid oid;
    Error err = parseObjectID(c.in, &oid);
    EXPECT_EQ(err ? err.Text() : "", c.want) << c.in;
    if (!err) {
      EXPECT_EQ(wexfoldutil::OidString(oid), "0123456789abcdef0123456789abcdef01234567");
    }
  }
}

// main: base -> up; feature: base -> one -> two.
class RebaseTest : public ::testing::Test {
 protected:
  // feature's second commit changes a and upstream changes b, so replaying feature onto upstream
  // applies cleanly, and the tip's tree holds both changes plus f.
  void SetUp() override {
    base_ = repo_.Commit({{"a", "1\n"}, {"b", "1\n"}, {"c/d", "1\n"}}, "base");
    repo_.Git({"checkout", "-q", "-b", "feature"});
    one_ = repo_.Commit({{"f", "one\n"}}, "feature one\n\nWith a body.");
    two_ = repo_.Commit({{"a", "1\n2\n"}}, "feature two");
    repo_.Git({"checkout", "-q", "main"});
    up_ = repo_.Commit({{"b", "2\n"}}, "upstream");
  }

  // fsck after each test catches an object written by a run that is malformed or that refers to a
  // missing object.
  void TearDown() override { EXPECT_EQ(repo_.Fsck(), ""); }

  wexfold::RebaseCommand request(const std::string& branch, const std::string& upstream) {
    return requestFor(repo_, branch, upstream);
  }

  TestRepo repo_;
  std::string base_, one_, two_, up_;
};

TEST_F(RebaseTest, ReplaysLinearHistory) {
  const auto before = repo_.Objects();
  Outcome o = run(request("feature", up_));
  ASSERT_FALSE(o.err) << text(o.err);

  // Exactly the two feature commits must lie between upstream and the tip, the newest being the
  // tip and the oldest having upstream as its parent.
  auto replayed = revList(repo_, up_ + ".." + o.tip);
  ASSERT_EQ(replayed.size(), 2u);
  EXPECT_EQ(replayed[1], o.tip);
  EXPECT_EQ(repo_.RevParse(replayed[0] + "^"), up_);
  const std::string originals[] = {one_, two_};
  for (size_t i = 0; i < 2; ++i) {
    const std::string object = repo_.CatFile(replayed[i]);
    // The committer comes from the request, not from the picked commits.
    EXPECT_NE(object.find("\n" + std::string(kCommitterLine) + "\n"), std::string::npos) << object;
    // With no signing key there is no signature header, and no encoding header is added.
    EXPECT_EQ(object.find("gpgsig"), std::string::npos);
    EXPECT_EQ(object.find("encoding"), std::string::npos);
    // Author and message are the picked commit's, byte for byte.
    EXPECT_EQ(withoutCommitter(object), withoutCommitter(repo_.CatFile(originals[i])));
  }
  // The tip's tree holds the branch's edit of a, upstream's edit of b and the file added by the
  // first feature commit.
  EXPECT_EQ(repo_.Git({"show", o.tip + ":a"}), "1\n2");
  EXPECT_EQ(repo_.Git({"show", o.tip + ":b"}), "2");
  EXPECT_EQ(repo_.Git({"show", o.tip + ":f"}), "one");

  // The same commits as libgit2 writes them itself.
  EXPECT_EQ(o.tip, libgit2Rebase(repo_.path(), "feature", up_, false));
  // Nothing but objects was written: the branches are where they were.
  EXPECT_EQ(repo_.RevParse("feature"), two_);
  EXPECT_EQ(repo_.RevParse("main"), up_);
  // Some new objects were stored even though no branch moved.
  EXPECT_GT(repo_.Objects().size(), before.size());
}

TEST_F(RebaseTest, CommitIDAndUpstreamCommitIDInEitherCase) {
  std::string upper = two_;
  // The commit ID is given in upper case, while the upstream commit ID is left as git prints it,
  // in lower case.
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  auto r = request("", "");
  r.CommitID = upper;
  r.UpstreamCommitID = up_;
  Outcome by_id = run(r);
  ASSERT_FALSE(by_id.err) << text(by_id.err);
  Outcome by_branch = run(request("feature", up_));
  EXPECT_EQ(by_id.tip, by_branch.tip);
  // The reported tip is lower case no matter how the input was written.
  EXPECT_EQ(by_id.tip.find_first_of("ABCDEF"), std::string::npos);
}

TEST_F(RebaseTest, RevisionSuffixAfterBranchName) {
  // A revision suffix after the branch name is resolved: feature~1 is the first feature commit, so
  // only that one is replayed.
  Outcome o = run(request("feature~1", up_));
  ASSERT_FALSE(o.err) << text(o.err);
  EXPECT_EQ(revList(repo_, up_ + ".." + o.tip).size(), 1u);
}

TEST_F(RebaseTest, ShortCutsWriteNothing) {
  // A branch that merged main already contains upstream, so there is nothing to replay onto it.
  const std::string merged = [&] {
    repo_.Git({"checkout", "-q", "-b", "merged", "feature"});
    repo_.Git({"merge", "-q", "--no-edit", "main"});
    std::string id = repo_.RevParse("HEAD");
    repo_.Git({"checkout", "-q", "main"});
    return id;
  }();
  struct Case {
    std::string name, branch, upstream, want;
  };
  // In each case nothing needs replaying: the tip is the branch's commit when it already contains
  // upstream, and upstream's commit when the branch is upstream or one of its ancestors.
  const Case cases[] = {
      {"same commit", "main", up_, up_},
      {"branch contains upstream", "feature", one_, two_},
      {"branch contains upstream through a merge", "merged", up_, merged},
      {"branch is an ancestor of upstream", "feature~1", two_, two_},
  };
  for (const auto& c : cases) {
    const auto before = repo_.Objects();
    auto r = request(c.branch, c.upstream);
    // A missing key fails the first commit a run creates, so a success here shows no commit was
    // created.
    r.SigningKey = repo_.path() + "/no-such-key";  // never read on a short-cut
    Outcome o = run(r);
    EXPECT_FALSE(o.err) << c.name << ": " << text(o.err);
    EXPECT_EQ(o.tip, c.want) << c.name;
    EXPECT_EQ(repo_.Objects(), before) << c.name;
  }
}

TEST_F(RebaseTest, LookupFailures) {
  const std::string missing = std::string(40, 'f');
  struct Case {
    std::string name;
    std::function<void(wexfold::RebaseCommand&)> change;
    std::string want;
  };
  // Each error names the step and quotes the value it was given; upstream revisions must be full
  // hexadecimal IDs, so a branch name or a 12-digit abbreviation is refused while parsing, before
  // any lookup.
  const Case cases[] = {
      {"missing branch", [](auto& r) { r.BranchName = "nope"; },
       "look up branch \"nope\": revspec 'refs/heads/nope' not found"},
      {"commit ID too short", [](auto& r) { r.BranchName = "", r.CommitID = std::string(38, 'a'); },
       Sprintf("parse commit %q: invalid oid", std::string(38, 'a'))},
      {"commit ID not hexadecimal", [](auto& r) { r.BranchName = "", r.CommitID = "main"; },
       "parse commit \"main\": invalid hexadecimal character U+006D 'm'"},
      {"unknown commit", [&](auto& r) { r.BranchName = "", r.CommitID = missing; },
       Sprintf("look up commit %q: object not found - no match for id (%s)", missing, missing)},
      {"upstream branch name", [](auto& r) { r.UpstreamRevision = "main"; },
       "parse upstream revision \"main\": invalid hexadecimal character U+006D 'm'"},
      {"upstream SHA-256 ID", [](auto& r) { r.UpstreamRevision = std::string(64, 'a'); },
       Sprintf("parse upstream revision %q: string is too long for oid", std::string(64, 'a'))},
      {"upstream 38 digits",
       [](auto& r) { r.UpstreamRevision = "", r.UpstreamCommitID = std::string(38, 'a'); },
       Sprintf("parse upstream revision %q: invalid oid", std::string(38, 'a'))},
      {"upstream abbreviated", [&](auto& r) { r.UpstreamRevision = up_.substr(0, 12); },
       Sprintf("parse upstream revision %q: invalid oid", up_.substr(0, 12))},
      {"unknown upstream", [&](auto& r) { r.UpstreamRevision = missing; },
       Sprintf("look up upstream revision %q: object not found - no match for id (%s)", missing,
               missing)},
      {"no repository", [](auto& r) { r.Repository = "/nonexistent/repo"; },
       "open repository: failed to resolve path '/nonexistent/repo': No such file or directory"},
      // libgit2 would take either for the part before the NUL.
      {"NUL in the repository path", [](auto& r) { r.Repository += "\0/elsewhere"s; },
       "open repository: path contains a NUL byte"},
      {"NUL in the branch name", [](auto& r) { r.BranchName = "feature\0~1"s; },
       "look up branch \"feature\\x00~1\": branch name contains a NUL byte"},
  };
  for (const auto& c : cases) {
    auto r = request("feature", up_);
    c.change(r);
    EXPECT_EQ(text(run(r).err), c.want) << c.name;
  }
}

TEST_F(RebaseTest, NoMergeBase) {
  // An orphan branch shares no history with upstream, so finding the merge base fails before any
  // step.
  repo_.Git({"checkout", "-q", "--orphan", "lonely"});
  repo_.Commit({{"l", "1\n"}}, "lonely");
  Outcome o = run(request("lonely", up_));
  EXPECT_EQ(text(o.err), "find merge base: no merge base found");
}

TEST_F(RebaseTest, MergeCommitsAreLeftOut) {
  repo_.Git({"checkout", "-q", "-b", "side", base_});
  std::string side = repo_.Commit({{"s", "1\n"}}, "side");
  repo_.Git({"checkout", "-q", "feature"});
  // --no-ff forces a real merge commit with two parents, which the replay must leave out while
  // keeping the side commit it brings in.
  repo_.Git({"merge", "-q", "--no-ff", "--no-edit", "side"});
  std::string three = repo_.Commit({{"g", "1\n"}}, "feature three");

  Outcome o = run(request("feature", up_));
  ASSERT_FALSE(o.err) << text(o.err);
  std::multiset<std::string> messages;
  for (const auto& id : revList(repo_, up_ + ".." + o.tip)) {
    // Output of one commit line with its parent: two 40-digit IDs and a space, 81 characters, so
    // every replayed commit has exactly one parent.
    EXPECT_EQ(repo_.Git({"rev-list", "--no-walk", "--parents", id}).size(), 2 * 40 + 1u);
    messages.insert(repo_.Git({"log", "-1", "--format=%s", id}));
  }
  EXPECT_EQ(messages,
            (std::multiset<std::string>{"feature one", "feature two", "side", "feature three"}));
  // The side branch's file reaches the tip through its replayed commit, not through the merge.
  EXPECT_EQ(repo_.Git({"show", o.tip + ":s"}), "1");
}

TEST_F(RebaseTest, OnlyMergeCommitsToReplay) {
  // main: base -> up -> mid -> top; merges: a merge of base and mid. Since the merge base (mid)
  // there is nothing but the merge.
  repo_.Git({"checkout", "-q", "main"});
  std::string mid = repo_.Commit({{"m", "1\n"}}, "mid");
  std::string top = repo_.Commit({{"t", "1\n"}}, "top");
  // The merge's parents are base and mid, so the merge base with top is mid, and only the merge
  // lies between them; it is left out, leaving nothing to replay.
  std::string merge =
      repo_.Git({"commit-tree", mid + "^{tree}", "-p", base_, "-p", mid, "-m", "merge"});
  repo_.Git({"update-ref", "refs/heads/merges", merge});
  const auto before = repo_.Objects();
  Outcome o = run(request("merges", top));
  ASSERT_FALSE(o.err) << text(o.err);
  EXPECT_EQ(o.tip, top);
  // As with the short-cuts, the tip is upstream itself and no object is written.
  EXPECT_EQ(repo_.Objects(), before);
}

TEST_F(RebaseTest, EmptySteps) {
  // feature: one, two, then a commit that makes upstream's change again.
  repo_.Git({"checkout", "-q", "feature"});
  // This commit repeats upstream's change to b, so replaying it onto upstream gives an empty step.
  std::string again = repo_.Commit({{"b", "2\n"}}, "upstream again");
  repo_.Git({"checkout", "-q", "-b", "only-empty", base_});
  std::string empty = repo_.Commit({{"b", "2\n"}}, "only upstream's change");

  auto skip = request("feature", up_);
  skip.SkipEmptyCommits = true;
  Outcome o = run(skip);
  ASSERT_FALSE(o.err) << text(o.err);
  auto replayed = revList(repo_, up_ + ".." + o.tip);
  // With skipping, the repeated change is dropped: only the two earlier feature commits are
  // replayed, and the tip is the second one.
  ASSERT_EQ(replayed.size(), 2u);
  EXPECT_EQ(repo_.Git({"log", "-1", "--format=%s", o.tip}), "feature two");
  EXPECT_EQ(o.tip, libgit2Rebase(repo_.path(), "feature", up_, true));

  auto all_empty = request("only-empty", up_);
  all_empty.SkipEmptyCommits = true;
  o = run(all_empty);
  EXPECT_FALSE(o.err) << text(o.err);
  // A branch whose only step is empty, with skipping on, ends at upstream with no error.
  EXPECT_EQ(o.tip, up_);

  o = run(request("only-empty", up_));
  // Without skipping, an empty step fails the run, and the error names the picked commit that gave
  // it.
  EXPECT_EQ(text(o.err), Sprintf("commit %q: this patch has already been applied", empty));
  o = run(request("feature", up_));
  EXPECT_EQ(text(o.err), Sprintf("commit %q: this patch has already been applied", again));
}

TEST_F(RebaseTest, ConflictNamesThePickedCommitAndPaths) {
  // Upstream changes a, deletes b and adds e, Zeta and _mid; the third feature commit changes or
  // adds all five. The paths come in byte order, case and all: 'Z' < '_' < 'a'.
  repo_.Git({"checkout", "-q", "main"});
  repo_.Remove({"b"});
  std::string up = repo_.Commit(
      {{"a", "upstream\n"}, {"e", "upstream\n"}, {"Zeta", "upstream\n"}, {"_mid", "upstream\n"}},
      "upstream conflicts");
  repo_.Git({"checkout", "-q", "-b", "conflicting", base_});
  repo_.Commit({{"x", "1\n"}}, "clean one");
  repo_.Commit({{"y", "1\n"}}, "clean two");
  std::string bad = repo_.Commit({{"a", "feature\n"},
                                  {"b", "feature\n"},
                                  {"e", "feature\n"},
                                  {"Zeta", "feature\n"},
                                  {"_mid", "feature\n"}},
                                 "conflicting");

  const auto before = repo_.Objects();
  Outcome o = run(request("conflicting", up));
  EXPECT_EQ(text(o.err), Sprintf("commit %q: there are conflicting files", bad));
  // The conflict error carries the conflicting paths as a typed error that can be recovered from
  // the returned one.
  auto conflict = platform::errors::As<wexfold::ConflictingFilesError>(o.err);
  ASSERT_TRUE(conflict);
  EXPECT_EQ(conflict->ConflictingFiles, (std::vector<std::string>{"Zeta", "_mid", "a", "b", "e"}));
  // The returned error wraps the conflict error directly: one Unwrap reaches it.
  EXPECT_EQ(o.err.Unwrap(), platform::errors::Error(conflict));

  // The commits of the two clean steps were written, and stay unreferenced.
  int commits = 0;
  const std::set<std::string> old(before.begin(), before.end());
  for (const auto& id : repo_.Objects()) {
    // Counts commit objects that did not exist before the run: the two replayed clean steps.
    if (!old.count(id) && repo_.Git({"cat-file", "-t", id}) == "commit") ++commits;
  }
  EXPECT_EQ(commits, 2);
}

TEST_F(RebaseTest, CommitterProblemsNameTheFirstPickedCommit) {
  struct Case {
    std::string name, email;
    Time when;
    std::string want;
  };
  const std::string email = "rea@example.com";
  // Every committer problem shows up when the first commit is created, so each error is prefixed
  // with the first picked commit's ID.
  const Case cases[] = {
      {"a <b>", email, kCommitterTime,
       "failed to parse signature - Neither `name` nor `email` should contain angle brackets "
       "chars."},
      {"   ", email, kCommitterTime,
       "failed to parse signature - Signature cannot have an empty name or email"},
      // What libgit2 would write otherwise than given: a prefix of the text, a wrapped time, more
      // than two digits of hours.
      {"Rea\0<x>"s, email, kCommitterTime, "signature name contains a NUL byte"},
      {"Rea", email + "\0x"s, kCommitterTime, "signature email contains a NUL byte"},
      {"Rea", email, Time::UnixFixed(-1, 0, 0), "signature time out of range: -1"},
      {"Rea", email, Time::UnixFixed(4294967296, 0, 0), "signature time out of range: 4294967296"},
      // The earliest seconds since year 1 a request can carry: still far in the past.
      {"Rea", email, timeFromWire("01 80 00 00 00 00 00 00 00 00 00 00 00 00 00"),
       "signature time out of range: -9223372036854775808"},
      {"Rea", email, Time::UnixFixed(1700000000, 0, -100 * 3600),
       "signature zone offset out of range: -6000 minutes"},
  };
  for (const auto& c : cases) {
    auto r = request("feature", up_);
    r.Committer = git::Signature{c.name, c.email, c.when};
    EXPECT_EQ(text(run(r).err), Sprintf("commit %q: %s", one_, c.want));
  }
  // The extremes that are written as given.
  auto r = request("feature", up_);
  // 4294967295 is the largest time accepted, while 4294967296 above is refused; -(99*3600+59*60)
  // seconds is written as -9959.
  r.Committer.When = Time::UnixFixed(4294967295, 0, -(99 * 3600 + 59 * 60));
  Outcome o = run(r);
  ASSERT_FALSE(o.err) << text(o.err);
  EXPECT_NE(
      repo_.CatFile(o.tip).find("\ncommitter Rea Rebaser <rea@example.com> 4294967295 -9959\n"),
      std::string::npos);
}

TEST_F(RebaseTest, TrimsCommitterAndKeepsWholeSeconds) {
  auto r = request("feature", up_);
  r.Committer.Name = "  Rea Rebaser ";
  r.Committer.Email = " rea@example.com";
  // The 999999999 nanoseconds are dropped, not rounded up, giving 1700000000; the offset -(3h 30m
  // 59s) loses its 59 seconds and is written as -0330.
  r.Committer.When = Time::UnixFixed(1700000000, 999999999, -(3 * 3600 + 30 * 60 + 59));
  Outcome o = run(r);
  ASSERT_FALSE(o.err) << text(o.err);
  // The name and email are written with their leading and trailing spaces trimmed.
  EXPECT_NE(
      repo_.CatFile(o.tip).find("\ncommitter Rea Rebaser <rea@example.com> 1700000000 -0330\n"),
      std::string::npos);
}

TEST_F(RebaseTest, MissingKeyFileFailsTheFirstCommit) {
  auto r = request("feature", up_);
  r.SigningKey = repo_.path() + "/no-such-key";
  Outcome o = run(r);
  EXPECT_EQ(text(o.err), Sprintf("commit %q: create commit signature: failed to parse signing key: "
                                 "open file: open %s: no such file or directory",
                                 one_, r.SigningKey));
  // The submitter's error crosses libgit2 as text only.
  ASSERT_TRUE(o.err.Unwrap());
  // The cause reached by one Unwrap has no cause of its own, since only the text crossed libgit2.
  EXPECT_FALSE(o.err.Unwrap().Unwrap());
}

// A new Ed25519 key made by ssh-keygen at path.
void makeSSHKey(const std::string& path) {
  // Runs with the test git environment; -N and -C with empty arguments give a key with no
  // passphrase and no comment, and -q keeps ssh-keygen quiet.
  RunOptions options;
  options.env = GitEnv();
  RunResult made =
      RunProcess({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "", "-f", path}, options);
  ASSERT_EQ(made.status, 0) << made.err;
}

// The objects listed in the index of the pack named "pack-<hash>".
std::set<std::string> packObjects(TestRepo& repo, const std::string& pack) {
  std::set<std::string> ids;
  // Reads the pack's index with verify-pack in verbose mode.
  std::stringstream listed(
      repo.Git({"verify-pack", "-v", repo.ObjectsDir() + "/pack/" + pack + ".idx"}));
  for (std::string line; std::getline(listed, line);) {
    // Keeps only lines that start with a 40-character field followed by a space, the shape of
    // verify-pack's per-object lines.
    if (line.size() > 41 && line[40] == ' ') ids.insert(line.substr(0, 40));
  }
  return ids;
}

// Every run that creates a commit stores its new objects as one pack, whether it succeeds or a
// later step fails; a run that creates none writes nothing at all.
TEST_F(RebaseTest, WhatARunLeavesOnDisk) {
  // Builds one branch whose only step is empty after upstream, and one whose third step conflicts
  // with upstream's change to b.
  repo_.Git({"checkout", "-q", "-b", "only-empty", base_});
  repo_.Commit({{"b", "2\n"}}, "only upstream's change");
  repo_.Git({"checkout", "-q", "-b", "conflicting", base_});
  repo_.Commit({{"x", "1\n"}}, "clean one");
  repo_.Commit({{"y", "1\n"}}, "clean two");
  const std::string bad = repo_.Commit({{"b", "feature\n"}}, "conflicting");
  repo_.Git({"checkout", "-q", "main"});

  struct Case {
    std::string name;
    std::function<void(wexfold::RebaseCommand&)> change;
    std::string error;  // prefix
    int commits;        // in the run's pack; 0: no pack
  };
  // The cases share one repository and run in order: the second replay finds every object stored
  // by the first, so it adds no pack, and the first-step failure creates a tree but no commit, so
  // nothing at all is stored.
  const Case cases[] = {
      {"short-cut", [&](auto& r) { r.UpstreamRevision = one_; }, "", 0},
      {"every step dropped",
       [](auto& r) { r.BranchName = "only-empty", r.SkipEmptyCommits = true; }, "", 0},
      {"the first step fails after writing its tree",
       [&](auto& r) { r.SigningKey = repo_.path() + "/no-such-key"; },
       Sprintf("commit %q: create commit signature", one_), 0},
      {"replay", [](auto&) {}, "", 2},
      {"the same replay again: every object is there already", [](auto&) {}, "", 0},
      {"a conflict after two clean steps", [](auto& r) { r.BranchName = "conflicting"; },
       Sprintf("commit %q: there are conflicting files", bad), 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto files = repo_.Files();
    const auto objects = repo_.Objects();
    auto r = request("feature", up_);
    c.change(r);
    Outcome o = run(r);
    // An empty prefix matches any text, so the next line is what requires success in those cases.
    EXPECT_TRUE(text(o.err).starts_with(c.error)) << text(o.err);
    EXPECT_EQ(c.error.empty(), !o.err);

    const ObjectFiles added = Added(files, repo_.Files());
    // No loose objects, no pack file without its partner and no other new file: a run's output is
    // packs only.
    EXPECT_EQ(added.loose, std::vector<std::string>{});
    EXPECT_EQ(added.unpaired, std::vector<std::string>{});
    EXPECT_EQ(added.other, std::vector<std::string>{});
    if (c.commits == 0) {
      EXPECT_EQ(added.packs, std::vector<std::string>{});
      EXPECT_EQ(repo_.Objects(), objects);
      continue;
    }
    ASSERT_EQ(added.packs.size(), 1u);
    // The pack holds exactly what the run added: its commits, their trees and blobs.
    std::set<std::string> added_objects;
    const std::set<std::string> old(objects.begin(), objects.end());
    int commits = 0;
    for (const auto& id : repo_.Objects()) {
      if (old.count(id)) continue;
      added_objects.insert(id);
      if (repo_.Git({"cat-file", "-t", id}) == "commit") ++commits;
    }
    // The pack holds exactly the new objects, nothing that was already there and nothing missing.
    EXPECT_EQ(packObjects(repo_, added.packs[0]), added_objects);
    EXPECT_EQ(commits, c.commits);
  }
}

TEST_F(RebaseTest, SignedTipsEqualTheLooseObjectPath) {
  // The key is kept under .git so that it is not part of the work tree.
  const std::string key = repo_.path() + "/.git/signing-key";
  makeSSHKey(key);
  auto r = request("feature", up_);
  r.SigningKey = key;
  Outcome o = run(r);
  ASSERT_FALSE(o.err) << text(o.err);
  // An Ed25519 signature depends on the key and the content only: the same commits, written
  // loose by libgit2 with the same submitter, have the same IDs.
  EXPECT_EQ(o.tip, libgit2Rebase(repo_.path(), "feature", up_, false, key));
  // The tip carries an SSH signature header, so the matching IDs above really cover signed
  // commits.
  EXPECT_NE(repo_.CatFile(o.tip).find("\ngpgsig -----BEGIN SSH SIGNATURE-----\n"),
            std::string::npos);
}

TEST_F(RebaseTest, PackDirectoryMissingOrUnusable) {
  repo_.Git({"checkout", "-q", "-b", "late-conflict", base_});
  repo_.Commit({{"x", "1\n"}}, "clean");
  const std::string bad = repo_.Commit({{"b", "feature\n"}}, "conflicting");
  repo_.Git({"checkout", "-q", "main"});

  const std::string pack_dir = repo_.ObjectsDir() + "/pack";
  // With the pack directory gone, the run creates it again and stores its one pack there.
  std::filesystem::remove_all(pack_dir);
  Outcome o = run(request("feature", up_));
  ASSERT_FALSE(o.err) << text(o.err);
  EXPECT_EQ(repo_.Files().packs.size(), 1u);
  // Two replayed commits put upstream two parents back from the tip.
  EXPECT_EQ(repo_.RevParse(o.tip + "~2"), up_);

  // A file in its place: storing fails, and so does the run, with no tip; a run that fails anyway
  // keeps its own error.
  std::filesystem::remove_all(pack_dir);
  std::ofstream(pack_dir) << "not a directory";
  auto r = request("feature", up_);
  // A new committer time makes new commits; the same replay again would find every object already
  // there and store nothing, so storing would never be tried.
  r.Committer.When = Time::UnixFixed(1700000001, 0, 0);
  EXPECT_EQ(text(run(r).err),
            "write objects: mkdtemp " + pack_dir + "/tmp_wexfold_XXXXXX: not a directory");
  auto conflict =
      platform::errors::As<wexfold::ConflictingFilesError>(run(request("late-conflict", up_)).err);
  ASSERT_TRUE(conflict);
  EXPECT_EQ(conflict->ConflictingFiles, std::vector<std::string>{"b"});
  // Puts an empty pack directory back in place of the file before TearDown runs fsck.
  std::filesystem::remove(pack_dir);
  std::filesystem::create_directory(pack_dir);
  (void)bad;
}

// Two merge bases: A adds f, Y adds y on A, X adds x on A; up merges Y into X (and then deletes y,
// or keeps it), topic merges X into Y and adds t. Both histories are upstream's already, so only T
// is replayed, and the result is the commit git rebase makes. (X, the newer, is the one merge base
// that libgit2 reports: hiding only its history would replay Y too.)
TEST(CrissCrossTest, ReplaysOnlyWhatUpstreamLacks) {
  for (bool delete_y : {true, false}) {
    SCOPED_TRACE(delete_y ? "upstream deletes y" : "upstream keeps y");
    TestRepo repo;
    repo.Commit({{"f", "f\n"}}, "A");
    repo.Git({"checkout", "-q", "-b", "y"});
    repo.Commit({{"y", "y\n"}}, "Y");
    repo.Git({"checkout", "-q", "-b", "x", "main"});
    repo.Commit({{"x", "x\n"}}, "X");
    repo.Git({"checkout", "-q", "-b", "up", "x"});
    repo.Git({"merge", "-q", "--no-edit", "y"});
    if (delete_y) {
      repo.Remove({"y"});
      repo.Commit({}, "drop y");
    }
    repo.Git({"checkout", "-q", "-b", "topic", "y"});
    repo.Git({"merge", "-q", "--no-edit", "x"});
    repo.Commit({{"t", "t\n"}}, "T");
    const std::string up = repo.RevParse("up");
    // Two merge bases, one 40-digit ID per line: 81 characters with the newline between them.
    ASSERT_EQ(repo.Git({"merge-base", "--all", "up", "topic"}).size(), 2 * 40 + 1u);

    Outcome o = run(requestFor(repo, "topic", up));
    EXPECT_FALSE(o.err) << text(o.err);
    if (o.err) continue;
    EXPECT_EQ(revList(repo, up + ".." + o.tip).size(), 1u);
    // Only T was replayed: the tree has upstream's files, with or without y, plus t.
    EXPECT_EQ(repo.Git({"ls-tree", "--name-only", o.tip}), delete_y ? "f\nt\nx" : "f\nt\nx\ny");

    repo.Git({"checkout", "-q", "-b", "by-git", "topic"});
    // git rebase with the same committer identity and date, so an equal ID below means the replay
    // wrote the very same commit.
    repo.Git({"rebase", "-q", "up"},
             {"GIT_COMMITTER_NAME=Rea Rebaser", "GIT_COMMITTER_EMAIL=rea@example.com",
              "GIT_COMMITTER_DATE=1700000000 +0530"});
    EXPECT_EQ(o.tip, repo.RevParse("by-git"));
    EXPECT_EQ(repo.Fsck(), "");
  }
}

// Picked commits whose author libgit2 stores as it reads it but the submitter re-creates.
TEST_F(RebaseTest, AuthorIsRecreated) {
  auto craft = [&](const std::string& author) {
    // Writes a commit object directly with hash-object, reusing the first feature commit's tree
    // and base as parent, so its author line can be anything git accepts, and points a branch at
    // it.
    std::string tree = repo_.RevParse(one_ + "^{tree}");
    std::string object =
        "tree " + tree + "\nparent " + base_ + "\nauthor " + author +
        "\ncommitter Cid Committer <cid@example.com> 1600000000 +0000\n\ncrafted\n";
    std::string id =
        Git(repo_.path(), {"hash-object", "-t", "commit", "-w", "--stdin"}, {}, object);
    repo_.Git({"update-ref", "refs/heads/crafted", id});
    return id;
  };

  // An offset written as -0000 comes back as +0000 in the replayed commit, because the author is
  // created again rather than copied.
  craft("Ada Author <ada@example.com> 1600000000 -0000");
  Outcome o = run(request("crafted", up_));
  ASSERT_FALSE(o.err) << text(o.err);
  EXPECT_NE(repo_.CatFile(o.tip).find("\nauthor Ada Author <ada@example.com> 1600000000 +0000\n"),
            std::string::npos);

  // A name of only spaces is empty once trimmed, so creating the author signature fails and the
  // error names the crafted commit.
  std::string id = craft("  <ada@example.com> 1600000000 +0000");
  o = run(request("crafted", up_));
  EXPECT_EQ(text(o.err),
            Sprintf("commit %q: failed to parse signature - Signature cannot have an empty name or "
                    "email",
                    id));

  // A time past 2106 is refused rather than written wrapped to 32 bits.
  id = craft("Ada Author <ada@example.com> 5000000000 +0000");
  o = run(request("crafted", up_));
  EXPECT_EQ(text(o.err), Sprintf("commit %q: signature time out of range: 5000000000", id));
}

}  // namespace
}  // namespace korrin::wexfold_cmd
