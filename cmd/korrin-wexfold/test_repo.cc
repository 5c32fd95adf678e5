/*
 * Runs child processes for tests and builds throwaway git repositories with the git command. Child
 * spawns a program with its standard input, output and error on files in its own TempDir, and Wait
 * reaps it and reads those files back. RunProcess and Git build on Child, and TestRepo runs every
 * git call in its directory with the fixed environment from GitEnv. ListObjectFiles and Added
 * compare the object directory's contents before and after an operation, and both rely on every
 * list being sorted.
 */
#include "cmd/korrin-wexfold/test_repo.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/testutil/files.h"

extern char** environ;

namespace korrin::wexfold_cmd {
namespace {

// A child whose standard output was closed leaves no output file: that reads as nothing written.
std::string readOutput(const std::string& path) {
  // With close_stdout or broken_stdout no "out" file is ever opened, so the result's output is
  // empty.
  return std::filesystem::exists(path) ? platform::testutil::ReadFile(path) : std::string();
}

void writeFile(const std::string& path, const std::string& content) {
  // Creates missing parent directories so that nested paths such as "dir/sub/file" can be written.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  platform::testutil::WriteFile(path, content);
}

}  // namespace

TempDir::TempDir() {
  path_ = platform::testutil::MakeTempDir("wexfold");
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form lets an incomplete removal pass silently instead of throwing from a
  // destructor.
  std::filesystem::remove_all(path_, ec);
}

Child::Child(const std::vector<std::string>& argv, const RunOptions& options) {
  const std::string in = io_.path() + "/in", out = io_.path() + "/out", err = io_.path() + "/err";
  writeFile(in, options.input);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input is always the "in" file, which holds options.input and is empty when no input
  // is given.
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  int broken[2] = {-1, -1};
  if (options.close_stdout) {
    posix_spawn_file_actions_addclose(&actions, 1);
  } else if (options.broken_stdout) {
    // The write end is made close-on-exec. It reaches the child only through the dup2 onto
    // descriptor 1, which does not carry that flag.
    if (pipe2(broken, O_CLOEXEC) != 0) std::abort();
    // With the read end closed, a write from the child to standard output fails with EPIPE or
    // raises SIGPIPE.
    close(broken[0]);  // nobody will ever read
    posix_spawn_file_actions_adddup2(&actions, broken[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Runs in the child, so the test process's own working directory never changes.
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());

  std::vector<char*> args, env;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // The child gets only options.env: an empty list starts it with an empty environment.
  for (const auto& e : options.env) env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);

  int rc = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the write end must be closed, or the pipe would still have a writer
  // outside the child.
  if (broken[1] >= 0) close(broken[1]);
  if (rc != 0) {
    // A failed spawn leaves no process to wait for, so Wait returns the error text instead, with
    // status -1.
    pid_ = -1;
    spawn_error_ = "spawn " + argv[0] + ": " + strerror(rc);
  }
}

Child::~Child() {
  if (pid_ > 0) {
    // Kills and reaps the child before io_ is destroyed, so its files are not removed while it
    // runs and no zombie is left.
    Kill(SIGKILL);
    Wait();
  }
}

void Child::Kill(int signal) {
  if (pid_ > 0) kill(pid_, signal);
}

RunResult Child::Wait() {
  RunResult result;
  if (pid_ <= 0) {
    result.err = spawn_error_;
    return result;
  }
  int status = 0;
  // Retries only when interrupted by a signal.
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  // A child ended by a signal reports 128 plus the signal number: SIGKILL, which is 9, gives 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = readOutput(io_.path() + "/out");
  result.err = readOutput(io_.path() + "/err");
  return result;
}

RunResult RunProcess(const std::vector<std::string>& argv, const RunOptions& options) {
  return Child(argv, options).Wait();
}

std::vector<std::string> GitEnv(const std::vector<std::string>& extra) {
  const char* path = getenv("PATH");
  const char* home = getenv("HOME");
  std::vector<std::string> env = {
      std::string("PATH=") + (path != nullptr ? path : "/usr/bin:/bin"),
      std::string("HOME=") + (home != nullptr ? home : "/"),
      "LC_ALL=C",
      "GIT_CONFIG_NOSYSTEM=1",
      "GIT_CONFIG_GLOBAL=/dev/null",
      "GIT_AUTHOR_NAME=Ada Author",
      "GIT_AUTHOR_EMAIL=ada@example.com",
      "GIT_COMMITTER_NAME=Cid Committer",
      "GIT_COMMITTER_EMAIL=cid@example.com",
      "GIT_AUTHOR_DATE=1600000000 +0000",
      "GIT_COMMITTER_DATE=1600000000 +0000",
  };
  for (const auto& e : extra) {
    // The key keeps its "=": "GIT_AUTHOR_DATE=1 +0000" gives "GIT_AUTHOR_DATE=", which drops the
    // default date before the new value is appended. Matching with the "=" keeps "HOME=" from
    // removing a variable whose name only starts with HOME.
    const std::string key = e.substr(0, e.find('=') + 1);
    std::erase_if(env, [&](const std::string& have) { return have.starts_with(key); });
    env.push_back(e);
  }
  return env;
}

std::string Git(const std::string& dir, const std::vector<std::string>& args,
                const std::vector<std::string>& extra_env, const std::string& input) {
  std::vector<std::string> argv = {"git"};
  argv.insert(argv.end(), args.begin(), args.end());
  RunOptions options;
  options.cwd = dir;
  options.input = input;
  options.env = GitEnv(extra_env);
  RunResult r = RunProcess(argv, options);
  // ADD_FAILURE does not stop the test, so the output is still returned and later checks still
  // run.
  if (r.status != 0) {
    ADD_FAILURE() << "git " << ::testing::PrintToString(args) << " in " << dir << " failed with "
                  << r.status << ": " << r.err;
  }
  // Removes only one final line feed: "abc\n\n" gives "abc\n".
  if (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
  return r.out;
}

ObjectFiles ListObjectFiles(const std::string& objects_dir) {
  namespace fs = std::filesystem;
  ObjectFiles files;
  std::error_code ec;
  // A missing or unreadable directory leaves the error in ec and lists nothing, where the throwing
  // overload would throw.
  for (const auto& dir : fs::directory_iterator(objects_dir, ec)) {
    const std::string name = dir.path().filename();
    // Loose objects sit in two-character fan-out directories, and the ID is the directory name
    // followed by the file name. "pack" and "info" are longer and are skipped.
    if (name.size() != 2 || !dir.is_directory()) continue;
    for (const auto& object : fs::directory_iterator(dir.path(), ec)) {
      files.loose.push_back(name + object.path().filename().string());
    }
  }
  std::set<std::string> packs, indexes;
  for (const auto& entry : fs::directory_iterator(objects_dir + "/pack", ec)) {
    const std::string name = entry.path().filename();
    // stem drops the extension, so "pack-X.pack" and "pack-X.idx" both give "pack-X" and can be
    // paired.
    const std::string stem = entry.path().stem();
    if (entry.is_regular_file() && name.starts_with("pack-") && name.ends_with(".pack")) {
      packs.insert(stem);
    } else if (entry.is_regular_file() && name.starts_with("pack-") && name.ends_with(".idx")) {
      indexes.insert(stem);
    } else {
      // Any other file in pack/, such as a ".rev" or ".keep" file or a temporary file, lands here
      // under its full name.
      files.other.push_back(name);
    }
  }
  for (const auto& pack : packs) {
    if (indexes.count(pack)) {
      files.packs.push_back(pack);
    } else {
      files.unpaired.push_back(pack + ".pack");
    }
  }
  for (const auto& index : indexes) {
    if (!packs.count(index)) files.unpaired.push_back(index + ".idx");
  }
  for (auto* list : {&files.loose, &files.packs, &files.unpaired, &files.other}) {
    // The sets already yield sorted stems, but unpaired mixes .pack and .idx names and the loose
    // IDs come in directory order. Added's set_difference needs every list sorted.
    std::sort(list->begin(), list->end());
  }
  return files;
}

void PrintTo(const ObjectFiles& files, std::ostream* out) {
  *out << "{loose " << ::testing::PrintToString(files.loose) << ", packs "
       << ::testing::PrintToString(files.packs) << ", unpaired "
       << ::testing::PrintToString(files.unpaired) << ", other "
       << ::testing::PrintToString(files.other) << "}";
}

ObjectFiles Added(const ObjectFiles& before, const ObjectFiles& after) {
  auto added = [](const std::vector<std::string>& was, const std::vector<std::string>& is) {
    std::vector<std::string> out;
    // Reports only entries that appeared. Entries present before and gone after are not reported.
    std::set_difference(is.begin(), is.end(), was.begin(), was.end(), std::back_inserter(out));
    return out;
  };
  return ObjectFiles{added(before.loose, after.loose), added(before.packs, after.packs),
                     added(before.unpaired, after.unpaired), added(before.other, after.other)};
}

// dir_ is built before this body runs, so the repository is created inside the new temporary
// directory.
TestRepo::TestRepo() { Git({"init", "-q", "-b", "main"}); }

std::string TestRepo::Git(const std::vector<std::string>& args,
                          const std::vector<std::string>& env) {
  return wexfold_cmd::Git(path(), args, env);
}

std::string TestRepo::Commit(const std::map<std::string, std::string>& files,
                             const std::string& message) {
  for (const auto& [name, content] : files) writeFile(path() + "/" + name, content);
  // Each call advances tick_ by one minute: the first commit is dated 1600000060 +0100 and the
  // second 1600000120 +0100. The author date increments tick_ before the committer date reads it,
  // so both dates are the same.
  const std::string date =
      "GIT_AUTHOR_DATE=" + std::to_string(1600000000 + 60 * ++tick_) + " +0100";
  const std::string cdate =
      "GIT_COMMITTER_DATE=" + std::to_string(1600000000 + 60 * tick_) + " +0100";
  // Stages deletions too, so files removed from the work tree without Remove are also committed.
  Git({"add", "-A"});
  Git({"commit", "-q", "--allow-empty", "-m", message}, {date, cdate});
  return RevParse("HEAD");
}

void TestRepo::Remove(const std::vector<std::string>& paths) {
  std::vector<std::string> args = {"rm", "-q"};
  args.insert(args.end(), paths.begin(), paths.end());
  Git(args);
}

std::vector<std::string> TestRepo::Objects() {
  // One object ID per line, covering loose and packed objects alike.
  std::string out = Git({"cat-file", "--batch-all-objects", "--batch-check=%(objectname)"});
  std::vector<std::string> ids;
  std::stringstream ss(out);
  for (std::string line; std::getline(ss, line);) ids.push_back(line);
  return ids;
}

std::string TestRepo::Fsck() {
  RunOptions options;
  options.cwd = path();
  options.env = GitEnv();
  // Calls RunProcess instead of Git, so a failing fsck comes back as text to compare and is not
  // reported as a failed git call.
  RunResult r = RunProcess({"git", "fsck", "--strict", "--no-dangling"}, options);
  return r.status == 0 ? "" : r.out + r.err;
}

}  // namespace korrin::wexfold_cmd
