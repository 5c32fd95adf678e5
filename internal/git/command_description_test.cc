/*
 * Checks the subcommand table that Init builds against fixed expectations. It covers the 56 names
 * and their flag bits, the length and exact order of each entry's forced configuration, the
 * rev-list positional check and how args() passes arguments through or rejects them, and the
 * standalone builders. It also covers the thread-count mapping, the processor count, and the stop
 * on an unknown internal reference kind. Fixture tests share one table built by SetUpTestSuite.
 * The thread-value and death tests are plain TESTs that use no fixture, and the death test works
 * on tables it builds itself.
 */
#include "internal/git/command_description.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "internal/errors/cfgerror/cfgerror.h"
#include "internal/git/git.h"
#include "internal/git/revision.h"
#include "internal/korrin/config/config.h"
#include "internal/korrin/config/git_config.h"

namespace korrin::git {
namespace {

namespace errors = platform::errors;
using Entry = std::pair<std::string, std::string>;
using Entries = std::vector<Entry>;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

class CommandDescriptionTest : public ::testing::Test {
 protected:
  // Runs once, before the suite's first test. The starts run cfgerror, then config, then git, as
  // in the affinity test's child. A second git::Init does nothing, so every test reads the table
  // built by the first one.
  static void SetUpTestSuite() {
    cfgerror::Init();
    config::Init();
    Init();
  }
};

// Forced options are compared as key/value pairs by down-casting each one to config::GitConfig. An
// option of any other type records a failure and is skipped, so the list comes back shorter and
// the caller's comparison fails too.
Entries entries(const std::vector<GlobalOptionPtr>& opts) {
  Entries out;
  for (const GlobalOptionPtr& o : opts) {
    auto c = std::dynamic_pointer_cast<const config::GitConfig>(o);
    EXPECT_NE(c, nullptr);
    if (c) out.emplace_back(c->Key, c->Value);
  }
  return out;
}

// The lookup takes a string_view directly because the map's hash and equality are transparent. A
// name missing from the table records a failure that names the subcommand.
const commandDescription& describe(std::string_view name) {
  auto it = commandDescriptions().find(name);
  if (it == commandDescriptions().end()) ADD_FAILURE() << "no description of " << name;
  return it->second;
}

// Flag values are bit sums: 1 means no reference updates, 2 means no end-of-options marker, and 3
// means both. For example, "archive" (3) neither updates references nor receives the marker, while
// "checkout" (2) may update references but gets no marker.
TEST_F(CommandDescriptionTest, NamesAndFlags) {
  const std::map<std::string, uint32_t> want = {
      {"am", 0},
      {"apply", 1},
      {"archive", 3},
      {"blame", 3},
      {"bundle", 1},
      {"cat-file", 1},
      {"check-attr", 3},
      {"check-ref-format", 3},
      {"checkout", 2},
      {"clone", 0},
      {"commit", 0},
      {"commit-graph", 1},
      {"commit-tree", 1},
      {"config", 1},
      {"count-objects", 1},
      {"diff", 1},
      {"diff-tree", 1},
      {"fetch", 0},
      {"for-each-ref", 1},
      {"format-patch", 1},
      {"fsck", 1},
      {"gc", 1},
      {"grep", 3},
      {"hash-object", 1},
      {"index-pack", 3},
      {"init", 1},
      {"log", 1},
      {"ls-remote", 1},
      {"ls-tree", 1},
      {"merge-base", 1},
      {"merge-file", 1},
      {"merge-tree", 1},
      {"mktag", 1},
      {"mktree", 1},
      {"multi-pack-index", 1},
      {"pack-objects", 1},
      {"pack-refs", 1},
      {"patch-id", 3},
      {"prune", 1},
      {"prune-packed", 1},
      {"push", 1},
      {"receive-pack", 0},
      {"remote", 2},
      {"repack", 1},
      {"rev-list", 3},
      {"rev-parse", 3},
      {"show", 1},
      {"show-ref", 1},
      {"symbolic-ref", 0},
      {"tag", 0},
      {"unpack-objects", 3},
      {"update-ref", 0},
      {"upload-archive", 3},
      {"upload-pack", 1},
      {"version", 1},
      {"worktree", 0},
  };
  // Guards the literal itself, so a missed or duplicated name is caught before the table is
  // compared.
  ASSERT_EQ(want.size(), 56u);
  std::map<std::string, uint32_t> got;
  for (const auto& [name, d] : commandDescriptions()) {
    got[name] = d.flags;
    // Ties the two accessors to the raw bits for every entry, not only for the names listed in
    // want.
    EXPECT_EQ(d.mayUpdateRef(), (d.flags & 1) == 0) << name;
    EXPECT_EQ(d.supportsEndOfOptions(), (d.flags & 2) == 0) << name;
  }
  EXPECT_EQ(got, want);
  // Names match exactly: a different case, a trailing space, the empty string and unlisted
  // subcommands all miss.
  for (const char* absent : {"filter-branch", "Log", "LOG", "log ", "", "rebase"}) {
    EXPECT_EQ(commandDescriptions().count(absent), 0u) << absent;
  }
}

// Every entry not listed here must have no forced options. The counts are the sums traced in
// ForcedOptionsInOrder: fetch 11 = 4 own + 4 fsck + 3 pack, clone 9 = 2 + 3 + 4, repack 5 = 2 + 3,
// receive-pack 15 = 2 + 6 hidden prefixes + 4 + 3, and upload-pack 8 = 2 + 3 + 3.
TEST_F(CommandDescriptionTest, OptionListLengths) {
  const std::map<std::string, size_t> nonEmpty = {
      {"bundle", 3}, {"gc", 3},        {"pack-objects", 3}, {"fsck", 4},          {"grep", 1},
      {"init", 2},   {"ls-remote", 1}, {"push", 1},         {"remote", 1},        {"repack", 5},
      {"clone", 9},  {"fetch", 11},    {"upload-pack", 8},  {"receive-pack", 15},
  };
  for (const auto& [name, d] : commandDescriptions()) {
    auto it = nonEmpty.find(name);
    EXPECT_EQ(d.opts.size(), it == nonEmpty.end() ? 0 : it->second) << name;
  }
}

TEST_F(CommandDescriptionTest, OnlyRevListChecksPositionalArguments) {
  for (const auto& [name, d] : commandDescriptions()) {
    if (name == "rev-list") {
      // The check is identified by function pointer, so only the rev-list entry may carry
      // validateRevListPositionalArgs.
      EXPECT_EQ(d.validatePositionalArgs, &validateRevListPositionalArgs);
    } else {
      EXPECT_EQ(d.validatePositionalArgs, nullptr) << name;
    }
  }
  const commandDescription& revList = describe("rev-list");
  // A true Error means failure: "--not" and "^x" pass the check, while an argument starting with a
  // dash such as "--max-count=1" is rejected.
  EXPECT_FALSE(revList.validatePositionalArgs({"main", "--not", "^x"}));
  EXPECT_TRUE(revList.validatePositionalArgs({"--max-count=1"}));
}

TEST_F(CommandDescriptionTest, ArgsPassThroughThePositionalCheck) {
  using Args = std::vector<std::string>;
  struct Case {
    const char* subcommand;
    Args positional;
    const char* wantError;  // nullptr: the arguments come back unchanged
  } cases[] = {
      {"rev-list", {"main", "--not", "^x", "--all"}, nullptr},
      {"rev-list", {}, nullptr},
      {"rev-list",
       {"main", "--max-count=1"},
       "validating positional argument: revision can't start with '-'"},
      {"rev-parse", {"--max-count=1", "a b"}, nullptr},
      {"log", {"--max-count=1", "main"}, nullptr},
  };
  for (const Case& c : cases) {
    // Pre-filling out shows that a failure clears it and a success replaces it, rather than
    // appending to what was there.
    Args out = {"left over"};
    errors::Error err = describe(c.subcommand).args(c.positional, &out);
    // In the third case "main" comes first, yet the whole call fails on "--max-count=1". The
    // rev-parse and log entries have no check, so dash arguments and spaces come back unchanged.
    if (c.wantError) {
      EXPECT_EQ(err.Text(), c.wantError) << c.subcommand;
      EXPECT_THAT(out, IsEmpty()) << c.subcommand;
    } else {
      EXPECT_FALSE(err) << c.subcommand << ": " << err.Text();
      EXPECT_EQ(out, c.positional) << c.subcommand;
    }
  }
}

TEST_F(CommandDescriptionTest, ForcedOptionsInOrder) {
  // The thread value depends on the machine, so the expectation is derived from the count that
  // Init took rather than written out.
  const std::string t = threadsConfigValue(processorCount());
  const Entries pack = {
      {"pack.windowMemory", "100m"}, {"pack.writeReverseIndex", "true"}, {"pack.threads", t}};
  auto fsck = [](const std::string& prefix) {
    return Entries{{"transfer.fsckObjects", "true"},
                   {prefix + ".badTimezone", "ignore"},
                   {prefix + ".missingSpaceBeforeDate", "ignore"},
                   {prefix + ".zeroPaddedFilemode", "ignore"}};
  };
  auto cat = [](std::initializer_list<Entries> lists) {
    Entries out;
    for (const Entries& l : lists) out.insert(out.end(), l.begin(), l.end());
    return out;
  };
  const Entries followRedirects = {{"http.followRedirects", "false"}};

  // Each list is compared in full and in order. The order differs between entries: fetch puts its
  // fsck options before the pack options, while clone puts pack before fsck. The empty
  // init.templateDir value is deliberate data.
  const std::map<std::string, Entries> want = {
      {"bundle", pack},
      {"gc", pack},
      {"pack-objects", pack},
      {"fsck", fsck("fsck")},
      {"grep", {{"grep.threads", t}}},
      {"init", {{"init.defaultBranch", "main"}, {"init.templateDir", ""}}},
      {"ls-remote", followRedirects},
      {"push", followRedirects},
      {"remote", followRedirects},
      {"repack",
       cat({{{"repack.writeBitmaps", "true"}, {"repack.updateServerInfo", "false"}}, pack})},
      {"clone", cat({{{"init.templateDir", ""}, {"http.followRedirects", "false"}},
                     pack,
                     fsck("fetch.fsck")})},
      {"fetch", cat({{{"core.alternateRefsCommand", "exit 0 #"},
                      {"fetch.writeCommitGraph", "false"},
                      {"http.followRedirects", "false"},
                      {"fetch.recurseSubmodules", "no"}},
                     fsck("fetch.fsck"),
                     pack})},
  };
  for (const auto& [name, entriesWanted] : want) {
    EXPECT_EQ(entries(describe(name).opts), entriesWanted) << name;
  }
}

// The hidden prefixes come in the prefix table's order, which is not defined; only what surrounds
// them is ordered.
TEST_F(CommandDescriptionTest, ReceivePackHidesEveryInternalPrefix) {
  // The layout is two fixed options, then the six hidden prefixes (matched unordered), then the
  // four fsck and three pack options in order. That gives 2 + 6 + 7 = 15.
  Entries got = entries(describe("receive-pack").opts);
  ASSERT_EQ(got.size(), 15u);
  EXPECT_THAT(Entries(got.begin(), got.begin() + 2),
              ElementsAre(Entry{"core.alternateRefsCommand", "exit 0 #"},
                          Entry{"receive.advertisePushOptions", "true"}));
  EXPECT_THAT(Entries(got.begin() + 2, got.begin() + 8),
              UnorderedElementsAre(Entry{"receive.hideRefs", "refs/environments/"},
                                   Entry{"receive.hideRefs", "refs/keep-around/"},
                                   Entry{"receive.hideRefs", "refs/merge-requests/"},
                                   Entry{"receive.hideRefs", "refs/pipelines/"},
                                   Entry{"receive.hideRefs", "refs/remotes/"},
                                   Entry{"receive.hideRefs", "refs/tmp/"}));
  const std::string t = threadsConfigValue(processorCount());
  EXPECT_THAT(Entries(got.begin() + 8, got.end()),
              ElementsAre(Entry{"transfer.fsckObjects", "true"},
                          Entry{"receive.fsck.badTimezone", "ignore"},
                          Entry{"receive.fsck.missingSpaceBeforeDate", "ignore"},
                          Entry{"receive.fsck.zeroPaddedFilemode", "ignore"},
                          Entry{"pack.windowMemory", "100m"},
                          Entry{"pack.writeReverseIndex", "true"}, Entry{"pack.threads", t}));
}

// Only the three prefixes of the hidden kind appear here, out of the six that receive-pack hides.
TEST_F(CommandDescriptionTest, UploadPackHidesOnlyHiddenPrefixes) {
  Entries got = entries(describe("upload-pack").opts);
  ASSERT_EQ(got.size(), 8u);
  EXPECT_THAT(Entries(got.begin(), got.begin() + 2),
              ElementsAre(Entry{"uploadpack.allowFilter", "true"},
                          Entry{"uploadpack.allowAnySHA1InWant", "true"}));
  EXPECT_THAT(Entries(got.begin() + 2, got.begin() + 5),
              UnorderedElementsAre(Entry{"uploadpack.hideRefs", "refs/keep-around/"},
                                   Entry{"uploadpack.hideRefs", "refs/remotes/"},
                                   Entry{"uploadpack.hideRefs", "refs/tmp/"}));
  // The tail is compared with a fresh packConfiguration() by key and value, since the option
  // objects themselves differ between calls.
  EXPECT_EQ(Entries(got.begin() + 5, got.end()), entries(packConfiguration()));
}

// What reaches the command line: every forced option is a valid key.
TEST_F(CommandDescriptionTest, EveryForcedOptionGivesArguments) {
  // GlobalArgs returns an Error, false on success, and appends two arguments: "-c" and
  // "key=value". An empty value still keeps the "=", as in "init.templateDir=".
  std::vector<std::string> args;
  ASSERT_FALSE(describe("clone").opts[0]->GlobalArgs(&args));
  EXPECT_THAT(args, ElementsAre("-c", "init.templateDir="));
  for (const auto& [name, d] : commandDescriptions()) {
    for (const GlobalOptionPtr& o : d.opts) {
      std::vector<std::string> a;
      EXPECT_FALSE(o->GlobalArgs(&a)) << name;
      EXPECT_EQ(a.size(), 2u) << name;
    }
  }
}

// Every entry owns its lists: no option object is shared between two entries or two calls.
TEST_F(CommandDescriptionTest, ListsAreNotShared) {
  // Identity by raw pointer: if two entries shared one option object, the set would hold fewer
  // pointers than the total count.
  std::set<const GlobalOption*> seen;
  size_t total = 0;
  for (const auto& [name, d] : commandDescriptions()) {
    for (const GlobalOptionPtr& o : d.opts) seen.insert(o.get());
    total += d.opts.size();
  }
  EXPECT_EQ(seen.size(), total);
  // Two calls of the builder must yield distinct objects, even for the same first option.
  EXPECT_NE(packConfiguration()[0], packConfiguration()[0]);
}

TEST_F(CommandDescriptionTest, Builders) {
  EXPECT_EQ(entries(fetchFsckConfiguration()),
            (Entries{{"transfer.fsckObjects", "true"},
                     {"fetch.fsck.badTimezone", "ignore"},
                     {"fetch.fsck.missingSpaceBeforeDate", "ignore"},
                     {"fetch.fsck.zeroPaddedFilemode", "ignore"}}));
  // Index 1 is the first prefixed key, because index 0 is always transfer.fsckObjects; likewise
  // index 2 in the template call is missingSpaceBeforeDate.
  EXPECT_EQ(entries(fsckConfiguration())[1], (Entry{"fsck.badTimezone", "ignore"}));
  EXPECT_EQ(entries(receiveFsckConfiguration())[3],
            (Entry{"receive.fsck.zeroPaddedFilemode", "ignore"}));
  EXPECT_EQ(entries(templateFsckConfiguration("x"))[2],
            (Entry{"x.missingSpaceBeforeDate", "ignore"}));
  // These sizes match the slices checked above: 6 prefixes for receive-pack and 3 for upload-pack.
  EXPECT_EQ(hiddenReceivePackRefPrefixes().size(), 6u);
  EXPECT_EQ(hiddenUploadPackRefPrefixes().size(), 3u);
}

TEST(ThreadsConfigValueTest, ByProcessorCount) {
  // The value is the integer part of log2, at least 1. So -1 and 0 give "1", and 1023 gives "9"
  // because 512 ≤ 1023 < 1024, while 1024 gives "10".
  const std::pair<int, const char*> cases[] = {
      {-1, "1"}, {0, "1"},  {1, "1"},  {2, "1"},  {3, "1"},  {4, "2"},  {7, "2"},    {8, "3"},
      {12, "3"}, {15, "3"}, {16, "4"}, {31, "4"}, {32, "5"}, {64, "6"}, {1023, "9"}, {1024, "10"},
  };
  for (const auto& [n, want] : cases) EXPECT_EQ(threadsConfigValue(n), want) << n;
}

// processorCount is the count Init took in SetUpTestSuite, and readProcessorCount reads the set
// now. Both equal CPU_COUNT only while the process's affinity set is unchanged since start-up.
TEST_F(CommandDescriptionTest, ProcessorCountIsTheAffinitySet) {
  cpu_set_t set;
  ASSERT_EQ(sched_getaffinity(0, sizeof(set), &set), 0);
  EXPECT_EQ(processorCount(), CPU_COUNT(&set));
  EXPECT_EQ(readProcessorCount(), CPU_COUNT(&set));
}

// An unknown kind stops the whole walk even after a valid entry, with "panic: ..." on stderr and
// exit code 2. Both walks stop, and kind 0 counts as unknown as well. The last pattern is
// unanchored.
TEST(InternalRefPrefixesDeathTest, UnknownKindStops) {
  const InternalRefPrefixTable table = {{"refs/tmp/", InternalReferenceTypeHidden},
                                        {"refs/x/", static_cast<InternalReferenceType>(3)}};
  EXPECT_EXIT(hiddenReceivePackRefPrefixesFrom(table), ::testing::ExitedWithCode(2),
              "^panic: unhandled internal reference type: 3\n$");
  EXPECT_EXIT(hiddenUploadPackRefPrefixesFrom(table), ::testing::ExitedWithCode(2),
              "^panic: unhandled internal reference type: 3\n$");
  const InternalRefPrefixTable zero = {{"refs/x/", static_cast<InternalReferenceType>(0)}};
  EXPECT_EXIT(hiddenUploadPackRefPrefixesFrom(zero), ::testing::ExitedWithCode(2),
              "unhandled internal reference type: 0");
}

}  // namespace
}  // namespace korrin::git
