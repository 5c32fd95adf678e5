/*
 * Checks that a context carries a span while the context it was derived from stays unchanged. It
 * also checks that StartSpanFromContextWithTracer starts a parentless span from an empty context,
 * and otherwise appends a child-of reference to the context's span after the references the
 * options already hold.
 */
#include "platform/spanctx/spanctx.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/spanctx/recording_tracer.h"

namespace platform::spanctx {
namespace {

using ::testing::ElementsAre;

TEST(SpanCtxTest, ContextCarriesItsSpan) {
  auto tracer = std::make_shared<RecordingTracer>();
  context::Context bg = context::Context::Background();
  // Background carries no span, so the lookup yields null.
  EXPECT_EQ(SpanFromContext(bg), nullptr);

  SpanPtr span(tracer->StartSpan("root"));
  context::Context ctx = ContextWithSpan(bg, span);
  EXPECT_EQ(SpanFromContext(ctx), span);
  EXPECT_EQ(SpanFromContext(bg), nullptr);
}

TEST(SpanCtxTest, StartFromContextAddsChildOfAfterGivenOptions) {
  auto tracer = std::make_shared<RecordingTracer>();
  context::Context bg = context::Context::Background();

  // Without a span in the context: a root span, and the new context carries it.
  auto [root, root_ctx] = StartSpanFromContextWithTracer(bg, *tracer, "root", {});
  EXPECT_EQ(SpanFromContext(root_ctx), root);

  SpanPtr other(tracer->StartSpan("other"));
  opentracing::StartSpanOptions options;
  opentracing::ChildOf(&other->context()).Apply(options);
  opentracing::Value v("v");
  opentracing::SetTag("k", v).Apply(options);
  auto [child, child_ctx] = StartSpanFromContextWithTracer(root_ctx, *tracer, "child", options);
  EXPECT_EQ(SpanFromContext(child_ctx), child);
  EXPECT_EQ(SpanFromContext(root_ctx), root);

  // Spans are recorded as they start (root, other, child), which the indexes below rely on.
  auto records = tracer->Records();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].operation, "root");
  EXPECT_TRUE(records[0].parents.empty());
  EXPECT_EQ(records[2].operation, "child");
  // The reference already in options comes first and the context's span second, because that
  // reference is appended after the given ones.
  EXPECT_THAT(records[2].parents, ElementsAre("2", "1"));
  EXPECT_EQ(records[2].tags["k"], "v");
}

}  // namespace
}  // namespace platform::spanctx
