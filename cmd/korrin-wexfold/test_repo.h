// Test support: temporary directories, child processes, and repositories built with the git
// command. Linked only into tests.
#pragma once

#include <sys/types.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace korrin::wexfold_cmd {

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

struct RunOptions {
  std::string cwd;               // empty: the current directory
  std::string input;             // standard input's bytes
  std::vector<std::string> env;  // the child's whole environment ("K=V")
  bool close_stdout = false;     // start the child with standard output closed
  bool broken_stdout = false;    // standard output a pipe that nobody reads (EPIPE)
};

struct RunResult {
  int status = -1;  // the exit status, or 128 + the signal number
  std::string out;  // standard output
  std::string err;  // standard error
};

// A child process started with its standard streams on files.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const RunOptions& options);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  pid_t pid() const { return pid_; }
  void Kill(int signal);
  // Waits for the child to end and collects what it wrote.
  RunResult Wait();

 private:
  TempDir io_;
  pid_t pid_ = -1;
  std::string spawn_error_;
};

// Starts the child and waits for it.
RunResult RunProcess(const std::vector<std::string>& argv, const RunOptions& options);

// The environment in which tests run git: no system or global configuration, a fixed identity
// and a fixed date, plus extra ("K=V").
std::vector<std::string> GitEnv(const std::vector<std::string>& extra = {});

// Runs git in dir; a failure is reported to the running test. Returns standard output with its
// final line feed removed.
std::string Git(const std::string& dir, const std::vector<std::string>& args,
                const std::vector<std::string>& extra_env = {}, const std::string& input = "");

// What an object directory holds on disk, each list sorted.
struct ObjectFiles {
  std::vector<std::string> loose;     // IDs of loose objects
  std::vector<std::string> packs;     // "pack-<hash>" with both its .pack and its .idx
  std::vector<std::string> unpaired;  // a .pack or an .idx without the other
  std::vector<std::string> other;     // any other entry of pack/ (temporary files, directories)
  bool operator==(const ObjectFiles&) const = default;
};
ObjectFiles ListObjectFiles(const std::string& objects_dir);
void PrintTo(const ObjectFiles& files, std::ostream* out);

// What is in after and not in before, by kind.
ObjectFiles Added(const ObjectFiles& before, const ObjectFiles& after);

// A repository in a temporary directory, with a work tree, on branch "main".
class TestRepo {
 public:
  TestRepo();
  const std::string& path() const { return dir_.path(); }

  // Writes files (path to content), stages every change of the work tree and commits with the
  // message. Each commit gets a date one minute after the previous one. Returns the new commit's
  // ID.
  std::string Commit(const std::map<std::string, std::string>& files, const std::string& message);
  // Removes files from the work tree and the index (they are committed by the next Commit).
  void Remove(const std::vector<std::string>& paths);
  std::string Git(const std::vector<std::string>& args, const std::vector<std::string>& env = {});
  std::string RevParse(const std::string& rev) { return Git({"rev-parse", rev}); }
  // Every object in the object database (loose and packed), sorted.
  std::vector<std::string> Objects();
  // The raw object as git cat-file prints it.
  std::string CatFile(const std::string& id) { return Git({"cat-file", "commit", id}); }
  // "" when git fsck --strict accepts the repository, otherwise its output.
  std::string Fsck();
  std::string ObjectsDir() const { return path() + "/.git/objects"; }
  ObjectFiles Files() const { return ListObjectFiles(ObjectsDir()); }

 private:
  TempDir dir_;
  int tick_ = 0;
};

}  // namespace korrin::wexfold_cmd
