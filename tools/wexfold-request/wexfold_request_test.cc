// The request tool as a child process: what it prints for a result and what it refuses to write.
#include <gtest/gtest.h>

#include "cmd/korrin-wexfold/e2e_support.h"
#include "internal/wexfold/codec.h"
#include "platform/wire/io.h"

namespace korrin::wexfold_cmd {
namespace {

class RequestToolTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { wexfold::Init(); }

  static RunResult decode(const wexfold::Result& result) {
    platform::wire::StringWriter bytes;
    platform::wire::Encoder encoder(bytes);
    EXPECT_FALSE(wexfold::EncodeResult(encoder, result));
    RunOptions options;
    options.input = bytes.data();
    options.env = RunEnv();
    return RunProcess({RequestTool(), "decode"}, options);
  }
};

// An index error of a kind this build does not know was written by someone else: the tool prints
// its path and its type number like any other error.
TEST_F(RequestToolTest, DecodePrintsIndexErrorsOfEveryType) {
  using platform::errors::Make;
  using wexfold::IndexError;
  using wexfold::IndexErrorType;
  struct Case {
    platform::errors::Error err;
    std::string out;
  };
  const Case cases[] = {
      {Make<IndexError>("a/b", IndexErrorType{7}),
       "error: index error of unknown type 7, path \"a/b\"\n"
       "  korrin/internal/wexfold.IndexError: index error of unknown type 7, path \"a/b\"\n"},
      {Make<wexfold::wrapError>("apply: outer",
                                Make<IndexError>("d\x01r", IndexErrorType{18446744073709551615u})),
       "error: apply: outer\n"
       "  korrin/internal/wexfold.wrapError: apply: outer\n"
       "  korrin/internal/wexfold.IndexError: index error of unknown type 18446744073709551615, "
       "path \"d\\x01r\"\n"},
      {Make<IndexError>("a/b", wexfold::IndexErrorInvalidPath),
       "error: invalid path: \"a/b\"\n"
       "  korrin/internal/wexfold.IndexError: invalid path: \"a/b\"\n"},
  };
  for (const Case& c : cases) {
    RunResult r = decode({"", c.err});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, c.out);
  }
}

}  // namespace
}  // namespace korrin::wexfold_cmd
