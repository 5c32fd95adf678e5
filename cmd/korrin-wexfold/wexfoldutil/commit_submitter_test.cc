/*
 * Tests CommitSubmitter and CreateCommitSignature against real repositories made by TestRepo and
 * opened with libgit2. The fixture commits a parent with the git command, then looks up that
 * commit and its tree through libgit2 so that each test can write a child commit. TearDown
 * releases the libgit2 objects and then requires git fsck --strict to accept everything the test
 * wrote. The callback helper calls CommitCreateCallback as libgit2 would, with a raw author
 * signature that nothing has checked yet.
 */
#include "cmd/korrin-wexfold/wexfoldutil/commit_submitter.h"

#include <gtest/gtest.h>

#include "cmd/korrin-wexfold/test_repo.h"
#include "cmd/korrin-wexfold/wexfoldutil/repository.h"
#include "platform/ssh/testing_keys.h"

namespace korrin::wexfoldutil {
namespace {

using platform::timestamp::Time;
using wexfold_cmd::TestRepo;

class CommitSubmitterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    git_libgit2_init();
    parent_id_ = repo_.Commit({{"a", "1\n"}}, "parent");
    // OpenRepository returns an Error, so an empty (false) error means the repository opened.
    ASSERT_FALSE(OpenRepository(repo_.path(), &git_repo_));
    git_oid id;
    git_oid_fromstr(&id, parent_id_.c_str());
    ASSERT_EQ(git_commit_lookup(&parent_, git_repo_.get(), &id), 0);
    ASSERT_EQ(git_commit_tree(&tree_, parent_), 0);
  }
  void TearDown() override {
    git_tree_free(tree_);
    git_commit_free(parent_);
    // The repository is closed before fsck runs, and the libgit2 shutdown comes last, once nothing
    // is left open.
    git_repo_.reset();
    EXPECT_EQ(repo_.Fsck(), "");
    git_libgit2_shutdown();
  }

  // Calls the adapter as libgit2 does; returns its code and sets *id on success.
  int callback(const CommitSubmitter& submitter, const git::Signature& author, const char* encoding,
               git_oid* id) {
    // The author as libgit2 hands it over, unchecked.
    git_signature raw_author = {const_cast<char*>(author.Name.c_str()),
                                const_cast<char*>(author.Email.c_str()),
                                {author.When.UnixSeconds(), author.When.OffsetSeconds() / 60,
                                 author.When.OffsetSeconds() < 0 ? '-' : '+'}};
    // The committer goes through NewGitSignature's checks, so only the author can carry bad input.
    SignaturePtr c;
    EXPECT_FALSE(NewGitSignature(committer_, &c));
    const git_commit* parents[] = {parent_};
    return CommitCreateCallback(id, &raw_author, c.get(), encoding, "message\n", tree_, 1, parents,
                                const_cast<CommitSubmitter*>(&submitter));
  }

  TestRepo repo_;
  RepositoryPtr git_repo_;
  std::string parent_id_;
  git_commit* parent_ = nullptr;
  git_tree* tree_ = nullptr;
  const git::Signature author_{"Ada Author", "ada@example.com", Time::UnixFixed(1600000000, 0, 0)};
  // An offset of 3600 seconds is written in the commit header as +0100.
  const git::Signature committer_{"Cid", "cid@example.com", Time::UnixFixed(1700000000, 0, 3600)};
};

TEST_F(CommitSubmitterTest, UnsignedCommitIsWhatLibgit2Writes) {
  CommitSubmitter submitter = NewCommitSubmitter(git_repo_.get(), "");
  for (const char* encoding : {"UTF-8", "", "ISO-8859-1"}) {
    git_oid ours, theirs;
    const git_commit* parents[] = {parent_};
    ASSERT_FALSE(submitter.Commit(author_, committer_, encoding, "subject\n\nbody\n", tree_,
                                  parents, &ours));
    SignaturePtr a, c;
    ASSERT_FALSE(NewGitSignature(author_, &a));
    ASSERT_FALSE(NewGitSignature(committer_, &c));
    // Only ISO-8859-1 reaches libgit2 as an encoding, which mirrors Commit leaving out "UTF-8" and
    // "".
    const char* libgit2_encoding = std::string(encoding) == "ISO-8859-1" ? encoding : nullptr;
    ASSERT_EQ(git_commit_create(&theirs, git_repo_.get(), nullptr, a.get(), c.get(),
                                libgit2_encoding, "subject\n\nbody\n", tree_, 1, parents),
              0);
    // Equal IDs mean the object bytes are identical, because the ID is the hash of the object.
    EXPECT_EQ(OidString(ours), OidString(theirs)) << encoding;
    const std::string object = repo_.CatFile(OidString(ours));
    EXPECT_EQ(object.find("\nencoding ") != std::string::npos, libgit2_encoding != nullptr);
    EXPECT_EQ(object.find("gpgsig"), std::string::npos);
  }
}

TEST_F(CommitSubmitterTest, AdapterAnswersLibgit2) {
  CommitSubmitter plain = NewCommitSubmitter(git_repo_.get(), "");
  CommitSubmitter missing_key = NewCommitSubmitter(git_repo_.get(), repo_.path() + "/no-key");
  struct Case {
    std::string name;
    const CommitSubmitter* submitter;
    git::Signature author;
    int code;
    std::string message;  // prefix of libgit2's last error
  };
  // Name and email checks come from git_signature_new and pass through as GIT_ERROR. The missing
  // key file is not a libgit2 error, so it becomes GIT_EUSER.
  const Case cases[] = {
      {"success", &plain, author_, 0, ""},
      {"angle bracket",
       &plain,
       {"a<b", "e@x", author_.When},
       GIT_ERROR,
       "failed to parse signature - Neither `name` nor `email` should contain angle brackets "
       "chars."},
      {"empty after trimming",
       &plain,
       {"  ", "e@x", author_.When},
       GIT_ERROR,
       "failed to parse signature - Signature cannot have an empty name or email"},
      {"missing key file", &missing_key, author_, GIT_EUSER,
       "create commit signature: failed to parse signing key: "},
  };
  for (const auto& c : cases) {
    // Cleared before each case, so the last error read below belongs to this case.
    git_error_clear();
    git_oid id;
    // Filled with a known value, so any write to the ID on failure shows up.
    git_oid_fromstr(&id, "1111111111111111111111111111111111111111");
    EXPECT_EQ(callback(*c.submitter, c.author, nullptr, &id), c.code) << c.name;
    if (c.code == 0) {
      // "<id>^" resolves to the first parent, which shows the new commit was stored with parent_
      // as its parent.
      EXPECT_EQ(repo_.Git({"rev-parse", OidString(id) + "^"}), parent_id_);
      continue;
    }
    EXPECT_EQ(OidString(id), std::string(40, '1')) << c.name << ": ID written on failure";
    const git_error* last = git_error_last();
    ASSERT_NE(last, nullptr) << c.name;
    EXPECT_EQ(last->klass, GIT_ERROR_CALLBACK) << c.name;
    EXPECT_TRUE(std::string(last->message).starts_with(c.message))
        << c.name << ": " << last->message;
  }
}

TEST_F(CommitSubmitterTest, ZeroOffsetIsWrittenWithPlus) {
  CommitSubmitter submitter = NewCommitSubmitter(git_repo_.get(), "");
  // An offset of 0 with the sign '-'. SignatureFromGit keeps only the minutes, so the commit is
  // written with +0000.
  git_signature negative_zero = {
      const_cast<char*>("Ada"), const_cast<char*>("ada@example.com"), {1600000000, 0, '-'}};
  SignaturePtr c;
  ASSERT_FALSE(NewGitSignature(committer_, &c));
  const git_commit* parents[] = {parent_};
  git_oid id;
  ASSERT_EQ(CommitCreateCallback(&id, &negative_zero, c.get(), nullptr, "m\n", tree_, 1, parents,
                                 &submitter),
            0);
  EXPECT_NE(repo_.CatFile(OidString(id)).find("\nauthor Ada <ada@example.com> 1600000000 +0000\n"),
            std::string::npos);
}

TEST(CreateCommitSignatureTest, NoKeyNoSignature) {
  // A stale value proves that the function clears the output even when there is no key.
  std::string signature = "stale";
  EXPECT_FALSE(CreateCommitSignature("", "content", &signature));
  EXPECT_EQ(signature, "");
}

// A signature that the key's own public part rejects is not handed out: the failure is
// ErrSignatureNotVerified with the verifier's reason, and no signature comes back.
TEST(CreateCommitSignatureTest, SignatureThatItsKeyRejects) {
  namespace ssh_testing = platform::ssh::testing;
  const std::string dir = ssh_testing::MakeTempDir();
  const std::string path = ssh_testing::Generate(dir, ssh_testing::FindKeySpec("rsa"));
  ssh_testing::OpenSSHKeyFile f = ssh_testing::OpenSSHKeyFile::FromPem(ssh_testing::ReadFile(path));
  const std::vector<std::string> values = ssh_testing::CompositeFactorRSAValues();
  // Overwrites the key values after the first with the ones from CompositeFactorRSAValues and
  // clears the padding. The rewritten file still parses and signs, but its public part rejects the
  // signature.
  std::copy(values.begin(), values.end(), f.keys[0].begin() + 1);
  f.padding.reset();
  ssh_testing::WriteFile(path, f.Pem());
  std::string signature = "stale";
  Error err = CreateCommitSignature(path, "content", &signature);
  EXPECT_TRUE(platform::errors::Is(err, ErrSignatureNotVerified())) << err.Text();
  EXPECT_EQ(err.Text(),
            "signature does not verify with the signing key: ssh: signature did not verify");
  EXPECT_EQ(signature, "");
  ssh_testing::RemoveAll(dir);
}

}  // namespace
}  // namespace korrin::wexfoldutil
