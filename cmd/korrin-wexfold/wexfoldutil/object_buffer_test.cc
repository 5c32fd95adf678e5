#include "cmd/korrin-wexfold/wexfoldutil/object_buffer.h"

#include <git2/sys/odb_backend.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "cmd/korrin-wexfold/test_repo.h"
#include "cmd/korrin-wexfold/wexfoldutil/repository.h"

namespace korrin::wexfoldutil {
namespace {

using wexfold_cmd::Added;
using wexfold_cmd::Git;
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
    pack_dir_ = repo_.ObjectsDir() + "/pack";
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
  // The text of a commit of tree on head_ with message.
  std::string commitText(const git_oid& tree, const std::string& message) const {
    return "tree " + OidString(tree) + "\nparent " + head_ +
           "\nauthor A <a@x> 1600000000 +0000\ncommitter C <c@x> 1600000000 +0000\n\n" + message;
  }

  TestRepo repo_;
  RepositoryPtr git_repo_;
  git_odb* odb_ = nullptr;
  std::string pack_dir_;
  std::string head_;
  ObjectFiles before_;
};

// size bytes that do not compress.
std::string randomBytes(size_t size, unsigned seed) {
  std::string data(size, '\0');
  std::mt19937 random(seed);
  for (char& c : data) c = static_cast<char>(random());
  return data;
}

TEST_F(ObjectBufferTest, HoldsNewObjectsUntilStoredAsOnePack) {
  ObjectBuffer buffer;
  ASSERT_FALSE(AttachObjectBuffer(git_repo_.get(), pack_dir_, &buffer));

  // Incompressible and larger than the pieces handed to the indexer, with a size that takes
  // four bytes of the object header.
  const std::string big = randomBytes(3 << 20, 7);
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
  const std::string commit = commitText(tree_id, "held\n");
  const git_oid commit_id = write(commit, GIT_OBJECT_COMMIT);

  EXPECT_EQ(buffer.Objects(), 4u);
  EXPECT_EQ(buffer.Commits(), 1u);
  // Reads through the repository find them; nothing is on disk yet.
  git_commit* read_back = nullptr;
  ASSERT_EQ(git_commit_lookup(&read_back, git_repo_.get(), &commit_id), 0);
  EXPECT_EQ(std::string(git_commit_message(read_back)), "held\n");
  git_commit_free(read_back);
  EXPECT_EQ(repo_.Files(), before_);

  EXPECT_EQ(buffer.Packs(), 0u);
  std::string name;
  ASSERT_FALSE(buffer.Store(&name));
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
  ASSERT_FALSE(buffer.Store(&again));
  EXPECT_EQ(again, name);
  EXPECT_EQ(Added(before_, repo_.Files()), (ObjectFiles{{}, {"pack-" + name}, {}, {}}));
}

TEST_F(ObjectBufferTest, NothingHeldWritesNothing) {
  ObjectBuffer buffer;
  ASSERT_FALSE(AttachObjectBuffer(git_repo_.get(), pack_dir_, &buffer));
  write("1\n", GIT_OBJECT_BLOB);  // already in the repository
  EXPECT_EQ(buffer.Objects(), 0u);
  std::string name = "stale";
  EXPECT_FALSE(buffer.Store(&name));
  EXPECT_EQ(name, "");
  EXPECT_EQ(repo_.Files(), before_);
}

// A step of publishing a pack, with what the object directory and the pack's work directory hold
// just before it.
struct publishStep {
  std::string step;
  ObjectFiles added;              // to the object directory
  std::vector<std::string> work;  // in the work directory, sorted
  bool operator==(const publishStep&) const = default;
};
void PrintTo(const publishStep& s, std::ostream* out) {
  *out << s.step << " with ";
  PrintTo(s.added, out);
  *out << ", work " << ::testing::PrintToString(s.work);
}

struct publishRecord {
  std::string objects_dir;
  ObjectFiles before;
  std::vector<publishStep> steps;
};
publishRecord* record = nullptr;

void recordStep(const std::string& step) {
  publishStep s{step, Added(record->before, ListObjectFiles(record->objects_dir)), {}};
  for (const std::string& dir : s.added.other) {
    for (const auto& entry :
         std::filesystem::directory_iterator(record->objects_dir + "/pack/" + dir)) {
      s.work.push_back(entry.path().filename());
    }
  }
  std::sort(s.work.begin(), s.work.end());
  record->steps.push_back(std::move(s));
}

// The pack and its index are written whole in a work directory; then the pack goes into the pack
// directory and its name is made durable, and only then its index. A reader, who finds a pack
// through its index, never meets an index without its pack.
TEST_F(ObjectBufferTest, PublishesThePackBeforeItsIndex) {
  ObjectBuffer buffer;
  ASSERT_FALSE(AttachObjectBuffer(git_repo_.get(), pack_dir_, &buffer));
  write("new\n", GIT_OBJECT_BLOB);
  publishRecord published{repo_.ObjectsDir(), before_, {}};
  record = &published;
  SetPublishObserver(recordStep);
  std::string name;
  Error err = buffer.Store(&name);
  SetPublishObserver(nullptr);
  record = nullptr;
  ASSERT_FALSE(err) << err.Text();

  ASSERT_FALSE(published.steps.empty());
  ASSERT_EQ(published.steps[0].added.other.size(), 1u);
  const std::string work_name = published.steps[0].added.other[0];
  EXPECT_TRUE(work_name.starts_with("tmp_wexfold_")) << work_name;
  const std::string pack = "pack-" + name, work = pack_dir_ + "/" + work_name;
  const std::vector<std::string> both = {pack + ".idx", pack + ".pack"}, index = {pack + ".idx"};
  const std::vector<publishStep> want = {
      {"rename " + work + "/" + pack + ".pack " + pack_dir_ + "/" + pack + ".pack",
       {{}, {}, {}, {work_name}},
       both},
      {"fsync " + pack_dir_, {{}, {}, {pack + ".pack"}, {work_name}}, index},
      {"rename " + work + "/" + pack + ".idx " + pack_dir_ + "/" + pack + ".idx",
       {{}, {}, {pack + ".pack"}, {work_name}},
       index},
      {"fsync " + pack_dir_, {{}, {pack}, {}, {work_name}}, {}},
  };
  EXPECT_EQ(published.steps, want);
  EXPECT_EQ(Added(before_, repo_.Files()), (ObjectFiles{{}, {pack}, {}, {}}));
}

TEST_F(ObjectBufferTest, PackDirectory) {
  // A buffer on a fresh handle, storing into pack_dir, holding one new blob.
  auto store = [&](const std::string& pack_dir, std::string* name) {
    RepositoryPtr repo;
    EXPECT_FALSE(OpenRepository(repo_.path(), &repo));
    ObjectBuffer buffer;
    EXPECT_FALSE(AttachObjectBuffer(repo.get(), pack_dir, &buffer));
    git_oid id;
    EXPECT_EQ(git_blob_create_from_buffer(&id, repo.get(), "new\n", 4), 0);
    EXPECT_EQ(buffer.Objects(), 1u);
    return buffer.Store(name);
  };

  // Missing: made.
  const std::string dir = repo_.path() + "/elsewhere";
  std::filesystem::create_directory(dir);
  std::string name;
  ASSERT_FALSE(store(dir + "/pack", &name));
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
    Error err = store(c.pack_dir, &name);
    EXPECT_EQ(err ? err.Text() : "", c.want);
    EXPECT_EQ(name, "");
  }
  EXPECT_EQ(ListObjectFiles(dir).packs.size(), 1u);
  EXPECT_EQ(repo_.Files(), before_);
}

// The IDs of the objects in pack "pack-<name>" in dir, as git reads them, sorted.
std::vector<std::string> packed(TestRepo& repo, const std::string& dir, const std::string& name) {
  std::vector<std::string> ids;
  std::stringstream listed(repo.Git({"verify-pack", "-v", dir + "/pack-" + name + ".idx"}));
  for (std::string line; std::getline(listed, line);) {
    if (line.size() > 41 && line[40] == ' ') ids.push_back(line.substr(0, 40));
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

TEST_F(ObjectBufferTest, StoresOnTheWayPastTheLimit) {
  ObjectBuffer buffer;
  ASSERT_FALSE(AttachObjectBuffer(git_repo_.get(), pack_dir_, &buffer, 1000));
  auto ids = [](std::initializer_list<git_oid> list) {
    std::vector<std::string> out;
    for (const git_oid& id : list) out.push_back(OidString(id));
    std::sort(out.begin(), out.end());
    return out;
  };
  auto newPack = [&](const ObjectFiles& before) {
    const ObjectFiles added = Added(before, repo_.Files());
    EXPECT_EQ(added.packs.size(), 1u);
    EXPECT_EQ(added.loose.size() + added.unpaired.size() + added.other.size(), 0u);
    return added.packs.empty() ? std::string() : added.packs[0].substr(5);
  };

  // Up to the limit, held; the object that would pass it sends what is held to a pack first.
  const std::string a = randomBytes(600, 1), b = randomBytes(600, 2);
  const std::string big = randomBytes(3 << 20, 3);  // larger than the limit and a read's pieces
  const git_oid a_id = write(a, GIT_OBJECT_BLOB);
  ObjectFiles files = repo_.Files();
  const git_oid b_id = write(b, GIT_OBJECT_BLOB);
  EXPECT_EQ(packed(repo_, pack_dir_, newPack(files)), ids({a_id}));
  EXPECT_EQ(buffer.Objects(), 1u);
  files = repo_.Files();
  const git_oid big_id = write(big, GIT_OBJECT_BLOB);
  EXPECT_EQ(packed(repo_, pack_dir_, newPack(files)), ids({b_id}));
  EXPECT_EQ(buffer.Objects(), 1u);

  const std::string tree =
      "100644 a" + std::string(1, '\0') + std::string(reinterpret_cast<const char*>(a_id.id), 20) +
      "100644 b" + std::string(1, '\0') + std::string(reinterpret_cast<const char*>(b_id.id), 20) +
      "100644 big" + std::string(1, '\0') +
      std::string(reinterpret_cast<const char*>(big_id.id), 20);
  files = repo_.Files();
  const git_oid tree_id = write(tree, GIT_OBJECT_TREE);
  EXPECT_EQ(packed(repo_, pack_dir_, newPack(files)), ids({big_id}));
  const std::string commit = commitText(tree_id, "large\n");
  const git_oid commit_id = write(commit, GIT_OBJECT_COMMIT);
  EXPECT_EQ(buffer.Objects(), 2u);
  EXPECT_EQ(buffer.Commits(), 1u);
  EXPECT_EQ(buffer.Packs(), 3u);

  // Reads find what went to packs: the buffer itself (the first backend) reads it from there,
  // whether or not libgit2's pack backend has noticed the new packs yet.
  git_odb_backend* own = nullptr;
  ASSERT_EQ(git_odb_get_backend(&own, odb_, 0), 0);
  for (const auto& [id, data] : {std::pair{a_id, a}, {b_id, b}, {big_id, big}}) {
    size_t size = 0;
    git_object_t type = GIT_OBJECT_INVALID;
    EXPECT_EQ(own->read_header(&size, &type, own, &id), 0);
    EXPECT_EQ(size, data.size());
    EXPECT_EQ(type, GIT_OBJECT_BLOB);
    void* read = nullptr;
    ASSERT_EQ(own->read(&read, &size, &type, own, &id), 0) << git_error_last()->message;
    EXPECT_EQ(std::string(static_cast<const char*>(read), size), data);
    EXPECT_EQ(type, GIT_OBJECT_BLOB);
    git_odb_backend_data_free(own, read);
    git_odb_object* object = nullptr;
    ASSERT_EQ(git_odb_read(&object, odb_, &id), 0) << git_error_last()->message;
    EXPECT_EQ(std::string(static_cast<const char*>(git_odb_object_data(object)),
                          git_odb_object_size(object)),
              data);
    git_odb_object_free(object);
  }
  // ... so they are not written again.
  files = repo_.Files();
  write(a, GIT_OBJECT_BLOB);
  write(big, GIT_OBJECT_BLOB);
  EXPECT_EQ(buffer.Objects(), 2u);
  EXPECT_EQ(repo_.Files(), files);

  // A run that stops here has its stored objects on disk, whole (TearDown runs git fsck), and
  // only those.
  for (const auto& [id, data] : {std::pair{a_id, a}, {b_id, b}, {big_id, big}}) {
    EXPECT_EQ(repo_.Git({"cat-file", "-s", OidString(id)}), std::to_string(data.size()));
  }
  EXPECT_EQ(Git(repo_.path(), {"cat-file", "--batch-check"}, {}, OidString(commit_id) + "\n"),
            OidString(commit_id) + " missing");

  // The final store has the rest.
  std::string name;
  ASSERT_FALSE(buffer.Store(&name));
  EXPECT_EQ(packed(repo_, pack_dir_, name), ids({tree_id, commit_id}));
  EXPECT_EQ(Added(before_, repo_.Files()).packs.size(), 4u);
  EXPECT_EQ(repo_.CatFile(OidString(commit_id)), commit.substr(0, commit.size() - 1));

  // A commit stored on the way still counts (here in the same pack again, which replaces it).
  write(randomBytes(2000, 4), GIT_OBJECT_BLOB);
  EXPECT_EQ(buffer.Packs(), 4u);
  EXPECT_EQ(buffer.Objects(), 1u);
  EXPECT_EQ(buffer.Commits(), 1u);
}

TEST_F(ObjectBufferTest, StoredPackRepackedElsewhere) {
  ObjectBuffer buffer;
  ASSERT_FALSE(AttachObjectBuffer(git_repo_.get(), pack_dir_, &buffer, 10));
  const git_oid id = write("moved\n", GIT_OBJECT_BLOB);
  write("next\n", GIT_OBJECT_BLOB);
  ASSERT_EQ(buffer.Packs(), 1u);
  // The same pack under another name, as a repack would leave its objects: read from there.
  const std::string stored = "pack-" + Added(before_, repo_.Files()).packs[0].substr(5);
  for (const char* suffix : {".pack", ".idx"}) {
    std::filesystem::rename(pack_dir_ + "/" + stored + suffix,
                            pack_dir_ + "/pack-" + std::string(40, '0') + suffix);
  }
  git_odb_object* object = nullptr;
  ASSERT_EQ(git_odb_read(&object, odb_, &id), 0) << git_error_last()->message;
  EXPECT_EQ(std::string(static_cast<const char*>(git_odb_object_data(object)),
                        git_odb_object_size(object)),
            "moved\n");
  git_odb_object_free(object);
}

TEST_F(ObjectBufferTest, FailedStoreOnTheWayKeepsEverythingHeld) {
  ObjectBuffer buffer;
  ASSERT_FALSE(AttachObjectBuffer(git_repo_.get(), pack_dir_, &buffer, 10));
  std::filesystem::rename(pack_dir_, pack_dir_ + ".away");
  std::ofstream(pack_dir_) << "not a directory";
  std::vector<git_oid> written;
  for (const char* data : {"one\n", "two\n", "three\n"}) {
    written.push_back(write(data, GIT_OBJECT_BLOB));
  }
  EXPECT_EQ(buffer.Objects(), 3u);
  EXPECT_EQ(buffer.Packs(), 0u);
  git_odb_object* object = nullptr;
  ASSERT_EQ(git_odb_read(&object, odb_, &written[0]), 0);
  git_odb_object_free(object);

  std::filesystem::remove(pack_dir_);
  std::filesystem::rename(pack_dir_ + ".away", pack_dir_);
  std::string name;
  ASSERT_FALSE(buffer.Store(&name));
  std::vector<std::string> want;
  for (const git_oid& id : written) want.push_back(OidString(id));
  std::sort(want.begin(), want.end());
  EXPECT_EQ(packed(repo_, pack_dir_, name), want);
}

}  // namespace
}  // namespace korrin::wexfoldutil
