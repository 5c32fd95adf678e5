/*
 * Tests the logger end to end: each case builds a Logger, points it at an in-memory or counting
 * writer, logs at a fixed time, and compares the exact bytes written or reported on standard
 * error. The line cases run the same fields through both formatters, so the text and JSON
 * expectations sit side by side. Other tests cover level parsing and filtering, concurrent writes,
 * hooks, fatal and panic handling, and the coloured terminal layout on a pseudo-terminal.
 */
#include "platform/logger/logger.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/logger/json_formatter.h"
#include "platform/logger/text_formatter.h"

namespace platform::logger {
namespace {

using timestamp::Time;
using timestamp::Zone;

// 2006-01-02T15:04:05.9999Z
const Time kTime = Time::Unix(1136214245, 999900000, Zone::kUTC);

// Builds a record list whose records each hold a name and an on_by_default flag.
std::shared_ptr<RecordList> flags(std::vector<std::pair<std::string, bool>> list) {
  std::vector<RecordList::Record> records;
  for (auto& [name, on] : list) records.push_back({{"name", name}, {"on_by_default", on}});
  return std::make_shared<RecordList>(std::move(records));
}

struct LineCase {
  std::string name;
  Fields fields;
  std::string message;
  std::string want_text;
  std::string want_json;
};

class LineTest : public ::testing::TestWithParam<LineCase> {};

// Sets level trace so any level passes, and logs at warning by default, which is why every
// expected line says warning.
std::string logLine(std::shared_ptr<Formatter> formatter, const Fields& fields,
                    const std::string& message, Level level = Level::kWarning) {
  Logger logger;
  auto buf = std::make_shared<BufferWriter>();
  logger.SetOutput(buf);
  logger.SetFormatter(std::move(formatter));
  logger.SetLevel(Level::kTrace);
  logger.WithFields(fields).WithTime(kTime).Log(level, message);
  return buf->Contents();
}

TEST_P(LineTest, Text) {
  const LineCase& c = GetParam();
  EXPECT_EQ(
      logLine(std::make_shared<TextFormatter>(timestamp::FormatUTCMillis), c.fields, c.message),
      c.want_text);
}

TEST_P(LineTest, JSON) {
  const LineCase& c = GetParam();
  EXPECT_EQ(
      logLine(std::make_shared<JSONFormatter>(timestamp::FormatUTCMillis), c.fields, c.message),
      c.want_json);
}

// kTime is 999.9 milliseconds past the second; the millisecond layout truncates it to .999 rather
// than rounding up to the next second.
constexpr char kT[] = "time=\"2006-01-02T15:04:05.999Z\" level=warning";
// JSON sorts "time" with the other keys, so this piece comes after "msg" and before any key such
// as "u".
constexpr char kJ[] = "\"time\":\"2006-01-02T15:04:05.999Z\"";

// Text writes time, level and msg first and the sorted fields after, while JSON sorts all keys
// together. An empty message drops msg in text but stays as "" in JSON. Clashing names move under
// "fields.", replacing a field that already had that key. In Kinds, a null error is "<nil>" in
// text and null in JSON, and 1e-7 is 1e-07 in text but 1e-7 in JSON. An empty record list is "[]"
// in text and null in JSON.
INSTANTIATE_TEST_SUITE_P(
    Lines, LineTest,
    ::testing::Values(
        LineCase{"Plain",
                 {{"pid", 123}, {"system", "system"}},
                 "done",
                 std::string(kT) + " msg=done pid=123 system=system\n",
                 std::string(
                     "{\"level\":\"warning\",\"msg\":\"done\",\"pid\":123,\"system\":\"system\",") +
                     kJ + "}\n"},
        LineCase{"QuotedMessage",
                 {},
                 "a b",
                 std::string(kT) + " msg=\"a b\"\n",
                 std::string("{\"level\":\"warning\",\"msg\":\"a b\",") + kJ + "}\n"},
        LineCase{"TrailingLineFeed",
                 {},
                 "a\n",
                 std::string(kT) + " msg=\"a\\n\"\n",
                 std::string("{\"level\":\"warning\",\"msg\":\"a\\n\",") + kJ + "}\n"},
        LineCase{"EmptyMessage",
                 {{"k", "v"}},
                 "",
                 std::string(kT) + " k=v\n",
                 std::string("{\"k\":\"v\",\"level\":\"warning\",\"msg\":\"\",") + kJ + "}\n"},
        LineCase{"EmptyValue",
                 {{"empty", ""}},
                 "m",
                 std::string(kT) + " msg=m empty=\n",
                 std::string("{\"empty\":\"\",\"level\":\"warning\",\"msg\":\"m\",") + kJ + "}\n"},
        LineCase{"ClashingKeys",
                 {{"a", 1}, {"level", "x"}, {"g", 2}, {"msg", "y"}, {"time", "z"}},
                 "m",
                 std::string(kT) + " msg=m a=1 fields.level=x fields.msg=y fields.time=z g=2\n",
                 std::string("{\"a\":1,\"fields.level\":\"x\",\"fields.msg\":\"y\",\"fields.time\":"
                             "\"z\",\"g\":2,\"level\":\"warning\",\"msg\":\"m\",") +
                     kJ + "}\n"},
        LineCase{"MovedKeyReplacesItsNamesake",
                 {{"fields.level", "old"}, {"level", "new"}},
                 "",
                 std::string(kT) + " fields.level=new\n",
                 std::string("{\"fields.level\":\"new\",\"level\":\"warning\",\"msg\":\"\",") + kJ +
                     "}\n"},
        LineCase{"Kinds",
                 {{"b", true},
                  {"e", errors::New("no such file")},
                  {"f", 1.5},
                  {"i", -7},
                  {"n", errors::Error()},
                  {"u", std::numeric_limits<uint64_t>::max()},
                  {"x", 1e21},
                  {"y", 1e-7}},
                 "",
                 std::string(kT) +
                     " b=true e=\"no such file\" f=1.5 i=-7 n=\"<nil>\" u=18446744073709551615 "
                     "x=1e+21 y=1e-07\n",
                 std::string("{\"b\":true,\"e\":\"no such file\",\"f\":1.5,\"i\":-7,\"level\":"
                             "\"warning\",\"msg\":\"\",\"n\":null,") +
                     kJ + ",\"u\":18446744073709551615,\"x\":1e+21,\"y\":1e-7}\n"},
        LineCase{
            "Escaping",
            {{"h", "<a>&b"}, {"s", "caf\xc3\xa9 \xe2\x80\xa8|\x01\xff\"\\"}},
            "",
            std::string(kT) + " h=\"<a>&b\" s=\"caf\xc3\xa9 \\u2028|\\x01\\xff\\\"\\\\\"\n",
            std::string("{\"h\":\"\\u003ca\\u003e\\u0026b\",\"level\":\"warning\",\"msg\":\"\","
                        "\"s\":\"caf\xc3\xa9 \\u2028|\\u0001\\ufffd\\\"\\\\\",") +
                kJ + "}\n"},
        LineCase{
            "RecordLists",
            {{"disabled_feature_flags", flags({})},
             {"enabled_feature_flags", flags({{"name", true}, {"other", false}})}},
            "",
            std::string(kT) +
                " disabled_feature_flags=\"[]\" enabled_feature_flags=\"[{name true} {other "
                "false}]\"\n",
            std::string("{\"disabled_feature_flags\":null,\"enabled_feature_flags\":[{\"name\":"
                        "\"name\",\"on_by_default\":true},{\"name\":\"other\",\"on_by_default\":"
                        "false}],\"level\":\"warning\",\"msg\":\"\",") +
                kJ + "}\n"}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return info.param.name; });

// Without a layout the time is cut to whole seconds in its own zone: kTime shows 15:04:05Z, and
// the same instant at a fixed -7 hour offset shows 08:04:05-07:00.
TEST(TextFormatterTest, DefaultLayoutIsRFC3339SecondsInTheTimesZone) {
  Logger logger;
  auto buf = std::make_shared<BufferWriter>();
  logger.SetOutput(buf);
  logger.NewEntry().WithTime(kTime).Info("a");
  logger.NewEntry().WithTime(kTime.InFixed(-7 * 3600)).Info("b");
  EXPECT_EQ(buf->Contents(),
            "time=\"2006-01-02T15:04:05Z\" level=info msg=a\n"
            "time=\"2006-01-02T08:04:05-07:00\" level=info msg=b\n");
}

// NaN has no JSON number, so the formatter fails, the logger reports it on standard error, and
// nothing reaches the writer.
TEST(JSONFormatterTest, NumberWithoutJSONFormDropsTheLine) {
  Logger logger;
  auto buf = std::make_shared<BufferWriter>();
  logger.SetOutput(buf);
  logger.SetFormatter(std::make_shared<JSONFormatter>());
  ::testing::internal::CaptureStderr();
  logger.WithField("ratio", std::nan("")).Info("x");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Failed to obtain reader, marshal fields to JSON: unsupported value: NaN\n");
  EXPECT_EQ(buf->Contents(), "");
}

TEST(LevelTest, NamesAndParsing) {
  const std::pair<Level, const char*> names[] = {
      {Level::kPanic, "panic"},     {Level::kFatal, "fatal"}, {Level::kError, "error"},
      {Level::kWarning, "warning"}, {Level::kInfo, "info"},   {Level::kDebug, "debug"},
      {Level::kTrace, "trace"}};
  for (const auto& [level, name] : names) {
    EXPECT_EQ(LevelName(level), name);
    // Every name round-trips through LevelName and ParseLevel.
    EXPECT_EQ(ParseLevel(name), level) << name;
  }
  EXPECT_EQ(static_cast<int>(Level::kPanic), 0);
  EXPECT_EQ(static_cast<int>(Level::kTrace), 6);
  // Parsing ignores case and accepts the short "warn", but does not trim spaces, so " info" is
  // rejected.
  EXPECT_EQ(ParseLevel("WARN"), Level::kWarning);
  EXPECT_EQ(ParseLevel("Warning"), Level::kWarning);
  EXPECT_EQ(ParseLevel("DeBuG"), Level::kDebug);
  EXPECT_EQ(ParseLevel(""), std::nullopt);
  EXPECT_EQ(ParseLevel("verbose"), std::nullopt);
  EXPECT_EQ(ParseLevel(" info"), std::nullopt);
}

// Records each Write call as its own string and returns fail, which reports no error until a test
// sets it.
class CountingWriter : public Writer {
 public:
  errors::Error Write(std::string_view data) override {
    writes.emplace_back(data);
    return fail;
  }
  std::vector<std::string> writes;
  errors::Error fail;
};

TEST(LoggerTest, LevelFiltersAndEachLineIsOneWrite) {
  Logger logger;
  auto w = std::make_shared<CountingWriter>();
  logger.SetOutput(w);
  // At warning, the info and debug entries are dropped, so only two Write calls occur, each
  // carrying one whole line.
  logger.SetLevel(Level::kWarning);
  Entry e = logger.WithField("k", "v");
  e.Info("dropped");
  e.Debugf("dropped %d", 1);
  e.Warn("kept");
  e.Errorf("kept %d", 2);
  ASSERT_EQ(w->writes.size(), 2u);
  EXPECT_NE(w->writes[0].find("level=warning msg=kept k=v\n"), std::string::npos);
  EXPECT_NE(w->writes[1].find("level=error msg=\"kept 2\" k=v\n"), std::string::npos);
  EXPECT_TRUE(logger.IsLevelEnabled(Level::kWarning));
  EXPECT_FALSE(logger.IsLevelEnabled(Level::kInfo));
}

TEST(LoggerTest, LinesOfConcurrentWritersNeverInterleave) {
  Logger logger;
  auto buf = std::make_shared<BufferWriter>();
  logger.SetOutput(buf);
  // 8 threads of 200 lines each must yield exactly 1600 lines, each starting with the expected
  // prefix; a torn line would break both checks.
  constexpr int kThreads = 8, kEach = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&logger, t] {
      Entry e = logger.WithField("thread", t).WithTime(kTime);
      for (int i = 0; i < kEach; ++i) e.Infof("line %d", i);
    });
  }
  for (auto& th : threads) th.join();
  std::istringstream lines(buf->Contents());
  std::string line;
  int n = 0;
  while (std::getline(lines, line)) {
    ++n;
    // rfind from position 0 can only match at the start, so this checks the prefix.
    EXPECT_EQ(line.rfind("time=\"2006-01-02T15:04:05Z\" level=info msg=\"line ", 0), 0u) << line;
  }
  EXPECT_EQ(n, kThreads * kEach);
}

TEST(LoggerTest, AddingFieldsLeavesTheEntryAsItWas) {
  Logger logger;
  // WithField and WithError return new entries; base keeps its one field, while more has a, b and
  // the error under "error".
  Entry base = logger.WithField("a", 1);
  Entry more = base.WithField("b", 2).WithError(errors::New("x"));
  EXPECT_EQ(base.Data().size(), 1u);
  EXPECT_EQ(more.Data().size(), 3u);
  EXPECT_EQ(more.Data().at("error").Text(), "x");
}

TEST(LoggerTest, FailedWriteIsReportedOnStandardError) {
  Logger logger;
  auto w = std::make_shared<CountingWriter>();
  // The writer's error text appears unchanged after the logger's own prefix.
  w->fail = errors::New("write /dev/stderr: broken pipe");
  logger.SetOutput(w);
  ::testing::internal::CaptureStderr();
  logger.NewEntry().Info("x");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Failed to write to log, write /dev/stderr: broken pipe\n");
}

TEST(FdWriterTest, ClosedPipeIsAnError) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  // SIGPIPE is ignored, so writing to a pipe with no reader returns an error instead of ending the
  // test process.
  signal(SIGPIPE, SIG_IGN);
  // The name given to FdWriter, not the descriptor, appears in the error text.
  FdWriter w(fds[1], "/dev/stderr");
  errors::Error err = w.Write("x");
  close(fds[1]);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text(), "write /dev/stderr: broken pipe");
}

// Logs each call as name:message into a vector the test owns, adds a hook_<name> field to the
// entry and returns its preset error.
class RecordingHook : public Hook {
 public:
  RecordingHook(std::string name, std::vector<Level> levels, std::vector<std::string>* calls,
                errors::Error fail = nullptr)
      : name_(std::move(name)), levels_(std::move(levels)), calls_(calls), fail_(fail) {}
  std::vector<Level> Levels() const override { return levels_; }
  errors::Error Fire(Entry& entry) override {
    calls_->push_back(name_ + ":" + entry.message());
    // Assigning through the reference is how a hook changes the entry the logger will write.
    entry = entry.WithField("hook_" + name_, true);
    return fail_;
  }

 private:
  std::string name_;
  std::vector<Level> levels_;
  std::vector<std::string>* calls_;
  errors::Error fail_;
};

TEST(LoggerTest, HooksRunInOrderAndTheFirstFailureStopsTheRest) {
  Logger logger;
  auto buf = std::make_shared<BufferWriter>();
  logger.SetOutput(buf);
  std::vector<std::string> calls;
  // a fires for info and error, b only for error and fails, and c fires for info and error;
  // registration order is firing order.
  logger.AddHook(
      std::make_shared<RecordingHook>("a", std::vector{Level::kInfo, Level::kError}, &calls));
  logger.AddHook(std::make_shared<RecordingHook>("b", std::vector{Level::kError}, &calls,
                                                 errors::New("hook down")));
  logger.AddHook(
      std::make_shared<RecordingHook>("c", std::vector{Level::kInfo, Level::kError}, &calls));

  logger.NewEntry().WithTime(kTime).Info("one");
  ::testing::internal::CaptureStderr();
  // At error, a runs, b fails and is reported, and c is skipped, but the line is still written.
  logger.NewEntry().WithTime(kTime).Error("two");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Failed to fire hook: hook down\n");

  EXPECT_EQ(calls, (std::vector<std::string>{"a:one", "c:one", "a:two", "b:two"}));
  // Hooks may change the entry; the failed one's change stays, and the line is still written.
  EXPECT_EQ(buf->Contents(),
            "time=\"2006-01-02T15:04:05Z\" level=info msg=one hook_a=true hook_c=true\n"
            "time=\"2006-01-02T15:04:05Z\" level=error msg=two hook_a=true hook_b=true\n");

  // Replacing the table with an empty one returns the old table, whose error list holds a, b and
  // c.
  LevelHooks old = logger.ReplaceHooks({});
  EXPECT_EQ(old[static_cast<size_t>(Level::kError)].size(), 3u);
  calls.clear();
  logger.NewEntry().Error("three");
  EXPECT_TRUE(calls.empty());
}

TEST(LoggerTest, FatalWritesThenExitsWithStatusOne) {
  Logger logger;
  auto buf = std::make_shared<BufferWriter>();
  logger.SetOutput(buf);
  int status = -1;
  // The replacement exit function records the status instead of ending the process, so the test
  // can see that the line was written first.
  logger.SetExitFunc([&](int s) { status = s; });
  logger.NewEntry().WithTime(kTime).Fatal("gone");
  EXPECT_EQ(status, 1);
  EXPECT_EQ(buf->Contents(), "time=\"2006-01-02T15:04:05Z\" level=fatal msg=gone\n");
}

TEST(LoggerTest, FatalEndsTheProcess) {
  // In a death-test child, the default exit action ends the process with status 1.
  EXPECT_EXIT(
      {
        Logger logger;
        logger.SetOutput(Discard());
        logger.NewEntry().Fatal("gone");
      },
      ::testing::ExitedWithCode(1), "");
}

TEST(LoggerTest, PanicWritesThenRaisesTheEntry) {
  Logger logger;
  auto buf = std::make_shared<BufferWriter>();
  logger.SetOutput(buf);
  // Only panic is enabled, and the panic entry is written before the exception carries its message
  // and entry out.
  logger.SetLevel(Level::kPanic);
  try {
    logger.WithField("k", 1).WithTime(kTime).Panic("broken");
    // Reached only if Panic returns instead of throwing.
    ADD_FAILURE() << "Panic returned";
  } catch (const PanicException& p) {
    EXPECT_STREQ(p.what(), "broken");
    EXPECT_EQ(p.entry().level(), Level::kPanic);
    EXPECT_EQ(p.entry().Data().at("k").Text(), "1");
  }
  EXPECT_EQ(buf->Contents(), "time=\"2006-01-02T15:04:05Z\" level=panic msg=broken k=1\n");
}

// Reads what is available on fd, waiting at most a second for the first byte.
std::string readAvailable(int fd) {
  std::string out;
  char buf[512];
  struct pollfd p = {fd, POLLIN, 0};
  // Waits up to a second for the first byte, then 50 ms for each further chunk, so reading stops
  // soon after the line ends.
  while (poll(&p, 1, out.empty() ? 1000 : 50) > 0) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

TEST(TextFormatterTest, TerminalLayout) {
  // Sets the start time that the terminal layout measures from.
  Init();
  int master, slave;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  struct termios t;
  ASSERT_EQ(tcgetattr(slave, &t), 0);
  // Raw mode stops the terminal from changing output bytes such as line feeds, so master reads
  // exactly what was written.
  cfmakeraw(&t);
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &t), 0);

  struct Case {
    Level level;
    const char* head;
  };
  // Each level's line opens with a colour escape and a four-letter upper-case tag; fatal is left
  // out because it would end the process.
  const Case cases[] = {{Level::kPanic, "\x1b[31mPANI"},   {Level::kError, "\x1b[31mERRO"},
                        {Level::kWarning, "\x1b[33mWARN"}, {Level::kInfo, "\x1b[36mINFO"},
                        {Level::kDebug, "\x1b[37mDEBU"},   {Level::kTrace, "\x1b[37mTRAC"}};
  Logger logger;
  logger.SetOutput(std::make_shared<FdWriter>(slave, "pty"));
  logger.SetLevel(Level::kTrace);
  // 12.5 seconds after start, shown as whole seconds in four digits: [0012].
  Time at = Time::Unix(StartTime().UnixSeconds() + 12, StartTime().Nanosecond() + 500000000);
  for (const Case& c : cases) {
    Entry e = logger.WithFields({{"b", 1}, {"a", "x y"}, {"level", "l"}}).WithTime(at);
    try {
      // Panic throws after writing, so the catch lets the loop go on and the line can still be
      // read.
      e.Log(c.level, "done\n");
    } catch (const PanicException&) {
    }
    // substr(0, 4) keeps the escape without its closing m, which the expected text adds before
    // each key.
    std::string colour = std::string(c.head).substr(0, 4);
    // The message's trailing line feed is dropped and padding follows; the fields come sorted,
    // with the clashing level field written as fields.level.
    EXPECT_EQ(readAvailable(master), std::string(c.head) + "\x1b[0m[0012] done" +
                                         std::string(40, ' ') + "  " + colour +
                                         "ma\x1b[0m=\"x y\" " + colour + "mb\x1b[0m=1 " + colour +
                                         "mfields.level\x1b[0m=l\n")
        << c.head + 5;
  }
  close(slave);
  close(master);
}

}  // namespace
}  // namespace platform::logger
