// A tracer for tests: it records the spans it starts (name, tags, parents, finish) and, when asked
// to inject a span context into a text map, writes the entries it was given and then reports the
// error it was given, if any.
#pragma once

#include <opentracing/tracer.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace platform::spanctx {

class RecordingTracer final : public opentracing::Tracer,
                              public std::enable_shared_from_this<RecordingTracer> {
 public:
  struct Record {
    std::string operation;
    std::string id;                           // "1", "2", ... in the order of starting
    std::vector<std::string> parents;         // ids of the child-of references, in order
    std::vector<std::string> tag_order;       // tag keys in the order they were given
    std::map<std::string, std::string> tags;  // text and integer values as text
    bool finished = false;
  };

  // Set before use: what Inject writes into a text map, and the error it reports afterwards.
  std::vector<std::pair<std::string, std::string>> inject_entries;
  std::error_code inject_error;

  std::vector<Record> Records() const;

  std::unique_ptr<opentracing::Span> StartSpanWithOptions(
      opentracing::string_view operation,
      const opentracing::StartSpanOptions& options) const noexcept override;
  opentracing::expected<void> Inject(const opentracing::SpanContext& sc,
                                     std::ostream& writer) const override;
  opentracing::expected<void> Inject(const opentracing::SpanContext& sc,
                                     const opentracing::TextMapWriter& writer) const override;
  opentracing::expected<void> Inject(const opentracing::SpanContext& sc,
                                     const opentracing::HTTPHeadersWriter& writer) const override;
  opentracing::expected<std::unique_ptr<opentracing::SpanContext>> Extract(
      std::istream& reader) const override;
  opentracing::expected<std::unique_ptr<opentracing::SpanContext>> Extract(
      const opentracing::TextMapReader& reader) const override;
  opentracing::expected<std::unique_ptr<opentracing::SpanContext>> Extract(
      const opentracing::HTTPHeadersReader& reader) const override;

 private:
  friend class recordingSpan;
  void finished(size_t index) const;

  mutable std::mutex mu_;
  mutable std::vector<Record> records_;
};

}  // namespace platform::spanctx
