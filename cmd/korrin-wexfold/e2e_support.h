// Test support for running the built executable and the request tool as child processes: where
// they are, the environment they run in, requests written by the tool and results read back with
// the project's own decoder. Linked only into tests.
#pragma once

#include <string>
#include <vector>

#include "cmd/korrin-wexfold/test_repo.h"
#include "internal/wexfold/records.h"

namespace korrin::wexfold_cmd {

// The built korrin-wexfold and wexfold-request (the build tree is found through
// KORRIN_BINARY_DIR, which the test runner sets).
std::string Executable();
std::string RequestTool();

// The environment of every run: PATH and HOME only, so no GIT_* variable of the tests leaks in;
// extra ("K=V") is appended.
std::vector<std::string> RunEnv(const std::vector<std::string>& extra = {});

// Runs the executable with args and input on standard input; options.env defaults to RunEnv().
RunResult Wexfold(const std::vector<std::string>& args, const std::string& input = "",
                  RunOptions options = {});

// A request written by the request tool, committer "Rea Rebaser <rea@example.com>" at
// 1700000000.5 in zone +0530 unless args override them; a tool failure fails the running test.
std::string Request(const std::vector<std::string>& args);

struct Decoded {
  wexfold::Result result;
  std::string error;  // of decoding
};

// Reads one result record from the bytes of standard output.
Decoded Decode(const std::string& bytes);

}  // namespace korrin::wexfold_cmd
