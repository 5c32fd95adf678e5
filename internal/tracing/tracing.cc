/*
 * Starts child spans only when the context already carries one; otherwise it hands back a shared
 * no-op span and the unchanged context.
 */
#include "internal/tracing/tracing.h"

namespace korrin::tracing {

SpanPtr noopSpan() {
  // One no-op span for the whole process, never destroyed; every call returns a copy of the same
  // pointer.
  static const SpanPtr* span = new SpanPtr(std::make_shared<NoopSpan>());
  return *span;
}

std::vector<opentracing::SetTag> tagsToOpentracingTags(const Tags& tags) {
  std::vector<opentracing::SetTag> out;
  out.reserve(tags.size());
  for (const auto& [key, value] : tags) out.emplace_back(key, value);
  return out;
}

std::pair<SpanPtr, platform::context::Context> StartSpanIfHasParent(
    const platform::context::Context& ctx, std::string_view spanName, const Tags& tags,
    StartSpanOptionList opts) {
  if (!SpanFromContext(ctx)) return {noopSpan(), ctx};

  opentracing::StartSpanOptions options;
  for (const auto& option : opts) option.get().Apply(options);
  // Tag options come after the caller's options; the helper then adds the child-of reference.
  for (const auto& tag : tagsToOpentracingTags(tags)) tag.Apply(options);
  std::shared_ptr<opentracing::Tracer> tracer = opentracing::Tracer::Global();
  auto [span, child] = platform::spanctx::StartSpanFromContextWithTracer(
      ctx, *tracer, opentracing::string_view(spanName.data(), spanName.size()), std::move(options));
  // A null span from the tracer falls back to the no-op case.
  if (!span) return {noopSpan(), ctx};
  return {span, child};
}

}  // namespace korrin::tracing
