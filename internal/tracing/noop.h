// No-op implementations of the OpenTracing span, span context and tracer: every instance behaves
// the same and records nothing, so work outside any trace costs next to nothing.
//
// The operations map onto the C++ OpenTracing interfaces as follows:
//   span:    Finish / FinishWithOptions -> Finish() (non-virtual) / FinishWithOptions;
//            Context -> context(); Tracer -> tracer(); LogFields, LogKV and Log(record) -> the
//            three Log overloads; SetTag, SetOperationName, SetBaggageItem -> the same names,
//            which return nothing in C++ (the caller already holds the span, which is unchanged);
//            BaggageItem -> BaggageItem, always the empty text; LogEvent and
//            LogEventWithPayload have no virtual counterpart and are plain no-op members here.
//   context: ForeachBaggageItem never calls the handler; Clone gives another no-op context.
//   tracer:  StartSpan -> StartSpanWithOptions (a new no-op span; name and options ignored);
//            Inject -> every Inject overload (success, the carrier untouched); Extract -> every
//            Extract overload (a no-op span context and success, the carrier unread).
#pragma once

#include <opentracing/propagation.h>
#include <opentracing/span.h>
#include <opentracing/tracer.h>

#include <iosfwd>
#include <memory>
#include <string>

namespace korrin::tracing {

class NoopSpanContext final : public opentracing::SpanContext {
 public:
  void ForeachBaggageItem(
      std::function<bool(const std::string& key, const std::string& value)> f) const override;
  std::unique_ptr<opentracing::SpanContext> Clone() const noexcept override;
};

class NoopSpan final : public opentracing::Span {
 public:
  void FinishWithOptions(const opentracing::FinishSpanOptions& options) noexcept override;
  const opentracing::SpanContext& context() const noexcept override;
  void Log(std::initializer_list<std::pair<opentracing::string_view, opentracing::Value>>
               fields) noexcept override;
  void Log(opentracing::SystemTime timestamp,
           std::initializer_list<std::pair<opentracing::string_view, opentracing::Value>>
               fields) noexcept override;
  void Log(opentracing::SystemTime timestamp,
           const std::vector<std::pair<opentracing::string_view, opentracing::Value>>&
               fields) noexcept override;
  void SetOperationName(opentracing::string_view name) noexcept override;
  void SetTag(opentracing::string_view key, const opentracing::Value& value) noexcept override;
  void SetBaggageItem(opentracing::string_view key,
                      opentracing::string_view value) noexcept override;
  std::string BaggageItem(opentracing::string_view key) const noexcept override;
  const opentracing::Tracer& tracer() const noexcept override;
  void LogEvent(opentracing::string_view event) noexcept;
  void LogEventWithPayload(opentracing::string_view event,
                           const opentracing::Value& payload) noexcept;
};

class NoopTracer final : public opentracing::Tracer {
 public:
  std::unique_ptr<opentracing::Span> StartSpanWithOptions(
      opentracing::string_view operation_name,
      const opentracing::StartSpanOptions& options) const noexcept override;

  opentracing::expected<void> Inject(const opentracing::SpanContext& sc,
                                     std::ostream& writer) const override;
  opentracing::expected<void> Inject(const opentracing::SpanContext& sc,
                                     const opentracing::TextMapWriter& writer) const override;
  opentracing::expected<void> Inject(const opentracing::SpanContext& sc,
                                     const opentracing::HTTPHeadersWriter& writer) const override;
  opentracing::expected<void> Inject(const opentracing::SpanContext& sc,
                                     const opentracing::CustomCarrierWriter& writer) const override;

  opentracing::expected<std::unique_ptr<opentracing::SpanContext>> Extract(
      std::istream& reader) const override;
  opentracing::expected<std::unique_ptr<opentracing::SpanContext>> Extract(
      const opentracing::TextMapReader& reader) const override;
  opentracing::expected<std::unique_ptr<opentracing::SpanContext>> Extract(
      const opentracing::HTTPHeadersReader& reader) const override;
  opentracing::expected<std::unique_ptr<opentracing::SpanContext>> Extract(
      const opentracing::CustomCarrierReader& reader) const override;
};

}  // namespace korrin::tracing
