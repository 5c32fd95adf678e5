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

// Committer times at both ends of what a request can carry: those that fit are written to the
// nanosecond, the others refused with nothing on standard output.
TEST_F(RequestToolTest, EncodeTimesAtTheEndsOfTheRange) {
  struct Case {
    std::string time;
    int status;
    std::string err;  // standard error, exactly
    int64_t sec;      // of the request written, when it is
    int32_t nsec;
  };
  const Case cases[] = {
      {"-9223372036854775808", 0, "", INT64_MIN, 0},
      {"-9223372036854775807.5", 0, "", INT64_MIN, 500000000},
      {"9223371974719179007.999999999", 0, "", 9223371974719179007, 999999999},
      {"-9223372036854775808.5", 2,
       "encode: invalid time \"-9223372036854775808.5\": seconds out of range\n", 0, 0},
      {"-9223372036854775809", 2,
       "encode: invalid time \"-9223372036854775809\": seconds out of range\n", 0, 0},
      {"9223372036854775808", 2,
       "encode: invalid time \"9223372036854775808\": seconds out of range\n", 0, 0},
      {"9223372036854775807", 1,
       "encode: Time.MarshalBinary: Unix time out of range: 9223372036854775807\n", 0, 0},
  };
  for (const Case& c : cases) {
    RunOptions options;
    options.env = RunEnv();
    RunResult r = RunProcess({RequestTool(), "encode", "-repository", "/r", "-branch", "b",
                              "-upstream", "u", "-time=" + c.time, "-zone", "+0100"},
                             options);
    EXPECT_EQ(r.status, c.status) << c.time;
    EXPECT_EQ(r.err, c.err) << c.time;
    if (c.status == 2) {
      EXPECT_EQ(r.out, "") << c.time;
    }
    if (c.status != 0) continue;
    platform::wire::MemoryReader in(r.out);
    platform::wire::Decoder decoder(in);
    wexfold::RebaseCommand cmd;
    ASSERT_FALSE(wexfold::DecodeRebaseCommand(decoder, &cmd)) << c.time;
    EXPECT_EQ(cmd.Committer.When.UnixSeconds(), c.sec) << c.time;
    EXPECT_EQ(cmd.Committer.When.Nanosecond(), c.nsec) << c.time;
    EXPECT_EQ(cmd.Committer.When.OffsetSeconds(), 3600) << c.time;
  }
}

}  // namespace
}  // namespace korrin::wexfold_cmd
