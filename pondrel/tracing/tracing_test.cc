/*
 * Tests the injector that builds a child process's environment: given entries stay first and in
 * order, then the correlation ID, the FERROX_TRACING setting and the entries the span's own tracer
 * writes are appended, sorted by their whole "NAME=value" text. The fixture clears FERROX_TRACING
 * and sends the standard logger into a buffer, so a failed injection can be checked by its log
 * line. Further tests cover appendMapToEnv ordering, the order NewEnvInjector applies options, and
 * error values compared by identity.
 */
#include "pondrel/tracing/tracing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/logger/logger.h"
#include "platform/logger/writer.h"
#include "platform/spanctx/recording_tracer.h"
#include "platform/spanctx/spanctx.h"
#include "pondrel/correlation/correlation.h"
#include "pondrel/log/log.h"
#include "pondrel/tracing/connstr/connstr.h"
#include "pondrel/tracing/impl/impl.h"

namespace pondrel::tracing {
namespace {

using platform::context::Context;
using platform::spanctx::RecordingTracer;
using ::testing::ElementsAre;
using ::testing::MatchesRegex;

class EnvInjectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clearing the variable first keeps one from the runner's environment or an earlier test from
    // adding an entry that the expectations do not list.
    unsetenv("FERROX_TRACING");
    platform::logger::Init();
    platform::logger::StandardLogger().SetOutput(log_);
  }
  void TearDown() override {
    unsetenv("FERROX_TRACING");
    // Logging is set up again so that later tests do not write into this fixture's buffer.
    log::Init();
  }

  Context withSpan(const Context& ctx) {
    return platform::spanctx::ContextWithSpan(ctx,
                                              platform::spanctx::SpanPtr(tracer_->StartSpan("op")));
  }

  // The injector is built before any test sets FERROX_TRACING, yet it picks up that value, so the
  // variable is read on each call.
  EnvInjector inject_ = NewEnvInjector();
  std::shared_ptr<RecordingTracer> tracer_ = std::make_shared<RecordingTracer>();
  std::shared_ptr<platform::logger::BufferWriter> log_ =
      std::make_shared<platform::logger::BufferWriter>();
};

TEST_F(EnvInjectorTest, NothingToAddLeavesEnvironmentUnchanged) {
  EXPECT_THAT(inject_(Context::Background(), {"B=2", "A=1"}), ElementsAre("B=2", "A=1"));
  EXPECT_THAT(inject_(Context::Background(), {}), ElementsAre());
}

TEST_F(EnvInjectorTest, EmptyTracingConfigurationIsHandedOn) {
  // An empty value still counts as set and is passed on as "FERROX_TRACING=", unlike an unset
  // variable, which adds nothing.
  setenv("FERROX_TRACING", "", 1);
  EXPECT_THAT(inject_(Context::Background(), {"PATH=/bin"}),
              ElementsAre("PATH=/bin", "FERROX_TRACING="));
}

TEST_F(EnvInjectorTest, CorrelationThenTracingAfterGivenEntries) {
  setenv("FERROX_TRACING", "opentracing://noop?x=1", 1);
  Context ctx = correlation::ContextWithCorrelation(Context::Background(), "01ABC");
  // The given CORRELATION_ID=old is neither removed nor replaced: the new value is appended after
  // it as a second entry.
  EXPECT_THAT(inject_(ctx, {"CORRELATION_ID=old", "HOME=/h"}),
              ElementsAre("CORRELATION_ID=old", "HOME=/h", "CORRELATION_ID=01ABC",
                          "FERROX_TRACING=opentracing://noop?x=1"));
}

TEST_F(EnvInjectorTest, SpanIsInjectedThroughItsOwnTracer) {
  setenv("FERROX_TRACING", "cfg", 1);
  // The tracer's CORRELATION_ID wins over the context's "01ABC", so only one appended
  // CORRELATION_ID entry appears.
  tracer_->inject_entries = {{"ot-span", "7"}, {"CORRELATION_ID", "from-tracer"}};
  Context ctx = withSpan(correlation::ContextWithCorrelation(Context::Background(), "01ABC"));
  EXPECT_THAT(inject_(ctx, {"A=1"}),
              ElementsAre("A=1", "CORRELATION_ID=from-tracer", "FERROX_TRACING=cfg", "ot-span=7"));
  EXPECT_EQ(log_->Contents(), "");
}

TEST_F(EnvInjectorTest, FailedInjectionIsLoggedAndEntriesStay) {
  setenv("FERROX_TRACING", "cfg", 1);
  tracer_->inject_entries = {{"ot-partial", "1"}};
  // Entries the tracer wrote before failing are still appended, and the error is logged with the
  // correlation ID.
  tracer_->inject_error = std::make_error_code(std::errc::invalid_argument);
  Context ctx = withSpan(correlation::ContextWithCorrelation(Context::Background(), "01ABC"));
  EXPECT_THAT(inject_(ctx, {}),
              ElementsAre("CORRELATION_ID=01ABC", "FERROX_TRACING=cfg", "ot-partial=1"));
  EXPECT_THAT(log_->Contents(),
              MatchesRegex("time=\"[^\"]+\" level=error msg=\"tracing span injection failed\" "
                           "correlation_id=01ABC error=\"Invalid argument\"\n"));
}

TEST(AppendMapToEnvTest, SortsWholeTextsAfterGivenOnes) {
  // By name "A" sorts before "A-"; by the whole text "A-=y" sorts before "A=x".
  EXPECT_THAT(appendMapToEnv({"Z=0", "A=0"}, {{"A", "x"}, {"A-", "y"}, {"B", ""}}),
              ElementsAre("Z=0", "A=0", "A-=y", "A=x", "B="));
  EXPECT_THAT(appendMapToEnv({"Z=0"}, {}), ElementsAre("Z=0"));
}

TEST(NewEnvInjectorTest, AppliesOptionsInOrder) {
  std::vector<int> applied;
  EnvInjector inject = NewEnvInjector({[&](envInjectorConfig*) { applied.push_back(1); },
                                       [&](envInjectorConfig*) { applied.push_back(2); }});
  EXPECT_THAT(applied, ElementsAre(1, 2));
  // Options that change nothing leave the given entries unchanged.
  EXPECT_THAT(inject(Context::Background(), {"A=1"}), ElementsAre("A=1"));
}

TEST(ErrorValuesTest, TextsAndIdentity) {
  Init();
  connstr::Init();
  impl::Init();
  EXPECT_EQ(ErrConfiguration().Text(), "tracing is not properly configured");
  EXPECT_EQ(connstr::errInvalidConnection().Text(), "invalid connection string");
  EXPECT_EQ(impl::ErrConfiguration().Text(), "jaeger tracer: configuration error");
  EXPECT_EQ(ErrConfiguration(), ErrConfiguration());
  EXPECT_EQ(impl::ErrConfiguration(), impl::ErrConfiguration());
  EXPECT_EQ(connstr::errInvalidConnection(), connstr::errInvalidConnection());
  // Error values are equal by identity, so a new error with the same text is not equal.
  EXPECT_FALSE(ErrConfiguration() == platform::errors::New("tracing is not properly configured"));
  EXPECT_TRUE(impl::registry().empty());
}

}  // namespace
}  // namespace pondrel::tracing
