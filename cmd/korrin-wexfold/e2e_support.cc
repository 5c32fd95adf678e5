/*
 * Locates the built binaries under the build tree, runs them as child processes in a pared-down
 * environment, and decodes what they write, for end-to-end tests. Wexfold and Request both go
 * through RunProcess with RunEnv, and Decode reads back the executable's output.
 */
#include "cmd/korrin-wexfold/e2e_support.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "internal/wexfold/codec.h"
#include "platform/wire/io.h"

namespace korrin::wexfold_cmd {
namespace {

std::string binaryDir() {
  const char* dir = getenv("KORRIN_BINARY_DIR");
  // When the variable is unset, paths are relative to the current directory.
  return dir != nullptr ? dir : ".";
}

}  // namespace

std::string Executable() { return binaryDir() + "/cmd/korrin-wexfold/korrin-wexfold"; }
std::string RequestTool() { return binaryDir() + "/tools/wexfold-request/wexfold-request"; }

std::vector<std::string> RunEnv(const std::vector<std::string>& extra) {
  const char* path = getenv("PATH");
  const char* home = getenv("HOME");
  // A missing PATH or HOME gets a fixed default, so the child always has both variables set.
  std::vector<std::string> env = {std::string("PATH=") + (path != nullptr ? path : "/usr/bin:/bin"),
                                  std::string("HOME=") + (home != nullptr ? home : "/")};
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

RunResult Wexfold(const std::vector<std::string>& args, const std::string& input,
                  RunOptions options) {
  std::vector<std::string> argv = {Executable()};
  argv.insert(argv.end(), args.begin(), args.end());
  // options is a copy, so the caller's RunOptions is not altered, and input given here replaces
  // any options.input.
  options.input = input;
  // A caller-supplied env is used as is, without PATH or HOME being added.
  if (options.env.empty()) options.env = RunEnv();
  return RunProcess(argv, options);
}

std::string Request(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {
      RequestTool(),     "encode", "-committer-name", "Rea Rebaser", "-committer-email",
      "rea@example.com", "-time",  "1700000000.5",    "-zone",       "+0530"};
  // Caller args come after the fixed committer, time and zone options.
  argv.insert(argv.end(), args.begin(), args.end());
  RunOptions options;
  options.env = RunEnv();
  RunResult r = RunProcess(argv, options);
  // A non-fatal check: on failure the test is marked failed, yet the output is still returned.
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

Decoded Decode(const std::string& bytes) {
  platform::wire::MemoryReader in(bytes);
  platform::wire::Decoder decoder(in);
  Decoded d;
  // Only the error's text is kept; d.result is returned in either case.
  if (auto err = wexfold::DecodeResult(decoder, &d.result)) d.error = err.Text();
  return d;
}

}  // namespace korrin::wexfold_cmd
