// The executable end to end: command line, exit statuses, standard error, results, and rebases of
// real repositories, run as child processes.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <regex>
#include <thread>

#include "cmd/korrin-wexfold/e2e_support.h"
#include "cmd/korrin-wexfold/test_repo.h"
#include "internal/wexfold/codec.h"
#include "platform/fmt/fmt.h"

namespace korrin::wexfold_cmd {
namespace {

using platform::fmt::Sprintf;

// A failure result as the entry writes it: one wrapError with the text and no cause.
void expectFailure(const std::string& out, const std::string& text) {
  Decoded d = Decode(out);
  // The decoding failure must be empty before any result field is worth checking, so this is an
  // ASSERT and stops the helper's remaining checks when the bytes did not decode.
  ASSERT_EQ(d.error, "");
  EXPECT_EQ(d.result.CommitID, "");
  // The cast yields null for any other error type, so the ASSERT stops before wrap is
  // dereferenced. A nested cause, such as the ConflictingFilesError of a conflict, makes the check
  // on wrap->Err fail.
  auto wrap = std::dynamic_pointer_cast<const wexfold::wrapError>(d.result.Err.shared());
  ASSERT_TRUE(wrap) << "result error is not a wrapError";
  EXPECT_EQ(wrap->Message, text);
  EXPECT_FALSE(wrap->Err);
}

// text as a regular expression that matches it literally.
std::string literal(const std::string& text) {
  // The class holds every regex metacharacter, and "$&" puts the whole match back after a
  // backslash. For example, "a.b(c)" becomes "a\.b\(c\)", so log text with dots, brackets or
  // quotes can be spliced into a pattern.
  return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), "\\$&");
}

// This is the top-level usage byte for byte, with flags printed by name. Adding, renaming or
// redescribing a flag in main changes what every status-2 case below expects.
const char kGlobalUsage[] =
    "Usage of korrin-wexfold:\n"
    "  -correlation-id string\n"
    "    \tcorrelation ID used for request tracing\n"
    "  -disabled-feature-flags value\n"
    "    \tcomma separated list of explicitly disabled feature flags\n"
    "  -enabled-feature-flags value\n"
    "    \tcomma separated list of explicitly enabled feature flags\n"
    "  -log-format string\n"
    "    \tlogging format\n"
    "  -log-level string\n"
    "    \tlogging level\n";

// wexfold::Init runs once for the whole suite, before any test in this fixture or in
// RebaseEndToEndTest, which derives from it.
class EntryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { wexfold::Init(); }
};

// Top-level flag errors and top-level -h exit 2 with the usage and nothing on stdout. The rebase
// flag set's -h and --help exit 0. After flag parsing, a missing or unknown subcommand or a
// trailing argument still exits 0, with a failure result written by fatalf.
TEST_F(EntryTest, CommandLine) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::optional<std::string> result;  // the failure text; nullopt: nothing on stdout
    std::string err;                    // standard error, exactly
  };
  // The first name is accepted and the second rejected, so the error names only gpg_signing while
  // quoting the whole value.
  const std::string bad_flags = "korrin-feature-a,gpg_signing";
  // %q quoting shows the tab of "reb\tase" as \t. "--" ends flag parsing, so "extra" after it is
  // still a trailing argument. Top-level flags given after "rebase" belong to the rebase flag set,
  // which does not define -log-level.
  const Case cases[] = {
      {{}, 0, "missing subcommand", ""},
      {{"-log-level", "debug"}, 0, "missing subcommand", ""},
      {{"nope"}, 0, "unknown subcommand: \"nope\"", ""},
      {{"reb\tase"}, 0, "unknown subcommand: \"reb\\tase\"", ""},
      {{"rebase", "extra"}, 0, "rebase: trailing arguments", ""},
      {{"rebase", "--", "extra"}, 0, "rebase: trailing arguments", ""},
      {{"rebase", "-x"}, 2, std::nullopt, "flag provided but not defined: -x\nUsage of rebase:\n"},
      {{"rebase", "--log-level=x"},
       2,
       std::nullopt,
       "flag provided but not defined: -log-level\nUsage of rebase:\n"},
      {{"rebase", "-h"}, 0, std::nullopt, "Usage of rebase:\n"},
      {{"rebase", "--help"}, 0, std::nullopt, "Usage of rebase:\n"},
      {{"-h"}, 2, std::nullopt, kGlobalUsage},
      {{"--help", "rebase"}, 2, std::nullopt, kGlobalUsage},
      {{"-nope", "rebase"},
       2,
       std::nullopt,
       std::string("flag provided but not defined: -nope\n") + kGlobalUsage},
      {{"-log-level"},
       2,
       std::nullopt,
       std::string("flag needs an argument: -log-level\n") + kGlobalUsage},
      {{"---log-level=x"},
       2,
       std::nullopt,
       std::string("bad flag syntax: ---log-level=x\n") + kGlobalUsage},
      {{"-enabled-feature-flags", bad_flags, "rebase"},
       2,
       std::nullopt,
       Sprintf("invalid value %q for flag -enabled-feature-flags: not a feature flag: %q\n",
               bad_flags, "gpg_signing") +
           kGlobalUsage},
      {{"-disabled-feature-flags=,", "rebase"},
       2,
       std::nullopt,
       "invalid value \",\" for flag -disabled-feature-flags: not a feature flag: \"\"\n" +
           std::string(kGlobalUsage)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // Every case ends before a request is decoded, so the stdin text is never read and its content
    // does not matter.
    RunResult r = Wexfold(c.args, "not read");
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    // nullopt means stdout must stay empty; otherwise it must hold exactly one failure result with
    // the given text.
    if (c.result) {
      expectFailure(r.out, *c.result);
    } else {
      EXPECT_EQ(r.out, "");
    }
  }
}

// "json" is accepted elsewhere in this file, so "JSON" and " json" show that the format name must
// match exactly, with no case folding or trimming. Configure runs before the subcommand is looked
// up, so nothing reaches stdout.
TEST_F(EntryTest, InvalidLogFormat) {
  for (const char* format : {"xml", "JSON", " json"}) {
    RunResult r = Wexfold({"-log-format", format, "rebase"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // One fatal line, plain text, local time to the second, no pid.
    const std::string format_value = std::string(format) == "xml" || std::string(format) == "JSON"
                                         ? format
                                         : Sprintf("%q", format);
    // The offset may be Z or ±hh:mm because this line uses local time, unlike the UTC lines of the
    // runs below. It also carries no pid field.
    EXPECT_TRUE(std::regex_match(
        r.err, std::regex("time=\"\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(Z|[+-]\\d\\d:\\d\\d)\" "
                          "level=fatal msg=\"invalid logger format\" format=" +
                          literal(format_value) + "\n")))
        << r.err;
  }
}

TEST_F(EntryTest, MalformedSpawnConfigurationStopsBeforeTheEntry) {
  RunOptions options;
  // A negative parallelism is rejected while Startup runs, which main calls before run. The
  // process exits 2 and writes no result.
  options.env = RunEnv({"KORRIN_COMMAND_SPAWN_MAX_PARALLEL=-1"});
  RunResult r = Wexfold({"rebase"}, "", options);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with("read spawn configuration: KORRIN_COMMAND_SPAWN_MAX_PARALLEL"))
      << r.err;
  // A single newline means the configuration error is the only line: no usage and no log line.
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

TEST_F(EntryTest, EmptyStandardInput) {
  // With nothing on stdin, decoding the request fails with EOF. rebaseSubcommand::Run returns that
  // error, so main logs the failure and fatalf writes "rebase: EOF" as the result, still with
  // status 0.
  RunResult r = Wexfold({"-correlation-id", "cid-1", "rebase"});
  EXPECT_EQ(r.status, 0);
  expectFailure(r.out, "rebase: EOF");
  // In the text format the fields come in name order. Empty feature flag lists print as "[]".
  const std::string fields =
      "command.name=korrin-wexfold command.subcommand=rebase correlation_id=cid-1 "
      "disabled_feature_flags=\"[]\" enabled_feature_flags=\"[]\"";
  const std::regex lines("time=\"[^\"]+Z\" level=info msg=\"starting rebase command\" " +
                         literal(fields) + " pid=\\d+\n" +
                         "time=\"[^\"]+Z\" level=error msg=\"rebase command failed\" " +
                         literal(fields) + " error=EOF pid=\\d+\n");
  EXPECT_TRUE(std::regex_match(r.err, lines)) << r.err;
}

TEST_F(EntryTest, LogLinesCarryTheRunsFields) {
  // -enabled-feature-flags is given twice and the second value is empty, yet both names stay in
  // the list: an empty value adds nothing and clears nothing. made_up is also disabled, and it
  // shows up in both lists with no complaint.
  const std::vector<std::string> flags = {
      "-enabled-feature-flags",  "korrin-feature-made-up,korrin-feature-other",
      "-disabled-feature-flags", "korrin-feature-made-up",
      "-enabled-feature-flags",  ""};

  std::vector<std::string> args = {"-log-format", "json", "-correlation-id", "cid-2"};
  args.insert(args.end(), flags.begin(), flags.end());
  args.push_back("rebase");
  // Stdin is empty again, so this run ends in the same EOF failure as EmptyStandardInput.
  RunResult json = Wexfold(args);
  EXPECT_EQ(json.status, 0);
  // JSON keys are sorted, and each list is an array of the objects flagList builds. The logged
  // name drops the korrin-feature- prefix and uses underscores, so korrin-feature-made-up appears
  // as made_up.
  const std::string json_fields =
      "\"command.name\":\"korrin-wexfold\",\"command.subcommand\":\"rebase\","
      "\"correlation_id\":\"cid-2\","
      "\"disabled_feature_flags\":[{\"name\":\"made_up\",\"on_by_default\":false}],"
      "\"enabled_feature_flags\":[{\"name\":\"made_up\",\"on_by_default\":false},"
      "{\"name\":\"other\",\"on_by_default\":false}],";
  const std::regex json_lines(
      "\\{" + literal(json_fields) +
      "\"level\":\"info\",\"msg\":\"starting rebase "
      "command\",\"pid\":\\d+,\"time\":\"[^\"]+Z\"\\}\n"
      "\\{" +
      literal(json_fields) +
      "\"error\":\"EOF\",\"level\":\"error\",\"msg\":\"rebase command failed\",\"pid\":\\d+,"
      "\"time\":\"[^\"]+Z\"\\}\n");
  EXPECT_TRUE(std::regex_match(json.err, json_lines)) << json.err;

  // No -correlation-id is passed this time, so main fills one in with SafeRandomID before any line
  // is logged.
  args = {"-log-level", "warning"};
  args.insert(args.end(), flags.begin(), flags.end());
  args.push_back("rebase");
  RunResult text = Wexfold(args);
  // At warning, only the failure; the generated correlation ID is a ULID.
  EXPECT_TRUE(std::regex_match(
      text.err, std::regex("time=\"[^\"]+\" level=error msg=\"rebase command failed\" "
                           "command.name=korrin-wexfold command.subcommand=rebase "
                           "correlation_id=[0-9A-HJKMNP-TV-Z]{26} "
                           "disabled_feature_flags=\"\\[\\{made_up false\\}\\]\" "
                           "enabled_feature_flags=\"\\[\\{made_up false\\} \\{other false\\}\\]\" "
                           "error=EOF pid=\\d+\n")))
      << text.err;
}

// Two ways of losing stdout: the descriptor is closed (bad file descriptor) or the reader has gone
// (broken pipe). Because main ignores SIGPIPE, the broken pipe is an error value and not a kill,
// so the status is still 0.
TEST_F(EntryTest, UnwritableStandardOutput) {
  TestRepo repo;
  // A real repository and a valid request let the run get as far as writing its result, which is
  // the first write to stdout.
  const std::string up = repo.Commit({{"a", "1\n"}}, "base");
  // A log line with the message and the fields, in the order written.
  const auto line = [](const std::string& message, const std::string& fields) {
    return "time=\"[^\"]+Z\" " + literal(message + " " + fields) + " pid=\\d+\n";
  };
  const std::string run =
      "correlation_id=cid-3 disabled_feature_flags=\"[]\" enabled_feature_flags=\"[]\"";
  // The entry's own failure line is logged on the base logger, which has no command.subcommand
  // field. That is why its fields differ from the subcommand's.
  const std::string base = "command.name=korrin-wexfold " + run;
  const std::string fields = "command.name=korrin-wexfold command.subcommand=rebase " + run;
  for (bool closed : {true, false}) {
    RunOptions options;
    options.close_stdout = closed;
    options.broken_stdout = !closed;
    RunResult r =
        Wexfold({"-correlation-id", "cid-3", "rebase"},
                Request({"-repository", repo.path(), "-branch", "main", "-upstream", up}), options);
    EXPECT_EQ(r.status, 0);
    const std::string error = Sprintf(" error=%q", closed ? "write /dev/stdout: bad file descriptor"
                                                          : "write /dev/stdout: broken pipe");
    // The entry's own failure result cannot be written either: one more error line, on the
    // entry's logger.
    const std::regex lines(
        line("level=info msg=\"starting rebase command\"", fields) +
        line("level=error msg=\"rebase command failed\"", fields + error) +
        line("level=error msg=\"failed to encode the failure result\"", base + error));
    EXPECT_TRUE(std::regex_match(r.err, lines)) << r.err;
  }
}

// Rebases through the executable: main: base -> up; feature: base -> one -> two (conflicting
// with up in "a" when asked).
class RebaseEndToEndTest : public EntryTest {
 protected:
  void SetUp() override {
    // The conflicting branch writes "a" and adds "c" with content that differs from what up_
    // writes, so replaying it onto up_ conflicts in both files. up_ is committed on main after
    // main is checked out again.
    base_ = repo_.Commit({{"a", "1\n"}, {"b", "1\n"}}, "base");
    repo_.Git({"checkout", "-q", "-b", "feature"});
    one_ = repo_.Commit({{"f", "one\n"}}, "feature one");
    two_ = repo_.Commit({{"b", "1\n2\n"}}, "feature two");
    repo_.Git({"checkout", "-q", "-b", "conflicting", base_});
    bad_ = repo_.Commit({{"a", "mine\n"}, {"c", "mine\n"}}, "conflicting");
    repo_.Git({"checkout", "-q", "main"});
    up_ = repo_.Commit({{"a", "upstream\n"}, {"c", "upstream\n"}}, "upstream");
  }
  // Every test here, failing cases included, must leave a repository that git fsck reports nothing
  // about.
  void TearDown() override { EXPECT_EQ(repo_.Fsck(), ""); }

  // A failed rebase still ends in exactly two log lines, "starting" and "finished".
  // rebaseSubcommand::Run puts the rebase error into the result and returns only encoding errors,
  // so the failure never reaches main's error path.
  Decoded rebase(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"-repository", repo_.path()};
    all.insert(all.end(), args.begin(), args.end());
    RunResult r = Wexfold({"rebase"}, Request(all));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
    EXPECT_NE(r.err.find("msg=\"rebase command finished\""), std::string::npos) << r.err;
    return Decode(r.out);
  }

  TestRepo repo_;
  std::string base_, one_, two_, bad_, up_;
};

// "short-cut": main is at up_, which already holds base_, so the merge base is the upstream and
// the tip is the commit itself. "fast-forward": commit and upstream are both two_. A signing key
// that does not exist does not fail a run that creates no commit. "upstream name": an upstream is
// parsed as a hex ID, never as a revision name.
TEST_F(RebaseEndToEndTest, Paths) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string tip;   // "new": a new commit
    std::string text;  // the result's error text
  };
  const Case cases[] = {
      {"replay", {"-branch", "feature", "-upstream", up_}, "new", ""},
      {"by commit ID", {"-commit", two_, "-upstream-commit", up_}, "new", ""},
      {"short-cut", {"-branch", "main", "-upstream", base_}, up_, ""},
      {"fast-forward",
       {"-branch", "feature", "-upstream", two_, "-signing-key", "/nonexistent"},
       two_,
       ""},
      {"request check", {"-upstream", up_}, "", "missing branch name"},
      {"upstream name",
       {"-branch", "feature", "-upstream", "main"},
       "",
       "parse upstream revision \"main\": invalid hexadecimal character U+006D 'm'"},
      {"missing branch",
       {"-branch", "gone", "-upstream", up_},
       "",
       "look up branch \"gone\": revspec 'refs/heads/gone' not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Decoded d = rebase(c.args);
    ASSERT_EQ(d.error, "");
    if (c.text.empty()) {
      EXPECT_FALSE(d.result.Err) << d.result.Err.Text();
    } else {
      ASSERT_TRUE(d.result.Err);
      EXPECT_TRUE(d.result.Err.Text().starts_with(c.text)) << d.result.Err.Text();
    }
    if (c.tip == "new") {
      // The new tip's second ancestor is up_: one_ and two_ were replayed on top of it. The
      // committer line, time and zone included, must match byte for byte.
      EXPECT_EQ(repo_.RevParse(d.result.CommitID + "~2"), up_);
      EXPECT_NE(repo_.CatFile(d.result.CommitID)
                    .find("\ncommitter Rea Rebaser <rea@example.com> 1700000000 +0530\n"),
                std::string::npos);
    } else {
      EXPECT_EQ(d.result.CommitID, c.tip);
    }
  }
}

// The conflict reaches the caller as two layers: replay's wrapError naming the picked commit, and
// under it a ConflictingFilesError that lists "a" and "c" in that order. Both layers survive
// encoding.
TEST_F(RebaseEndToEndTest, ConflictCrossesTheBoundaryWithItsPaths) {
  Decoded d = rebase({"-branch", "conflicting", "-upstream", up_});
  ASSERT_EQ(d.error, "");
  EXPECT_EQ(d.result.CommitID, "");
  auto wrap = std::dynamic_pointer_cast<const wexfold::wrapError>(d.result.Err.shared());
  ASSERT_TRUE(wrap);
  EXPECT_EQ(wrap->Message, Sprintf("commit %q: there are conflicting files", bad_));
  auto files = std::dynamic_pointer_cast<const wexfold::ConflictingFilesError>(wrap->Err.shared());
  ASSERT_TRUE(files);
  EXPECT_EQ(files->ConflictingFiles, (std::vector<std::string>{"a", "c"}));

  // The developer tool prints the same.
  std::vector<std::string> all = {"-repository", repo_.path(), "-branch",
                                  "conflicting", "-upstream",  up_};
  RunResult r = Wexfold({"rebase"}, Request(all));
  RunOptions options;
  options.input = r.out;
  options.env = RunEnv();
  // The same result bytes go through the request tool's decode subcommand. Its printout shows each
  // layer with its type name, then one indented line per file.
  RunResult printed = RunProcess({RequestTool(), "decode"}, options);
  EXPECT_EQ(printed.out,
            Sprintf("error: commit %q: there are conflicting files\n"
                    "  korrin/internal/wexfold.wrapError: commit %q: there are conflicting files\n"
                    "  korrin/internal/wexfold.ConflictingFilesError: there are conflicting files\n"
                    "    a\n    c\n",
                    bad_, bad_));
}

// Each topic adds "shared" with identical content, so all 16 processes create the same blob object
// while they run at the same time.
TEST_F(RebaseEndToEndTest, ConcurrentRebasesOfOneRepository) {
  constexpr int kProcesses = 16;
  for (int i = 0; i < kProcesses; ++i) {
    repo_.Git({"checkout", "-q", "-b", "topic" + std::to_string(i), base_});
    repo_.Commit({{"t" + std::to_string(i), "1\n"}, {"shared", "same\n"}}, "topic");
    repo_.Commit({{"t" + std::to_string(i), "2\n"}}, "topic again");
  }
  std::vector<std::string> requests;
  for (int i = 0; i < kProcesses; ++i) {
    requests.push_back(Request(
        {"-repository", repo_.path(), "-branch", "topic" + std::to_string(i), "-upstream", up_}));
  }
  // The object files before the runs are compared with those after: there must be exactly one new
  // pack per run and no new loose, unpaired or other files.
  const ObjectFiles before = repo_.Files();
  std::vector<std::unique_ptr<Child>> children;
  for (int i = 0; i < kProcesses; ++i) {
    RunOptions options;
    options.input = requests[i];
    options.env = RunEnv();
    // All children are started before any is waited for, so their rebases overlap.
    children.push_back(
        std::make_unique<Child>(std::vector<std::string>{Executable(), "rebase"}, options));
  }
  for (int i = 0; i < kProcesses; ++i) {
    RunResult r = children[i]->Wait();
    EXPECT_EQ(r.status, 0);
    Decoded d = Decode(r.out);
    ASSERT_EQ(d.error, "");
    EXPECT_FALSE(d.result.Err) << d.result.Err.Text();
    EXPECT_EQ(repo_.RevParse(d.result.CommitID + "~2"), up_);
    // The file only this topic touched reads "2" at the new tip, so each process's own second
    // commit was the one that landed.
    EXPECT_EQ(repo_.Git({"show", d.result.CommitID + ":t" + std::to_string(i)}), "2");
  }
  // Every run landed its own pack, and nothing else.
  const ObjectFiles added = Added(before, repo_.Files());
  EXPECT_EQ(added.packs.size(), static_cast<size_t>(kProcesses));
  EXPECT_EQ(added, (ObjectFiles{{}, added.packs, {}, {}}));
}

TEST_F(RebaseEndToEndTest, NewObjectsGoWhereTheEnvironmentSays) {
  // As in a quarantine: new objects go to a directory of their own, the repository's are read
  // through it as alternates.
  const std::string quarantine = repo_.ObjectsDir() + "/tmp_objdir-incoming-test";
  std::filesystem::create_directory(quarantine);
  const std::vector<std::string> env = {"GIT_OBJECT_DIRECTORY=" + quarantine,
                                        "GIT_ALTERNATE_OBJECT_DIRECTORIES=" + repo_.ObjectsDir()};
  const ObjectFiles before = repo_.Files();
  RunOptions options;
  options.env = RunEnv(env);
  RunResult r = Wexfold(
      {"rebase"}, Request({"-repository", repo_.path(), "-branch", "feature", "-upstream", up_}),
      options);
  Decoded d = Decode(r.out);
  ASSERT_EQ(d.error, "");
  ASSERT_FALSE(d.result.Err) << d.result.Err.Text();

  // New objects go only into the quarantine, as one pack. The repository's own files stay as they
  // were, and plain git without the environment cannot find the new commit.
  const ObjectFiles stored = ListObjectFiles(quarantine);
  EXPECT_EQ(stored, (ObjectFiles{{}, stored.packs, {}, {}}));
  EXPECT_EQ(stored.packs.size(), 1u);
  EXPECT_EQ(repo_.Files(), before);
  EXPECT_EQ(repo_.Git({"rev-parse", d.result.CommitID + "~2"}, env), up_);
  RunOptions plain;
  plain.cwd = repo_.path();
  plain.env = GitEnv();
  EXPECT_NE(RunProcess({"git", "cat-file", "-e", d.result.CommitID}, plain).status, 0);
  std::filesystem::remove_all(quarantine);
}

// A repository with a branch of n commits, made with git fast-import.
void generate(TestRepo& repo, int n, std::string* upstream) {
  std::string stream =
      "commit refs/heads/main\nmark :1\ncommitter B <b@x> 1600000000 +0000\n"
      "data 5\nbase\nM 100644 inline f\ndata 5\nbase\n";
  for (int i = 1; i <= n; ++i) {
    const std::string content = "file " + std::to_string(i) + "\n";
    stream += Sprintf("commit refs/heads/feature\ncommitter B <b@x> %d +0000\ndata 7\nchange\n",
                      1600000000 + i);
    if (i == 1) stream += "from :1\n";
    stream += Sprintf("M 100644 inline f%d\ndata %d\n%s", i % 100, content.size(), content);
  }
  stream +=
      "commit refs/heads/main\ncommitter B <b@x> 1700000000 +0000\ndata 3\nup\nfrom :1\n"
      "M 100644 inline u\ndata 3\nup\n";
  Git(repo.path(), {"fast-import", "--quiet"}, {}, stream);
  *upstream = repo.RevParse("main");
}

// Whether dir holds an entry whose name starts with prefix.
bool holdsEntry(const std::string& dir, const std::string& prefix) {
  // With the error_code overload, a missing or unreadable directory yields an empty iteration and
  // so false, instead of throwing.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    if (entry.path().filename().string().starts_with(prefix)) return true;
  }
  return false;
}

TEST_F(EntryTest, KilledMidRebaseLeavesARepositoryFsckAccepts) {
  TestRepo repo;
  std::string upstream;
  generate(repo, 1000, &upstream);
  const std::string req =
      Request({"-repository", repo.path(), "-branch", "feature", "-upstream", upstream});

  // How long a whole run takes here, to kill within it.
  const auto start = std::chrono::steady_clock::now();
  // This uninterrupted run sets how long a whole run takes, which bounds when the rounds below
  // kill.
  ASSERT_EQ(Wexfold({"rebase"}, req).status, 0);
  const auto whole = std::chrono::steady_clock::now() - start;
  const std::string pack_dir = repo.ObjectsDir() + "/pack";

  std::random_device seed;
  std::mt19937 random(seed());
  for (int round = 0; round < 8; ++round) {
    // A new committer time each round, so that every run writes new commits.
    const std::string fresh =
        Request({"-repository", repo.path(), "-branch", "feature", "-upstream", upstream, "-time",
                 std::to_string(1700000100 + round)});
    RunOptions options;
    options.input = fresh;
    options.env = RunEnv();
    Child child({Executable(), "rebase"}, options);
    std::string when;
    // Even rounds kill at a random 5% to 100% of the measured run. Odd rounds wait for the pack
    // work directory to appear, giving up after three times the measured run, then kill 0 to 40 ms
    // later.
    if (round % 2 == 0) {
      // Anywhere in the run.
      const auto delay = std::chrono::duration_cast<std::chrono::microseconds>(whole) *
                         std::uniform_real_distribution<double>(0.05, 1.0)(random);
      std::this_thread::sleep_for(delay);
      when = Sprintf("after %dus", static_cast<int64_t>(delay.count()));
    } else {
      // While the pack is being written: its work directory has appeared.
      const auto give_up = std::chrono::steady_clock::now() + 3 * whole;
      // The wait polls every 100 µs. If the directory never appears before give_up, the kill
      // happens anyway.
      while (!holdsEntry(pack_dir, "tmp_wexfold_") && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
      const auto delay =
          std::chrono::microseconds(std::uniform_int_distribution<int64_t>(0, 40000)(random));
      std::this_thread::sleep_for(delay);
      when = Sprintf("%dus into storing", static_cast<int64_t>(delay.count()));
    }
    SCOPED_TRACE("killed " + when);
    child.Kill(SIGKILL);
    RunResult r = child.Wait();
    // A kill that comes after the process has exited leaves status 0. In that case the run is
    // complete and its tip's 1000th ancestor must be the upstream.
    EXPECT_TRUE(r.status == 128 + SIGKILL || r.status == 0) << r.status;
    if (r.status == 0) {
      Decoded d = Decode(r.out);
      ASSERT_EQ(d.error, "");
      EXPECT_EQ(repo.RevParse(d.result.CommitID + "~1000"), upstream);
    }
    EXPECT_EQ(repo.Fsck(), "");
    // No loose object and no index without its pack; what a kill may leave is the work directory
    // of the pack being written or, between its two renames, a pack without its index.
    const ObjectFiles files = repo.Files();
    EXPECT_EQ(files.loose, std::vector<std::string>{});
    for (const auto& name : files.unpaired) EXPECT_TRUE(name.ends_with(".pack")) << name;
    for (const auto& name : files.other) EXPECT_TRUE(name.starts_with("tmp_wexfold_")) << name;
  }
  // git's pruning removes those work directories.
  repo.Git({"prune", "--expire=now"});
  // After pruning, no work directory is left and fsck is still clean.
  EXPECT_EQ(repo.Files().other, std::vector<std::string>{});
  EXPECT_EQ(repo.Fsck(), "");
}

}  // namespace
}  // namespace korrin::wexfold_cmd
