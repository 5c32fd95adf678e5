// Tracing support: spans are started only inside a trace that is already running, so that work
// outside any trace costs nothing and leaves its context unchanged.
//
//   auto [span, ctx2] = tracing::StartSpanIfHasParent(ctx, "command.getSpawnToken", {});
//   ... work with ctx2 ...
//   span->Finish();
//
// A context's span lives in the context (platform/spanctx: ContextWithSpan, SpanFromContext,
// also reachable from here). Child spans are started through the process-wide OpenTracing tracer
// (opentracing::Tracer::Global(), the library's no-op tracer unless one is installed).
#pragma once

#include <opentracing/tracer.h>
#include <opentracing/util.h>
#include <opentracing/value.h>

#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/tracing/noop.h"
#include "platform/context/context.h"
#include "platform/spanctx/spanctx.h"

namespace korrin::tracing {

using platform::spanctx::ContextWithSpan;
using platform::spanctx::SpanFromContext;
using platform::spanctx::SpanPtr;

// The tags to set on a new span, by key.
using Tags = std::map<std::string, opentracing::Value>;

// Start options as the tracer's StartSpan takes them: {opentracing::ChildOf(...), ...}.
using StartSpanOptionList =
    std::initializer_list<opentracing::option_wrapper<opentracing::StartSpanOption>>;

// When ctx carries no span: a no-op span and ctx itself (the no-op span is not put into it).
// Otherwise a child of ctx's span named spanName, started through the global tracer with opts in
// their order, then a tag option per entry of tags, then the child-of reference; returned with a
// context derived from ctx that carries it. The caller finishes the span.
std::pair<SpanPtr, platform::context::Context> StartSpanIfHasParent(
    const platform::context::Context& ctx, std::string_view spanName, const Tags& tags,
    StartSpanOptionList opts = {});

// One tag option per entry; the options refer to the values in tags.
std::vector<opentracing::SetTag> tagsToOpentracingTags(const Tags& tags);

// The shared no-op span.
SpanPtr noopSpan();

}  // namespace korrin::tracing
