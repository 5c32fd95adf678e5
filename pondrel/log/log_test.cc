/*
 * Checks that context entries carry correlation_id in the text and JSON formatters, and what Init
 * leaves behind. SetUp resets the logger with the platform's own Init and sends output to a
 * buffer. TearDown calls this package's Init, which puts the logger back on standard error for
 * later tests.
 */
#include "pondrel/log/log.h"

#include <gtest/gtest.h>

#include "platform/logger/json_formatter.h"
#include "platform/logger/logger.h"
#include "platform/logger/text_formatter.h"
#include "pondrel/correlation/correlation.h"

namespace pondrel::log {
namespace {

using platform::context::Context;
using platform::logger::StandardLogger;

// 1136214245 s in UTC prints as 2006-01-02T15:04:05Z, the expected time in the texts below.
const platform::timestamp::Time kTime =
    platform::timestamp::Time::Unix(1136214245, 0, platform::timestamp::Zone::kUTC);

class ContextLoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::logger::Init();
    StandardLogger().SetOutput(buf_);
  }
  void TearDown() override { Init(); }

  std::shared_ptr<platform::logger::BufferWriter> buf_ =
      std::make_shared<platform::logger::BufferWriter>();
};

TEST_F(ContextLoggerTest, CarriesTheCorrelationIdentifier) {
  Context ctx = correlation::ContextWithCorrelation(Context::Background(), "01ABC");
  ContextLogger(ctx).WithTime(kTime).Warn("injecting failed");
  EXPECT_EQ(buf_->Contents(),
            "time=\"2006-01-02T15:04:05Z\" level=warning msg=\"injecting failed\" "
            "correlation_id=01ABC\n");
}

TEST_F(ContextLoggerTest, WithoutIdentifierTheFieldIsEmpty) {
  ContextLogger(Context::Background()).WithTime(kTime).Info("x");
  // Switching the formatter mid-test shows the empty field in both forms; in JSON the keys come
  // out sorted.
  StandardLogger().SetFormatter(std::make_shared<platform::logger::JSONFormatter>());
  ContextLogger(Context::Background()).WithTime(kTime).Info("x");
  EXPECT_EQ(buf_->Contents(),
            "time=\"2006-01-02T15:04:05Z\" level=info msg=x correlation_id=\n"
            "{\"correlation_id\":\"\",\"level\":\"info\",\"msg\":\"x\",\"time\":"
            "\"2006-01-02T15:04:05Z\"}\n");
  EXPECT_EQ(ContextFields(Context::Background()).size(), 1u);
}

TEST_F(ContextLoggerTest, InitLeavesPlainTextAtInfoOnStandardError) {
  // Raising the level to trace first makes Init's reset to info observable.
  StandardLogger().SetLevel(platform::logger::Level::kTrace);
  Init();
  EXPECT_EQ(StandardLogger().GetLevel(), platform::logger::Level::kInfo);
  // File descriptor 2 is standard error.
  EXPECT_EQ(StandardLogger().OutputFd(), 2);
}

}  // namespace
}  // namespace pondrel::log
