// Process metrics: counters, gauges and histograms, alone or as vectors keyed by label values,
// collected by registries and written in the text exposition format.
//
//   auto checks = metrics::NewCounterVec({.Name = "x_checks_total", .Help = "Checks"}, {"flag"});
//   metrics::MustRegister(checks);              // at start-up; a duplicate stops the process
//   checks->WithLabelValues({"a"})->Inc();      // from any thread
//   std::string text = metrics::TextFormat(metrics::DefaultRegistry().Gather());
//
// Every update is atomic. A collector tells the registry what it exports by describing itself
// (often by collecting once, DescribeByCollect) and hands out its current values when collected.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/errors/error.h"
#include "platform/errors/panic.h"

namespace platform::metrics {

enum class MetricType { kCounter, kGauge, kHistogram };

// Label name to value.
using Labels = std::map<std::string, std::string>;

// Naming and help of a counter or gauge. The full name is Namespace, Subsystem and Name joined by
// underscores, empty parts left out.
struct Opts {
  std::string Namespace{};
  std::string Subsystem{};
  std::string Name{};
  std::string Help{};
  Labels ConstLabels{};
};
using CounterOpts = Opts;
using GaugeOpts = Opts;

struct HistogramOpts {
  std::string Namespace{};
  std::string Subsystem{};
  std::string Name{};
  std::string Help{};
  Labels ConstLabels{};
  // Upper bounds, strictly increasing; the +Inf bucket is always added. Empty: DefBuckets().
  std::vector<double> Buckets{};
};

// .005, .01, .025, .05, .1, .25, .5, 1, 2.5, 5, 10.
const std::vector<double>& DefBuckets();

std::string BuildFQName(const std::string& ns, const std::string& subsystem,
                        const std::string& name);

// What a collector exports under one full name: its help, its constant labels and the names of
// the labels whose values vary. Invalid names are not rejected here but by Register (Err).
class Desc {
 public:
  Desc(std::string fq_name, std::string help, std::vector<std::string> variable_labels,
       Labels const_labels);

  const std::string& FQName() const { return fq_name_; }
  const std::string& Help() const { return help_; }
  const std::vector<std::string>& VariableLabels() const { return variable_labels_; }
  const Labels& ConstLabels() const { return const_labels_; }
  // None, or why the names are unusable.
  const errors::Error& Err() const { return err_; }
  // Identifies the exported series family: the full name and the constant label values.
  std::string ID() const;
  std::string String() const;

 private:
  std::string fq_name_;
  std::string help_;
  std::vector<std::string> variable_labels_;
  Labels const_labels_;
  errors::Error err_;
};
using DescPtr = std::shared_ptr<const Desc>;

struct Bucket {
  double UpperBound = 0;
  uint64_t CumulativeCount = 0;
};

// One collected series: its labels (constant and variable, sorted by name) and its value, or for
// a histogram its cumulative buckets (+Inf not included), count and sum.
struct Metric {
  DescPtr Desc;
  MetricType Type = MetricType::kCounter;
  std::vector<std::pair<std::string, std::string>> Labels;
  double Value = 0;
  std::vector<Bucket> Buckets;
  uint64_t SampleCount = 0;
  double SampleSum = 0;
};

class Collector {
 public:
  virtual ~Collector() = default;
  // Appends the descriptors of every metric the collector may export.
  virtual void Describe(std::vector<DescPtr>& descs) const = 0;
  // Appends the current value of every series the collector exports.
  virtual void Collect(std::vector<Metric>& metrics) const = 0;
};

// Describes c by collecting it once and appending the descriptor of each collected series.
void DescribeByCollect(const Collector& c, std::vector<DescPtr>& descs);

// One number with its descriptor and label values: what counters and gauges share.
class valueMetric : public Collector {
 public:
  void Describe(std::vector<DescPtr>& descs) const override;
  void Collect(std::vector<Metric>& metrics) const override;

 protected:
  valueMetric(DescPtr desc, std::vector<std::string> label_values, MetricType type)
      : desc_(std::move(desc)), label_values_(std::move(label_values)), type_(type) {}

  DescPtr desc_;
  std::vector<std::string> label_values_;
  MetricType type_;
  std::atomic<double> value_{0};
};

// A value that only goes up.
class Counter final : public valueMetric {
 public:
  Counter(DescPtr desc, std::vector<std::string> label_values)
      : valueMetric(std::move(desc), std::move(label_values), MetricType::kCounter) {}
  void Inc() { Add(1); }
  // Adds v; a negative v is a programming error.
  void Add(double v);
};

// A value that goes up and down.
class Gauge final : public valueMetric {
 public:
  Gauge(DescPtr desc, std::vector<std::string> label_values)
      : valueMetric(std::move(desc), std::move(label_values), MetricType::kGauge) {}
  void Set(double v) { value_.store(v); }
  void Inc() { Add(1); }
  void Dec() { Add(-1); }
  void Add(double v) { value_.fetch_add(v); }
  void Sub(double v) { value_.fetch_sub(v); }
};

// Counts observations into buckets by upper bound (an observation equal to a bound falls in
// that bucket) and keeps their count and sum.
class Histogram final : public Collector {
 public:
  // bounds: strictly increasing, without +Inf (callers validate; NewHistogram does).
  Histogram(DescPtr desc, std::vector<std::string> label_values, std::vector<double> bounds);
  void Observe(double v);
  void Describe(std::vector<DescPtr>& descs) const override;
  void Collect(std::vector<Metric>& metrics) const override;

 private:
  DescPtr desc_;
  std::vector<std::string> label_values_;
  std::vector<double> bounds_;
  std::unique_ptr<std::atomic<uint64_t>[]> counts_;  // one per bound, then +Inf; not cumulative
  std::atomic<uint64_t> count_{0};
  std::atomic<double> sum_{0};
};

std::shared_ptr<Counter> NewCounter(const CounterOpts& opts);
std::shared_ptr<Gauge> NewGauge(const GaugeOpts& opts);
// Buckets that are not strictly increasing, or a "le" constant label, are programming errors.
std::shared_ptr<Histogram> NewHistogram(const HistogramOpts& opts);

// A family of metrics of one kind that share a name and differ by the values of their variable
// labels. A series comes into being with the first WithLabelValues that names it.
template <typename M>
class MetricVec final : public Collector {
 public:
  using Factory = std::shared_ptr<M> (*)(const DescPtr&, std::vector<std::string>,
                                         const std::vector<double>&);

  MetricVec(DescPtr desc, Factory factory, std::vector<double> bounds)
      : desc_(std::move(desc)), factory_(factory), bounds_(std::move(bounds)) {}

  // The series with these label values (one per variable label, in order, valid UTF-8), made on
  // first use. A wrong number of values or invalid UTF-8 is a programming error.
  std::shared_ptr<M> WithLabelValues(const std::vector<std::string>& values);
  // The same, reporting a wrong number of values or invalid UTF-8 as an error.
  errors::Error GetMetricWithLabelValues(const std::vector<std::string>& values,
                                         std::shared_ptr<M>* out);

  void Describe(std::vector<DescPtr>& descs) const override { descs.push_back(desc_); }
  void Collect(std::vector<Metric>& metrics) const override {
    std::shared_lock lock(mu_);
    for (const auto& [values, m] : children_) m->Collect(metrics);
  }

 private:
  DescPtr desc_;
  Factory factory_;
  std::vector<double> bounds_;
  mutable std::shared_mutex mu_;
  std::map<std::vector<std::string>, std::shared_ptr<M>> children_;
};

using CounterVec = MetricVec<Counter>;
using GaugeVec = MetricVec<Gauge>;
using HistogramVec = MetricVec<Histogram>;

std::shared_ptr<CounterVec> NewCounterVec(const CounterOpts& opts,
                                          std::vector<std::string> label_names);
std::shared_ptr<GaugeVec> NewGaugeVec(const GaugeOpts& opts, std::vector<std::string> label_names);
std::shared_ptr<HistogramVec> NewHistogramVec(const HistogramOpts& opts,
                                              std::vector<std::string> label_names);

// Every series of one full name, as gathered.
struct MetricFamily {
  std::string Name{};
  std::string Help{};
  MetricType Type = MetricType::kCounter;
  std::vector<Metric> Metrics;  // sorted by label values
};

// "duplicate metrics collector registration attempted": the collector, or one exporting exactly
// the same descriptors, is registered already. ExistingCollector is the registered one.
class AlreadyRegisteredError final : public errors::ErrorBase {
 public:
  explicit AlreadyRegisteredError(std::shared_ptr<Collector> existing)
      : ExistingCollector(std::move(existing)) {}
  std::string Text() const override;
  std::shared_ptr<Collector> ExistingCollector;
};

class Registry {
 public:
  // Admits c after checking its descriptors: valid names, none exported twice (by c or by a
  // registered collector), and the same help and label names wherever a full name recurs. A
  // collector that describes nothing is admitted unchecked.
  errors::Error Register(std::shared_ptr<Collector> c);
  // Register; a failure is a programming error that stops the process.
  void MustRegister(std::shared_ptr<Collector> c);
  // Removes c; false when it was not registered.
  bool Unregister(const std::shared_ptr<Collector>& c);
  // The current series of every registered collector, by family, families sorted by name. Empty
  // families are left out.
  std::vector<MetricFamily> Gather() const;

 private:
  struct Entry {
    std::shared_ptr<Collector> collector;
    std::vector<std::string> desc_ids;
  };
  mutable std::mutex mu_;
  std::vector<Entry> collectors_;
  std::map<std::string, DescPtr> descs_by_id_;
  // Full name to the first descriptor registered under it and the number of descriptors using it.
  std::map<std::string, std::pair<DescPtr, size_t>> descs_by_name_;
};

// The process-wide registry.
Registry& DefaultRegistry();
errors::Error Register(std::shared_ptr<Collector> c);
void MustRegister(std::shared_ptr<Collector> c);

// The text exposition format, version 0.0.4: per family "# HELP" and "# TYPE" lines, then one
// line per sample; histograms as _bucket (with "le"), _sum and _count.
std::string TextFormat(const std::vector<MetricFamily>& families);

// Numbers as the exposition writes them: shortest form, exponent from 1e+06 and below 1e-04,
// "+Inf", "-Inf", "NaN".
std::string FormatFloat(double v);

// Implementation of MetricVec.

namespace internal {
errors::Error CheckLabelValues(const Desc& desc, const std::vector<std::string>& values);
}

template <typename M>
errors::Error MetricVec<M>::GetMetricWithLabelValues(const std::vector<std::string>& values,
                                                     std::shared_ptr<M>* out) {
  {
    std::shared_lock lock(mu_);
    auto it = children_.find(values);
    if (it != children_.end()) {
      *out = it->second;
      return errors::Error();
    }
  }
  if (errors::Error err = internal::CheckLabelValues(*desc_, values)) return err;
  std::unique_lock lock(mu_);
  auto& slot = children_[values];
  if (!slot) slot = factory_(desc_, values, bounds_);
  *out = slot;
  return errors::Error();
}

template <typename M>
std::shared_ptr<M> MetricVec<M>::WithLabelValues(const std::vector<std::string>& values) {
  std::shared_ptr<M> m;
  if (errors::Error err = GetMetricWithLabelValues(values, &m)) Panic(err.Text());
  return m;
}

}  // namespace platform::metrics
