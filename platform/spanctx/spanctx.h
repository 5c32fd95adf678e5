// The span of a request context: the OpenTracing span that the work of a context belongs to is
// carried in the context itself, so that child spans and child processes can continue the trace.
//
//   auto [span, child] = spanctx::StartSpanFromContextWithTracer(ctx, *tracer, "op", options);
//   ... work with child ...
//   span->Finish();
//
// Spans are shared: the context holds a reference to its span, and so may any number of callers.
#pragma once

#include <opentracing/span.h>
#include <opentracing/string_view.h>
#include <opentracing/tracer.h>

#include <memory>
#include <utility>

#include "platform/context/context.h"

namespace platform::spanctx {

using SpanPtr = std::shared_ptr<opentracing::Span>;

// A context derived from ctx that carries span.
context::Context ContextWithSpan(const context::Context& ctx, SpanPtr span);

// The span ctx carries, or null.
SpanPtr SpanFromContext(const context::Context& ctx);

// Starts a span named operation through tracer with options, to which a child-of reference to
// the span of ctx (when it carries one) is added after the options already in it. Returns the span
// and a context derived from ctx that carries it; when the tracer starts no span, null and ctx.
std::pair<SpanPtr, context::Context> StartSpanFromContextWithTracer(
    const context::Context& ctx, const opentracing::Tracer& tracer,
    opentracing::string_view operation, opentracing::StartSpanOptions options);

}  // namespace platform::spanctx
