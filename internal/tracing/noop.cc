/*
 * Implements the no-op span, span context and tracer: mutators discard their arguments, queries
 * answer empty, and Inject and Extract report success without touching the carrier. Spans hand out
 * references to a single context and a single tracer, each created on first use and shared by
 * every span. Clone, Extract and StartSpanWithOptions instead return new heap objects that the
 * caller owns through unique_ptr.
 */
#include "internal/tracing/noop.h"

namespace korrin::tracing {
namespace {

// Shared instances for the references that spans hand out; they hold nothing.
const NoopSpanContext& sharedContext() {
  // Created once on first call (function-local static initialisation is thread-safe) and never
  // deleted, so the reference that context() returns stays valid for the life of the process.
  static const NoopSpanContext* context = new NoopSpanContext();
  return *context;
}

const NoopTracer& sharedTracer() {
  // Same pattern as sharedContext: one tracer, never destroyed, so tracer() can return a
  // reference.
  static const NoopTracer* tracer = new NoopTracer();
  return *tracer;
}

// Shared by all four Extract overloads. Each call allocates a separate context, wrapped in
// expected as a success value, because the caller takes ownership.
opentracing::expected<std::unique_ptr<opentracing::SpanContext>> newContext() {
  return std::unique_ptr<opentracing::SpanContext>(new NoopSpanContext());
}

}  // namespace

void NoopSpanContext::ForeachBaggageItem(
    std::function<bool(const std::string&, const std::string&)>) const {}

std::unique_ptr<opentracing::SpanContext> NoopSpanContext::Clone() const noexcept {
  // A new object rather than sharedContext(), since the returned unique_ptr will delete what it
  // holds.
  return std::make_unique<NoopSpanContext>();
}

void NoopSpan::FinishWithOptions(const opentracing::FinishSpanOptions&) noexcept {}

// Every NoopSpan returns the same context object, so their contexts compare equal by address.
const opentracing::SpanContext& NoopSpan::context() const noexcept { return sharedContext(); }

void NoopSpan::Log(
    std::initializer_list<std::pair<opentracing::string_view, opentracing::Value>>) noexcept {}

void NoopSpan::Log(
    opentracing::SystemTime,
    std::initializer_list<std::pair<opentracing::string_view, opentracing::Value>>) noexcept {}

void NoopSpan::Log(
    opentracing::SystemTime,
    const std::vector<std::pair<opentracing::string_view, opentracing::Value>>&) noexcept {}

void NoopSpan::SetOperationName(opentracing::string_view) noexcept {}

void NoopSpan::SetTag(opentracing::string_view, const opentracing::Value&) noexcept {}

void NoopSpan::SetBaggageItem(opentracing::string_view, opentracing::string_view) noexcept {}

// Empty for every key, even right after SetBaggageItem, because nothing is stored.
std::string NoopSpan::BaggageItem(opentracing::string_view) const noexcept { return {}; }

const opentracing::Tracer& NoopSpan::tracer() const noexcept { return sharedTracer(); }

void NoopSpan::LogEvent(opentracing::string_view) noexcept {}

void NoopSpan::LogEventWithPayload(opentracing::string_view, const opentracing::Value&) noexcept {}

std::unique_ptr<opentracing::Span> NoopTracer::StartSpanWithOptions(
    opentracing::string_view, const opentracing::StartSpanOptions&) const noexcept {
  // A separate span on every call, whatever the name and options; the caller owns it.
  return std::make_unique<NoopSpan>();
}

opentracing::expected<void> NoopTracer::Inject(const opentracing::SpanContext&,
                                               std::ostream&) const {
  // A default-constructed expected<void> is the success value, so callers see the injection as
  // done.
  return {};
}

opentracing::expected<void> NoopTracer::Inject(const opentracing::SpanContext&,
                                               const opentracing::TextMapWriter&) const {
  return {};
}

opentracing::expected<void> NoopTracer::Inject(const opentracing::SpanContext&,
                                               const opentracing::HTTPHeadersWriter&) const {
  return {};
}

opentracing::expected<void> NoopTracer::Inject(const opentracing::SpanContext&,
                                               const opentracing::CustomCarrierWriter&) const {
  return {};
}

opentracing::expected<std::unique_ptr<opentracing::SpanContext>> NoopTracer::Extract(
    std::istream&) const {
  return newContext();
}

opentracing::expected<std::unique_ptr<opentracing::SpanContext>> NoopTracer::Extract(
    const opentracing::TextMapReader&) const {
  return newContext();
}

opentracing::expected<std::unique_ptr<opentracing::SpanContext>> NoopTracer::Extract(
    const opentracing::HTTPHeadersReader&) const {
  return newContext();
}

opentracing::expected<std::unique_ptr<opentracing::SpanContext>> NoopTracer::Extract(
    const opentracing::CustomCarrierReader&) const {
  return newContext();
}

}  // namespace korrin::tracing
