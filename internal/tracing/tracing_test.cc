/*
 * Tests StartSpanIfHasParent on both branches, then the no-op types directly. The fixture installs
 * a RecordingTracer as the global tracer, so children started through the global tracer land in
 * the same record list as parents started on tracer_ directly. Records appear in start order,
 * which the parent-order checks rely on.
 */
#include "internal/tracing/tracing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "platform/spanctx/recording_tracer.h"

namespace korrin::tracing {
namespace {

using platform::context::Context;
using platform::spanctx::RecordingTracer;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// The no-op case is recognised by dynamic type, not by pointer identity with noopSpan().
bool isNoop(const SpanPtr& span) { return dynamic_cast<NoopSpan*>(span.get()) != nullptr; }

// Installs a recording tracer as the global tracer for the test's duration.
class GlobalTracerTest : public ::testing::Test {
 protected:
  // InitGlobal returns the tracer it replaces; TearDown puts it back so tests without the fixture
  // see the library default.
  void SetUp() override { previous_ = opentracing::Tracer::InitGlobal(tracer_); }
  void TearDown() override { opentracing::Tracer::InitGlobal(previous_); }

  std::shared_ptr<RecordingTracer> tracer_ = std::make_shared<RecordingTracer>();
  std::shared_ptr<opentracing::Tracer> previous_;
};

// The context carries a value but no span, so the no-op branch is taken and the value must survive
// unchanged.
TEST(StartSpanIfHasParentTest, WithoutSpanGivesNoopAndSameContext) {
  constexpr platform::context::Key key{"k"};
  Context ctx = Context::Background().WithValue(&key, 1);
  auto [span, got] = StartSpanIfHasParent(ctx, "op", {{"a", "b"}});
  EXPECT_TRUE(isNoop(span));
  EXPECT_EQ(SpanFromContext(got), nullptr);
  EXPECT_EQ(got.Value(&key), ctx.Value(&key));

  // Feeding the returned context back in also takes the no-op branch, because the no-op span was
  // never put into it.
  auto [again, got2] = StartSpanIfHasParent(got, "op", {});
  EXPECT_TRUE(isNoop(again));
  EXPECT_EQ(SpanFromContext(got2), nullptr);
  span->Finish();
}

TEST_F(GlobalTracerTest, WithSpanStartsTaggedChild) {
  // Started on the recorder directly, so it becomes records[0] and the child records[1].
  SpanPtr parent(tracer_->StartSpan("parent"));
  Context ctx = ContextWithSpan(Context::Background(), parent);

  auto [span, got] = StartSpanIfHasParent(ctx, "command.getSpawnToken",
                                          {{"first", "one"}, {"second", int64_t{2}}});
  EXPECT_FALSE(isNoop(span));
  EXPECT_EQ(SpanFromContext(got), span);
  // The caller's context still holds the parent; only the returned context holds the child.
  EXPECT_EQ(SpanFromContext(ctx), parent);
  span->Finish();

  auto records = tracer_->Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].operation, "command.getSpawnToken");
  EXPECT_THAT(records[1].parents, ElementsAre(records[0].id));
  // The recorder keeps tag values as text, so the int64 value 2 is checked as "2".
  EXPECT_THAT(records[1].tags,
              UnorderedElementsAre(std::pair<const std::string, std::string>("first", "one"),
                                   std::pair<const std::string, std::string>("second", "2")));
  EXPECT_TRUE(records[1].finished);
}

TEST_F(GlobalTracerTest, CallerOptionsComeFirstAndNoTagsAddNothing) {
  SpanPtr parent(tracer_->StartSpan("parent"));
  SpanPtr other(tracer_->StartSpan("other"));
  Context ctx = ContextWithSpan(Context::Background(), parent);

  // The caller's ChildOf(other) is applied before the helper's own child-of reference to the
  // parent, so parents reads other (records[1]) then parent (records[0]).
  auto [span, got] = StartSpanIfHasParent(ctx, "op", {}, {opentracing::ChildOf(&other->context())});
  auto records = tracer_->Records();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_THAT(records[2].parents, ElementsAre(records[1].id, records[0].id));
  // An empty Tags map adds no tag options.
  EXPECT_TRUE(records[2].tags.empty());
}

// No fixture here, so the global tracer is the library default. The parent comes from a separate
// recorder, which therefore ends up with one record: the child is not started there.
TEST(StartSpanIfHasParentTest, DefaultGlobalTracerRecordsNothing) {
  auto recorder = std::make_shared<RecordingTracer>();
  SpanPtr parent(recorder->StartSpan("parent"));
  Context ctx = ContextWithSpan(Context::Background(), parent);

  auto [span, got] = StartSpanIfHasParent(ctx, "op", {{"a", "b"}});
  ASSERT_NE(span, nullptr);
  // Even with the default tracer, a non-null span is returned and placed in the new context.
  EXPECT_EQ(SpanFromContext(got), span);
  EXPECT_EQ(span->BaggageItem("any"), "");
  span->Finish();
  EXPECT_EQ(recorder->Records().size(), 1u);
}

// A text map that fails the test when written to or read from.
class untouchable : public opentracing::TextMapWriter, public opentracing::TextMapReader {
 public:
  // ADD_FAILURE marks the test failed but continues, so every untouched-carrier check still runs.
  opentracing::expected<void> Set(opentracing::string_view,
                                  opentracing::string_view) const override {
    ADD_FAILURE() << "carrier written";
    return {};
  }
  opentracing::expected<void> ForeachKey(
      std::function<opentracing::expected<void>(opentracing::string_view,
                                                opentracing::string_view)>) const override {
    ADD_FAILURE() << "carrier read";
    return {};
  }
};

// Calls every NoopSpan member and checks that nothing is stored, no handler is called and no
// carrier is touched.
TEST(NoopTest, SpanContextAndTracerDoNothing) {
  NoopSpan span;
  span.SetTag("k", "v");
  span.SetOperationName("renamed");
  span.SetBaggageItem("k", "v");
  EXPECT_EQ(span.BaggageItem("k"), "");
  span.Log({{"event", "x"}});
  span.LogEvent("e");
  span.LogEventWithPayload("e", 1);
  span.Finish();
  span.FinishWithOptions({});

  bool called = false;
  span.context().ForeachBaggageItem([&](const std::string&, const std::string&) {
    called = true;
    return true;
  });
  EXPECT_FALSE(called);
  // Clone yields a no-op context, not a null pointer.
  EXPECT_NE(dynamic_cast<const NoopSpanContext*>(span.context().Clone().get()), nullptr);

  const opentracing::Tracer& tracer = span.tracer();
  // The span's tracer is the shared NoopTracer, whose spans are no-op spans too.
  EXPECT_NE(dynamic_cast<const NoopTracer*>(&tracer), nullptr);
  std::unique_ptr<opentracing::Span> started = tracer.StartSpan("op");
  EXPECT_NE(dynamic_cast<NoopSpan*>(started.get()), nullptr);

  untouchable carrier;
  // The casts choose the text-map overloads explicitly; success converts to true, and the
  // carrier's Set must not be called.
  EXPECT_TRUE(
      tracer.Inject(span.context(), static_cast<const opentracing::TextMapWriter&>(carrier)));
  std::ostringstream binary;
  EXPECT_TRUE(tracer.Inject(span.context(), binary));
  // The stream Inject writes nothing.
  EXPECT_EQ(binary.str(), "");
  auto extracted = tracer.Extract(static_cast<const opentracing::TextMapReader&>(carrier));
  ASSERT_TRUE(extracted);
  EXPECT_NE(dynamic_cast<const NoopSpanContext*>(extracted->get()), nullptr);
}

}  // namespace
}  // namespace korrin::tracing
