/*
 * Tests conflict listing against in-memory libgit2 indexes built from stage triples, with a
 * stage-0 entry mixed in to show that merged paths are not reported. The cases cover which stage's
 * path is chosen and show that results come back in the index's byte order, not in the order the
 * conflicts were added.
 */
#include "cmd/korrin-wexfold/conflicts.h"

#include <gtest/gtest.h>

#include "cmd/korrin-wexfold/wexfoldutil/libgit2.h"

namespace korrin::wexfold_cmd {
namespace {

// An in-memory index holding the given conflicts; nullptr leaves a stage out.
struct ConflictSpec {
  const char* ancestor;
  const char* ours;
  const char* theirs;
};

wexfoldutil::IndexPtr indexWith(const std::vector<ConflictSpec>& specs,
                                const std::vector<const char*>& merged = {}) {
  git_index* raw = nullptr;
  EXPECT_EQ(git_index_new(&raw), 0);
  wexfoldutil::IndexPtr index(raw);
  // Fills an entry owned by the caller so the returned pointer stays valid through the add call.
  // Every entry shares one fixed blob id, since only paths and stages matter here; a nullptr path
  // yields nullptr, leaving that stage out.
  auto entry = [](const char* path, int stage, git_index_entry* e) -> const git_index_entry* {
    if (path == nullptr) return nullptr;
    *e = git_index_entry{};
    e->path = path;
    e->mode = GIT_FILEMODE_BLOB;
    git_oid_fromstr(&e->id, "e69de29bb2d1d6434b8b29ae775ad8c2e48c5391");
    GIT_INDEX_ENTRY_STAGE_SET(e, stage);
    return e;
  };
  for (const auto& s : specs) {
    git_index_entry a, o, t;
    EXPECT_EQ(git_index_conflict_add(index.get(), entry(s.ancestor, 1, &a), entry(s.ours, 2, &o),
                                     entry(s.theirs, 3, &t)),
              0)
        << (git_error_last() ? git_error_last()->message : "");
  }
  // Stage 0 entries are resolved paths, which the conflict iterator is expected to skip.
  for (const char* path : merged) {
    git_index_entry e;
    EXPECT_EQ(git_index_add(index.get(), entry(path, 0, &e)), 0);
  }
  return index;
}

TEST(ConflictsTest, OnePathPerConflict) {
  struct Case {
    const char* name;
    std::vector<ConflictSpec> conflicts;
    std::vector<std::string> want;
  };
  // In "different paths", two one-stage entries at distinct paths become two conflicts, listed
  // "new" before "old" because the index orders by path.
  const Case cases[] = {
      {"none", {}, {}},
      {"modify/modify", {{"a", "a", "a"}}, {"a"}},
      {"deleted by us", {{"b", nullptr, "b"}}, {"b"}},
      {"deleted by them", {{"b", "b", nullptr}}, {"b"}},
      {"added by both", {{nullptr, "c", "c"}}, {"c"}},
      {"only theirs", {{nullptr, nullptr, "d"}}, {"d"}},
      {"sorted by path",
       {{"z", "z", "z"}, {"a/b", "a/b", "a/b"}, {"m", nullptr, "m"}},
       {"a/b", "m", "z"}},
      // Byte order, case and all: 'Z' < '_' < 'a'.
      {"byte order",
       {{"alpha", "alpha", "alpha"}, {"_mid", "_mid", "_mid"}, {"Zeta", "Zeta", "Zeta"}},
       {"Zeta", "_mid", "alpha"}},
      // Entries at different paths are separate conflicts (a rename seen as two files).
      {"different paths", {{"old", nullptr, nullptr}, {nullptr, "new", nullptr}}, {"new", "old"}},
  };
  for (const auto& c : cases) {
    // Every case gets a fresh index holding the resolved "merged" entry, so no expected list
    // contains it.
    auto index = indexWith(c.conflicts, {"merged"});
    // Seeded with a stale value to show that the result replaces the vector rather than appending
    // to it.
    std::vector<std::string> files = {"stale"};
    EXPECT_FALSE(getConflictingFiles(index.get(), &files)) << c.name;
    EXPECT_EQ(files, c.want) << c.name;
  }
}

TEST(ConflictsTest, ConflictEntries) {
  // Ancestor and theirs with no ours: Our must stay nullopt rather than becoming an empty string.
  auto index = indexWith({{"a", nullptr, "a"}});
  std::vector<Conflict> conflicts;
  ASSERT_FALSE(getConflicts(index.get(), &conflicts));
  ASSERT_EQ(conflicts.size(), 1u);
  EXPECT_EQ(conflicts[0].Ancestor, "a");
  EXPECT_EQ(conflicts[0].Our, std::nullopt);
  EXPECT_EQ(conflicts[0].Their, "a");
}

}  // namespace
}  // namespace korrin::wexfold_cmd
