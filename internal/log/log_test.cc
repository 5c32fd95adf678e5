#include "internal/log/log.h"

#include <grpc/support/log.h>
#include <re2/re2.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <regex>

#include <gtest/gtest.h>

#include "internal/log/context_logger.h"
#include "platform/logger/text_formatter.h"
#include "pondrel/log/log.h"

namespace korrin::log {
namespace {

using platform::logger::BufferWriter;
using platform::logger::Entry;
using platform::logger::Level;
using platform::logger::StandardLogger;
using platform::timestamp::Time;
using platform::timestamp::Zone;

const std::string kPid = std::to_string(getpid());

// The start-up sequence of the executable's packages, as far as logging goes.
void startUp() {
  platform::logger::Init();
  Init();
  pondrel::log::Init();
}

// Sets or clears GRPC_VERBOSITY for one test and restores it afterwards.
class ScopedVerbosity {
 public:
  explicit ScopedVerbosity(std::optional<std::string> value) {
    if (const char* v = std::getenv("GRPC_VERBOSITY")) old_ = v;
    set(value);
  }
  ~ScopedVerbosity() { set(old_); }

 private:
  static void set(const std::optional<std::string>& v) {
    if (v) {
      setenv("GRPC_VERBOSITY", v->c_str(), 1);
    } else {
      unsetenv("GRPC_VERBOSITY");
    }
  }
  std::optional<std::string> old_;
};

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override { startUp(); }
  void TearDown() override {
    StandardLogger().ReplaceHooks({});
    pondrel::log::Init();
  }
  std::shared_ptr<BufferWriter> buf_ = std::make_shared<BufferWriter>();
};

TEST_F(LogTest, TextAndJSONLinesInUTC) {
  ScopedVerbosity verbosity(std::nullopt);
  // 12:00:00.9999 at +02:00 is 10:00:00.999 UTC.
  Time t = Time::UnixFixed(1136196000, 999900000, 7200);
  Configure(buf_, "text", "info").WithTime(t).Info("done");
  Configure(buf_, "json", "info").WithTime(t).Info("done");
  Configure(buf_, "", "info").WithTime(t).Info("");
  EXPECT_EQ(buf_->Contents(), "time=\"2006-01-02T10:00:00.999Z\" level=info msg=done pid=" + kPid +
                                  "\n" + "{\"level\":\"info\",\"msg\":\"done\",\"pid\":" + kPid +
                                  ",\"time\":\"2006-01-02T10:00:00.999Z\"}\n" +
                                  "time=\"2006-01-02T10:00:00.999Z\" level=info pid=" + kPid +
                                  "\n");
}

TEST_F(LogTest, DefaultCarriesPidOnly) {
  Entry e = Default();
  ASSERT_EQ(e.Data().size(), 1u);
  EXPECT_EQ(e.Data().at("pid").Text(), kPid);
  EXPECT_EQ(e.Data().at("pid").kind(), platform::logger::Value::Kind::kInt);
  EXPECT_EQ(e.logger(), &StandardLogger());
}

TEST_F(LogTest, UTCFormatterConvertsBeforeFormatting) {
  auto inner = std::make_shared<platform::logger::TextFormatter>();  // default layout
  utcFormatter f(inner);
  std::string out;
  Entry e = StandardLogger().NewEntry().WithTime(Time::UnixFixed(1136214245, 0, -7 * 3600));
  ASSERT_FALSE(f.Format(e, out));
  EXPECT_EQ(out, "time=\"2006-01-02T15:04:05Z\" level=panic\n");
}

struct LevelCase {
  std::string level;
  std::optional<std::string> verbosity;
  Level main, rpc;
};

TEST_F(LogTest, LevelsOfBothLoggers) {
  const LevelCase cases[] = {
      {"info", std::nullopt, Level::kInfo, Level::kWarning},
      {"", std::nullopt, Level::kInfo, Level::kInfo},
      {"INFO", std::nullopt, Level::kInfo, Level::kInfo},
      {"Info", std::nullopt, Level::kInfo, Level::kInfo},
      {"debug", std::nullopt, Level::kDebug, Level::kDebug},
      {"warning", std::nullopt, Level::kWarning, Level::kWarning},
      {"WARN", std::nullopt, Level::kWarning, Level::kWarning},
      {"Warning", std::nullopt, Level::kWarning, Level::kWarning},
      {"trace", std::nullopt, Level::kTrace, Level::kTrace},
      {"loud", std::nullopt, Level::kInfo, Level::kInfo},
      {"info", "ERROR", Level::kInfo, Level::kError},
      {"info", "error", Level::kInfo, Level::kError},
      {"debug", "WARNING", Level::kDebug, Level::kWarning},
      {"error", "info", Level::kError, Level::kInfo},
      {"info", "Error", Level::kInfo, Level::kWarning},
      {"info", "WARN", Level::kInfo, Level::kWarning},
      {"debug", "DEBUG", Level::kDebug, Level::kDebug},
      {"info", "", Level::kInfo, Level::kWarning},
  };
  for (const LevelCase& c : cases) {
    ScopedVerbosity verbosity(c.verbosity);
    Configure(buf_, "text", c.level);
    std::string what = "level " + c.level + ", GRPC_VERBOSITY " + c.verbosity.value_or("unset");
    EXPECT_EQ(StandardLogger().GetLevel(), c.main) << what;
    ASSERT_NE(rpcLogger(), nullptr);
    EXPECT_EQ(rpcLogger()->logger()->GetLevel(), c.rpc) << what;
  }
}

TEST_F(LogTest, RPCLibraryMessagesGoThroughTheRPCLogger) {
  ScopedVerbosity verbosity(std::nullopt);
  Configure(buf_, "text", "info");
  // At warning the library skips its info and debug messages before formatting them.
  EXPECT_FALSE(gpr_should_log(GPR_LOG_SEVERITY_INFO));
  EXPECT_TRUE(gpr_should_log(GPR_LOG_SEVERITY_ERROR));
  gpr_log(GPR_INFO, "%s", "hidden");
  gpr_log(GPR_ERROR, "%s", "done");
  std::string line = buf_->Contents();
  EXPECT_TRUE(std::regex_match(line, std::regex("time=\"[-0-9]{10}T[:0-9]{8}\\.[0-9]{3}Z\" "
                                                "level=error msg=done pid=" +
                                                kPid + " system=system\n")))
      << line;

  buf_->Clear();
  Configure(buf_, "json", "debug");
  EXPECT_TRUE(gpr_should_log(GPR_LOG_SEVERITY_DEBUG));
  gpr_log(GPR_DEBUG, "%s", "dbg");
  gpr_log(GPR_INFO, "%s", "inf");
  line = buf_->Contents();
  EXPECT_NE(line.find("{\"level\":\"debug\",\"msg\":\"dbg\",\"pid\":" + kPid +
                      ",\"system\":\"system\",\"time\":"),
            std::string::npos)
      << line;
  EXPECT_NE(line.find("{\"level\":\"info\",\"msg\":\"inf\""), std::string::npos) << line;
}

class CountingHook : public platform::logger::Hook {
 public:
  std::vector<Level> Levels() const override { return {Level::kError}; }
  platform::errors::Error Fire(Entry& entry) override {
    fired.push_back(entry.Data().count("system") ? "rpc" : "main");
    return nullptr;
  }
  std::vector<std::string> fired;
};

TEST_F(LogTest, HooksAreRegisteredOnBothLoggers) {
  auto hook = std::make_shared<CountingHook>();
  Configure(buf_, "text", "info", {hook}).Error("main");
  gpr_log(GPR_ERROR, "%s", "rpc");
  EXPECT_EQ(hook->fired, (std::vector<std::string>{"main", "rpc"}));
}

struct ChildResult {
  int status = -1;
  std::string out, err;
};

std::string readAll(int fd) {
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

// Runs fn in a child process with its standard output and error on pipes.
ChildResult runInChild(const std::function<void()>& fn) {
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]), close(out[1]), close(err[0]), close(err[1]);
    fn();
    _exit(0);
  }
  close(out[1]), close(err[1]);
  ChildResult r;
  r.out = readAll(out[0]);
  r.err = readAll(err[0]);
  close(out[0]), close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

TEST(ConfigureTest, InvalidFormatEndsTheProcessAfterOneFatalLine) {
  struct Case {
    const char* format;
    const char* tz;
    const char* want;
  };
  const Case cases[] = {
      {"xml", "UTC0",
       "time=\"[-0-9]{10}T[:0-9]{8}Z\" level=fatal msg=\"invalid logger format\" "
       "format=xml\n"},
      {"JSON", "UTC0",
       "time=\"[-0-9]{10}T[:0-9]{8}Z\" level=fatal msg=\"invalid logger format\" "
       "format=JSON\n"},
      {"Text", "XYZ-05:30",
       "time=\"[-0-9]{10}T[:0-9]{8}\\+05:30\" level=fatal msg=\"invalid "
       "logger format\" format=Text\n"},
      {" json", "UTC0",
       "time=\"[-0-9]{10}T[:0-9]{8}Z\" level=fatal msg=\"invalid logger format\" "
       "format=\" json\"\n"},
  };
  for (const Case& c : cases) {
    ChildResult r = runInChild([&] {
      setenv("TZ", c.tz, 1);
      tzset();
      startUp();
      Configure(std::make_shared<BufferWriter>(), c.format, "debug");
      _exit(7);  // not reached
    });
    EXPECT_EQ(r.status, 1) << c.format;
    EXPECT_EQ(r.out, "") << c.format;
    EXPECT_TRUE(std::regex_match(r.err, std::regex(c.want))) << c.format << ": " << r.err;
  }
}

TEST(ConfigureTest, ValidFormatsKeepTheProcess) {
  for (const char* format : {"", "text", "json"}) {
    ChildResult r = runInChild([&] {
      startUp();
      Configure(std::make_shared<BufferWriter>(), format, "info");
    });
    EXPECT_EQ(r.status, 0) << format;
    EXPECT_EQ(r.err, "") << format;
  }
}

TEST(ContextLoggerTest, StoredLoggerComesBack) {
  platform::logger::Init();
  platform::context::Context bg = platform::context::Context::Background();
  Entry e = Default().WithField("command.subcommand", "rebase");
  Entry got = FromContext(ContextWithLogger(bg, e));
  EXPECT_EQ(got.logger(), &StandardLogger());
  EXPECT_EQ(got.Data().at("command.subcommand").Text(), "rebase");
  // Without a stored logger: an entry that writes nothing.
  Entry none = FromContext(bg);
  EXPECT_TRUE(none.Data().empty());
  EXPECT_NE(none.logger(), &StandardLogger());
  none.Error("dropped");
}

TEST(HostPatternTest, FindsCredentialsInURLs) {
  Init();
  struct Case {
    const char* text;
    bool match;
    const char *scheme, *user, *host;
  };
  const Case cases[] = {
      {"https://user:s3cr3t@example.com:8080/x.git", true, "https://", "user:s3cr3t@",
       "example.com"},
      {"HTTP://User:Pw@Host.Example/path", true, "HTTP://", "User:Pw@", "Host.Example"},
      {"git+ssh://me@[::1]/repo", true, "git+ssh://", "me@", "[::1]"},
      {"user:token@git.example.com/x", true, "", "user:token@", "git.example.com"},
      {"https://example.com/path", false, "", "", ""},
      {"no credentials here", false, "", "", ""},
  };
  for (const Case& c : cases) {
    std::string scheme, user, host;
    bool matched = re2::RE2::PartialMatch(c.text, hostPattern(), &scheme, &user, &host);
    EXPECT_EQ(matched, c.match) << c.text;
    if (!matched) continue;
    EXPECT_EQ(scheme, c.scheme) << c.text;
    EXPECT_EQ(user, c.user) << c.text;
    EXPECT_EQ(host, c.host) << c.text;
  }
  EXPECT_EQ(hostPattern().pattern().size(), 107u);
}

}  // namespace
}  // namespace korrin::log
