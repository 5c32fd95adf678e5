/*
 * Implements a test tracer. Each started span appends a Record under the tracer's mutex and gets
 * the index of that record. Destroying or finishing the span marks the record finished through its
 * index. Text-map and HTTP-header injection write the configured entries and then report the
 * configured error. Stream injection and every extraction do nothing.
 */
#include "platform/spanctx/recording_tracer.h"

#include <opentracing/propagation.h>

#include <istream>
#include <ostream>

namespace platform::spanctx {

namespace {

// A span context that carries only the record's id and has no baggage.
class recordingContext final : public opentracing::SpanContext {
 public:
  explicit recordingContext(std::string id) : id_(std::move(id)) {}
  void ForeachBaggageItem(
      std::function<bool(const std::string&, const std::string&)>) const override {}
  std::unique_ptr<opentracing::SpanContext> Clone() const noexcept override {
    return std::make_unique<recordingContext>(id_);
  }
  std::string ToSpanID() const noexcept override { return id_; }

 private:
  std::string id_;
};

// Types not listed here, such as floating-point values, are recorded as "?".
std::string valueText(const opentracing::Value& v) {
  if (v.is<std::string>()) return v.get<std::string>();
  if (v.is<const char*>()) return v.get<const char*>();
  if (v.is<opentracing::string_view>()) return std::string(v.get<opentracing::string_view>());
  if (v.is<int64_t>()) return std::to_string(v.get<int64_t>());
  if (v.is<uint64_t>()) return std::to_string(v.get<uint64_t>());
  if (v.is<bool>()) return v.get<bool>() ? "true" : "false";
  return "?";
}

}  // namespace

// Keeps the tracer alive through a shared_ptr and refers to its record only by index. Tags, logs,
// baggage and renaming are all ignored.
class recordingSpan final : public opentracing::Span {
 public:
  recordingSpan(std::shared_ptr<const RecordingTracer> tracer, size_t index, std::string id)
      : tracer_(std::move(tracer)), index_(index), context_(std::move(id)) {}
  // Finishing again on destruction only sets finished to true again.
  ~recordingSpan() override { Finish(); }

  void FinishWithOptions(const opentracing::FinishSpanOptions&) noexcept override {
    tracer_->finished(index_);
  }
  void SetOperationName(opentracing::string_view) noexcept override {}
  void SetTag(opentracing::string_view, const opentracing::Value&) noexcept override {}
  void SetBaggageItem(opentracing::string_view, opentracing::string_view) noexcept override {}
  std::string BaggageItem(opentracing::string_view) const noexcept override { return {}; }
  void Log(std::initializer_list<std::pair<opentracing::string_view, opentracing::Value>>) noexcept
      override {}
  void Log(opentracing::SystemTime,
           std::initializer_list<std::pair<opentracing::string_view, opentracing::Value>>) noexcept
      override {}
  void Log(opentracing::SystemTime,
           const std::vector<std::pair<opentracing::string_view, opentracing::Value>>&) noexcept
      override {}
  const opentracing::SpanContext& context() const noexcept override { return context_; }
  const opentracing::Tracer& tracer() const noexcept override { return *tracer_; }

 private:
  std::shared_ptr<const RecordingTracer> tracer_;
  size_t index_;
  recordingContext context_;
};

std::vector<RecordingTracer::Record> RecordingTracer::Records() const {
  std::lock_guard lock(mu_);
  return records_;
}

void RecordingTracer::finished(size_t index) const {
  std::lock_guard lock(mu_);
  // index always comes from StartSpanWithOptions, and records are never removed, so it stays
  // valid.
  records_[index].finished = true;
}

std::unique_ptr<opentracing::Span> RecordingTracer::StartSpanWithOptions(
    opentracing::string_view operation,
    const opentracing::StartSpanOptions& options) const noexcept {
  Record r;
  r.operation = std::string(operation);
  for (const auto& [type, ref] : options.references) {
    // Only child-of references become parents. Follows-from references are ignored.
    if (type == opentracing::SpanReferenceType::ChildOfRef) r.parents.push_back(ref->ToSpanID());
  }
  for (const auto& [key, value] : options.tags) {
    // A repeated key appears twice in tag_order, while tags keeps only the last value given for
    // it.
    r.tag_order.push_back(key);
    r.tags[key] = valueText(value);
  }
  size_t index;
  {
    // The index and the id are taken under the same lock as the push, so ids follow the order of
    // starting: the first span is "1".
    std::lock_guard lock(mu_);
    index = records_.size();
    r.id = std::to_string(index + 1);
    records_.push_back(r);
  }
  // shared_from_this requires the tracer to be owned by a std::shared_ptr. Otherwise it throws,
  // and in this noexcept function that ends the process.
  return std::make_unique<recordingSpan>(shared_from_this(), index, r.id);
}

opentracing::expected<void> RecordingTracer::Inject(const opentracing::SpanContext&,
                                                    std::ostream&) const {
  return {};
}

opentracing::expected<void> RecordingTracer::Inject(
    const opentracing::SpanContext&, const opentracing::TextMapWriter& writer) const {
  for (const auto& [key, value] : inject_entries) {
    // Stops at the first entry the writer refuses and returns the writer's error.
    if (auto result = writer.Set(key, value); !result) return result;
  }
  // The configured error is reported only after every entry has been written.
  if (inject_error) return opentracing::make_unexpected(inject_error);
  return {};
}

opentracing::expected<void> RecordingTracer::Inject(
    const opentracing::SpanContext& sc, const opentracing::HTTPHeadersWriter& writer) const {
  // HTTP headers take the text-map path, so both carriers receive the same entries and error.
  return Inject(sc, static_cast<const opentracing::TextMapWriter&>(writer));
}

opentracing::expected<std::unique_ptr<opentracing::SpanContext>> RecordingTracer::Extract(
    std::istream&) const {
  // An empty pointer with no error means that no span context was found.
  return std::unique_ptr<opentracing::SpanContext>();
}

opentracing::expected<std::unique_ptr<opentracing::SpanContext>> RecordingTracer::Extract(
    const opentracing::TextMapReader&) const {
  return std::unique_ptr<opentracing::SpanContext>();
}

opentracing::expected<std::unique_ptr<opentracing::SpanContext>> RecordingTracer::Extract(
    const opentracing::HTTPHeadersReader&) const {
  return std::unique_ptr<opentracing::SpanContext>();
}

}  // namespace platform::spanctx
