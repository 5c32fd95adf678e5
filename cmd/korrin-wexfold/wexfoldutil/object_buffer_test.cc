#include "cmd/korrin-wexfold/wexfoldutil/object_buffer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "cmd/korrin-wexfold/test_repo.h"
#include "cmd/korrin-wexfold/wexfoldutil/repository.h"

namespace korrin::wexfoldutil {
namespace {

using wexfold_cmd::Added;
using wexfold_cmd::ListObjectFiles;
using wexfold_cmd::ObjectFiles;
using wexfold_cmd::TestRepo;

class ObjectBufferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    git_libgit2_init();
    head_ = repo_.Commit({{"a", "1\n"}}, "parent");
    ASSERT_FALSE(OpenRepository(repo_.path(), &git_repo_));
    ASSERT_EQ(git_repository_odb(&odb_, git_repo_.get()), 0);
    before_ = repo_.Files();
  }
  void TearDown() override {
    git_odb_free(odb_);
    git_repo_.reset();
    EXPECT_EQ(repo_.Fsck(), "");
    git_libgit2_shutdown();
  }

  git_oid write(const std::string& data, git_object_t type) {
    git_oid id;
    EXPECT_EQ(git_odb_write(&id, odb_, data.data(), data.size(), type), 0);
    return id;
  }

  TestRepo repo_;
  RepositoryPtr git_repo_;
  git_odb* odb_ = nullptr;
  std::string head_;
  ObjectFiles before_;
};

TEST_F(ObjectBufferTest, HoldsNewObjectsUntilStoredAsOnePack) {
  ObjectBuffer buffer;
  ASSERT_FALSE(AttachObjectBuffer(git_repo_.get(), &buffer));

  // Incompressible and larger than the pieces handed to the indexer, with a size that takes
  // four bytes of the object header.
  std::string big(3 << 20, '\0');
  std::mt19937 random(7);
  for (char& c : big) c = static_cast<char>(random());
  const git_oid big_id = write(big, GIT_OBJECT_BLOB);
  const git_oid empty_id = write("", GIT_OBJECT_BLOB);
  write("1\n", GIT_OBJECT_BLOB);  // already in the repository: not held again
  write("", GIT_OBJECT_BLOB);     // already held

  git_treebuilder* builder = nullptr;
  ASSERT_EQ(git_treebuilder_new(&builder, git_repo_.get(), nullptr), 0);
  ASSERT_EQ(git_treebuilder_insert(nullptr, builder, "big", &big_id, GIT_FILEMODE_BLOB), 0);
  ASSERT_EQ(git_treebuilder_insert(nullptr, builder, "empty", &empty_id, GIT_FILEMODE_BLOB), 0);
  git_oid tree_id;
  ASSERT_EQ(git_treebuilder_write(&tree_id, builder), 0);
  git_treebuilder_free(builder);
  const std::string commit = "tree " + OidString(tree_id) + "\nparent " + head_ +
                             "\nauthor A <a@x> 1600000000 +0000\n"
                             "committer C <c@x> 1600000000 +0000\n\nheld\n";
  const git_oid commit_id = write(commit, GIT_OBJECT_COMMIT);

  EXPECT_EQ(buffer.Objects(), 4u);
  EXPECT_EQ(buffer.Commits(), 1u);
  // Reads through the repository find them; nothing is on disk yet.
  git_commit* read_back = nullptr;
  ASSERT_EQ(git_commit_lookup(&read_back, git_repo_.get(), &commit_id), 0);
  EXPECT_EQ(std::string(git_commit_message(read_back)), "held\n");
  git_commit_free(read_back);
  EXPECT_EQ(repo_.Files(), before_);

  std::string name;
  ASSERT_FALSE(buffer.Store(repo_.ObjectsDir() + "/pack", &name));
  ASSERT_EQ(name.size(), 40u);
  EXPECT_EQ(Added(before_, repo_.Files()), (ObjectFiles{{}, {"pack-" + name}, {}, {}}));

  // git checks every object of the pack against its ID, and finds exactly the four.
  const std::string listed =
      repo_.Git({"verify-pack", "-v", repo_.ObjectsDir() + "/pack/pack-" + name + ".idx"});
  for (const git_oid& id : {commit_id, tree_id, big_id, empty_id}) {
    EXPECT_NE(listed.find(OidString(id)), std::string::npos) << OidString(id);
  }
  EXPECT_NE(listed.find("non delta: 4 objects"), std::string::npos) << listed;
  EXPECT_EQ(repo_.CatFile(OidString(commit_id)), commit.substr(0, commit.size() - 1));
  EXPECT_EQ(repo_.Git({"cat-file", "-s", OidString(big_id)}), std::to_string(big.size()));

  // The same objects again make the same pack, which replaces the first.
  std::string again;
  ASSERT_FALSE(buffer.Store(repo_.ObjectsDir() + "/pack", &again));
  EXPECT_EQ(again, name);
  EXPECT_EQ(Added(before_, repo_.Files()), (ObjectFiles{{}, {"pack-" + name}, {}, {}}));
}

TEST_F(ObjectBufferTest, NothingHeldWritesNothing) {
  ObjectBuffer buffer;
  ASSERT_FALSE(AttachObjectBuffer(git_repo_.get(), &buffer));
  write("1\n", GIT_OBJECT_BLOB);  // already in the repository
  EXPECT_EQ(buffer.Objects(), 0u);
  std::string name = "stale";
  EXPECT_FALSE(buffer.Store(repo_.ObjectsDir() + "/pack", &name));
  EXPECT_EQ(name, "");
  EXPECT_EQ(repo_.Files(), before_);
}

TEST_F(ObjectBufferTest, PackDirectory) {
  ObjectBuffer buffer;
  ASSERT_FALSE(AttachObjectBuffer(git_repo_.get(), &buffer));
  write("new\n", GIT_OBJECT_BLOB);

  // Missing: made.
  const std::string dir = repo_.path() + "/elsewhere";
  std::filesystem::create_directory(dir);
  std::string name;
  ASSERT_FALSE(buffer.Store(dir + "/pack", &name));
  EXPECT_EQ(ListObjectFiles(dir), (ObjectFiles{{}, {"pack-" + name}, {}, {}}));

  // Not makeable, or not a directory: the system's error, and nothing left behind.
  std::ofstream(dir + "/file") << "x";
  struct Case {
    std::string pack_dir, want;
  };
  const Case cases[] = {
      {dir + "/none/pack", "mkdir " + dir + "/none/pack: no such file or directory"},
      {dir + "/file", "mkdtemp " + dir + "/file/tmp_wexfold_XXXXXX: not a directory"},
  };
  for (const auto& c : cases) {
    Error err = buffer.Store(c.pack_dir, &name);
    EXPECT_EQ(err ? err.Text() : "", c.want);
    EXPECT_EQ(name, "");
  }
  EXPECT_EQ(ListObjectFiles(dir).packs.size(), 1u);
  EXPECT_EQ(repo_.Files(), before_);
}

}  // namespace
}  // namespace korrin::wexfoldutil
