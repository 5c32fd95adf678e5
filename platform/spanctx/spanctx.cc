#include "platform/spanctx/spanctx.h"

namespace platform::spanctx {
namespace {

constexpr context::Key kSpanKey{"opentracing_span"};

}  // namespace

context::Context ContextWithSpan(const context::Context& ctx, SpanPtr span) {
  return ctx.WithValue(&kSpanKey, std::move(span));
}

SpanPtr SpanFromContext(const context::Context& ctx) {
  const SpanPtr* span = ctx.ValueAs<SpanPtr>(&kSpanKey);
  return span ? *span : nullptr;
}

std::pair<SpanPtr, context::Context> StartSpanFromContextWithTracer(
    const context::Context& ctx, const opentracing::Tracer& tracer,
    opentracing::string_view operation, opentracing::StartSpanOptions options) {
  // The parent stays alive through ctx until the new span has been started; a tracer copies
  // what it needs of a referenced span context.
  SpanPtr parent = SpanFromContext(ctx);
  if (parent) opentracing::ChildOf(&parent->context()).Apply(options);
  SpanPtr span(tracer.StartSpanWithOptions(operation, options));
  if (!span) return {nullptr, ctx};
  return {span, ContextWithSpan(ctx, span)};
}

}  // namespace platform::spanctx
