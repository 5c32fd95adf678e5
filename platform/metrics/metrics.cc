/*
 * Builds metric descriptors, counters, gauges, histograms and a registry, and renders them in the
 * Prometheus text exposition format. A Desc checks its names and labels when built and keeps the
 * first problem in Err() instead of failing, so bad options surface when the collector is
 * registered; only a reserved "le" label or unordered buckets panic at creation. Register takes a
 * collector's descriptors, checks them against each other and the registry, and changes registry
 * state only after every check passes. Gather collects outside the lock and groups metrics into
 * families by full name, which TextFormat turns into lines.
 */
#include "platform/metrics/metrics.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

#include "platform/errors/errorf.h"
#include "platform/fmt/fmt.h"

namespace platform::metrics {
namespace {

// Digits are allowed anywhere but first and ':' is allowed, e.g. "http:requests_2" passes while
// "2xx" fails.
bool isMetricName(const std::string& s) {
  if (s.empty()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' ||
              (i > 0 && c >= '0' && c <= '9');
    if (!ok) return false;
  }
  return true;
}

bool isLabelName(const std::string& s) {
  // Label names differ from metric names: no ':' and no leading "__".
  if (s.empty() || s.starts_with("__")) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
              (i > 0 && c >= '0' && c <= '9');
    if (!ok) return false;
  }
  return true;
}

// Label names of a descriptor, constant and variable, sorted: what must agree wherever a full
// name recurs.
std::vector<std::string> labelNames(const Desc& d) {
  std::vector<std::string> names = d.VariableLabels();
  for (const auto& [name, value] : d.ConstLabels()) names.push_back(name);
  std::sort(names.begin(), names.end());
  return names;
}

// Const labels come first, then variable names paired with values up to the shorter list; sorting
// orders pairs by name, e.g. const env=prod with variable code=200 gives [(code,200),(env,prod)].
std::vector<std::pair<std::string, std::string>> labelPairs(
    const Desc& d, const std::vector<std::string>& values) {
  std::vector<std::pair<std::string, std::string>> pairs(d.ConstLabels().begin(),
                                                         d.ConstLabels().end());
  for (size_t i = 0; i < d.VariableLabels().size() && i < values.size(); ++i) {
    pairs.emplace_back(d.VariableLabels()[i], values[i]);
  }
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}

std::vector<double> checkedBuckets(const HistogramOpts& opts, const std::string& fq_name,
                                   const std::vector<std::string>& label_names) {
  // The name "le" is reserved for bucket bounds in TextFormat, so it panics whether constant or
  // variable.
  if (opts.ConstLabels.count("le") != 0 ||
      std::find(label_names.begin(), label_names.end(), "le") != label_names.end()) {
    Panic(fmt::Sprintf("\"le\" is not allowed as label name in histogram %s", fq_name));
  }
  std::vector<double> bounds = opts.Buckets.empty() ? DefBuckets() : opts.Buckets;
  // A trailing +Inf bound is dropped because TextFormat always writes the +Inf bucket from the
  // sample count.
  if (!bounds.empty() && std::isinf(bounds.back()) && bounds.back() > 0) bounds.pop_back();
  for (size_t i = 1; i < bounds.size(); ++i) {
    // Bounds must rise strictly; equal bounds or a NaN fail the < test and panic, e.g. [1, 1] or
    // [1, NaN].
    if (!(bounds[i - 1] < bounds[i])) {
      Panic(fmt::Sprintf("histogram buckets must be in increasing order: %s >= %s",
                         FormatFloat(bounds[i - 1]), FormatFloat(bounds[i])));
    }
  }
  return bounds;
}

// The bounds parameter is ignored; it gives counters and gauges the same factory signature as
// makeHistogram.
template <typename M>
std::shared_ptr<M> makeScalar(const DescPtr& desc, std::vector<std::string> values,
                              const std::vector<double>&) {
  return std::make_shared<M>(desc, std::move(values));
}

std::shared_ptr<Histogram> makeHistogram(const DescPtr& desc, std::vector<std::string> values,
                                         const std::vector<double>& bounds) {
  return std::make_shared<Histogram>(desc, std::move(values), bounds);
}

// The given label names become the descriptor's variable labels.
DescPtr descOf(const Opts& o, std::vector<std::string> label_names) {
  return std::make_shared<const Desc>(BuildFQName(o.Namespace, o.Subsystem, o.Name), o.Help,
                                      std::move(label_names), o.ConstLabels);
}

// Backslash and newline are always escaped, double quotes only when quotes is set, as inside label
// values but not in HELP text.
void escapeInto(std::string& out, std::string_view s, bool quotes) {
  for (char c : s) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (quotes && c == '"') {
      out += "\\\"";
    } else {
      out.push_back(c);
    }
  }
}

// Braces appear only when there are labels or a bound, and le goes last after the sorted labels,
// e.g. rpc_bucket{code="200",le="0.5"} 3.
void writeSample(std::string& out, const std::string& name, std::string_view suffix,
                 const std::vector<std::pair<std::string, std::string>>& labels,
                 const std::string* le, const std::string& value) {
  out += name;
  out += suffix;
  if (!labels.empty() || le != nullptr) {
    out.push_back('{');
    bool first = true;
    auto pair = [&](const std::string& k, const std::string& v) {
      if (!first) out.push_back(',');
      first = false;
      out += k;
      out += "=\"";
      escapeInto(out, v, true);
      out.push_back('"');
    };
    for (const auto& [k, v] : labels) pair(k, v);
    if (le != nullptr) pair("le", *le);
    out.push_back('}');
  }
  out.push_back(' ');
  out += value;
  out.push_back('\n');
}

const char* typeName(MetricType t) {
  switch (t) {
    case MetricType::kCounter:
      return "counter";
    case MetricType::kGauge:
      return "gauge";
    case MetricType::kHistogram:
      return "histogram";
  }
  // A type outside the switch prints as "untyped".
  return "untyped";
}

}  // namespace

const std::vector<double>& DefBuckets() {
  // Built once; every caller gets a reference to the same vector.
  static const std::vector<double> buckets = {.005, .01, .025, .05, .1, .25, .5, 1, 2.5, 5, 10};
  return buckets;
}

std::string BuildFQName(const std::string& ns, const std::string& subsystem,
                        const std::string& name) {
  // An empty name gives an empty full name whatever the other parts, which Desc then rejects;
  // empty parts are skipped, e.g. ("app", "", "requests") gives "app_requests".
  if (name.empty()) return "";
  std::string out;
  for (const std::string* part : {&ns, &subsystem, &name}) {
    if (part->empty()) continue;
    if (!out.empty()) out.push_back('_');
    out += *part;
  }
  return out;
}

Desc::Desc(std::string fq_name, std::string help, std::vector<std::string> variable_labels,
           Labels const_labels)
    : fq_name_(std::move(fq_name)),
      help_(std::move(help)),
      variable_labels_(std::move(variable_labels)),
      const_labels_(std::move(const_labels)) {
  // Checks run in order and stop at the first failure, which is kept in err_; later labels are not
  // looked at.
  if (!isMetricName(fq_name_)) {
    err_ = errors::Errorf("%q is not a valid metric name", fq_name_);
    return;
  }
  std::set<std::string> seen;
  for (const auto& [name, value] : const_labels_) {
    if (!isLabelName(name)) {
      err_ = errors::Errorf("%q is not a valid label name for metric %q", name, fq_name_);
      return;
    }
    // Constant values are checked here; variable values are checked per use by CheckLabelValues.
    if (!fmt::ValidUTF8(value)) {
      err_ = errors::Errorf("label value %q is not valid UTF-8", value);
      return;
    }
    seen.insert(name);
  }
  // seen already holds the constant names, so a variable label repeating a constant or another
  // variable is a duplicate.
  for (const std::string& name : variable_labels_) {
    if (!isLabelName(name)) {
      err_ = errors::Errorf("%q is not a valid label name for metric %q", name, fq_name_);
      return;
    }
    if (!seen.insert(name).second) {
      err_ = errors::Errorf("duplicate label name %q for metric %q", name, fq_name_);
      return;
    }
  }
}

// Joins the full name and constant label pairs with 0xFF bytes, which never occur in valid UTF-8
// and so can't be mistaken for part of a name or value. Variable labels take no part, so
// descriptors differing only in them share an ID.
std::string Desc::ID() const {
  std::string id = fq_name_;
  for (const auto& [name, value] : const_labels_) {
    id.push_back('\xff');
    id += name;
    id.push_back('\xff');
    id += value;
  }
  return id;
}

std::string Desc::String() const {
  std::string out = fmt::Sprintf("Desc{fqName: %q, help: %q, constLabels: {", fq_name_, help_);
  bool first = true;
  for (const auto& [name, value] : const_labels_) {
    if (!first) out += ",";
    first = false;
    out += fmt::Sprintf("%s=%q", name, value);
  }
  out += "}, variableLabels: [";
  for (size_t i = 0; i < variable_labels_.size(); ++i) {
    if (i > 0) out += " ";
    out += variable_labels_[i];
  }
  out += "]}";
  return out;
}

// Descriptors come from the metrics collected at this moment, one per metric.
void DescribeByCollect(const Collector& c, std::vector<DescPtr>& descs) {
  std::vector<Metric> metrics;
  c.Collect(metrics);
  for (const Metric& m : metrics) descs.push_back(m.Desc);
}

namespace internal {

errors::Error CheckLabelValues(const Desc& desc, const std::vector<std::string>& values) {
  // The count must match exactly, e.g. two variable labels with one value fails.
  if (values.size() != desc.VariableLabels().size()) {
    return errors::Errorf(
        "inconsistent label cardinality for metric %q: expected %d label values "
        "but got %d",
        desc.FQName(), desc.VariableLabels().size(), values.size());
  }
  for (const std::string& v : values) {
    if (!fmt::ValidUTF8(v)) return errors::Errorf("label value %q is not valid UTF-8", v);
  }
  // An empty Error means the values are usable.
  return errors::Error();
}

}  // namespace internal

void Counter::Add(double v) {
  // A negative step panics, so a counter only goes up.
  if (v < 0) Panic("counter cannot decrease in value");
  value_.fetch_add(v);
}

void valueMetric::Describe(std::vector<DescPtr>& descs) const { descs.push_back(desc_); }

void valueMetric::Collect(std::vector<Metric>& metrics) const {
  Metric m;
  m.Desc = desc_;
  m.Type = type_;
  // Labels come out sorted by name, with constant and variable labels merged.
  m.Labels = labelPairs(*desc_, label_values_);
  m.Value = value_.load();
  metrics.push_back(std::move(m));
}

Histogram::Histogram(DescPtr desc, std::vector<std::string> label_values,
                     std::vector<double> bounds)
    : desc_(std::move(desc)),
      label_values_(std::move(label_values)),
      bounds_(std::move(bounds)),
      counts_(new std::atomic<uint64_t>[bounds_.size() + 1]) {
  for (size_t i = 0; i <= bounds_.size(); ++i) counts_[i].store(0);
}

// Slot, sum and count are three separate atomics, so a reader can see them part-way. lower_bound
// puts a value equal to a bound into that bound's slot, e.g. with bounds [1, 5], 1 counts in slot
// 0, 3 in slot 1 and 7 in slot 2.
void Histogram::Observe(double v) {
  // The first bucket whose bound is not below v; NaN lands in +Inf.
  size_t i =
      static_cast<size_t>(std::lower_bound(bounds_.begin(), bounds_.end(), v) - bounds_.begin());
  // NaN compares false with every bound, so lower_bound alone would return slot 0.
  if (std::isnan(v)) i = bounds_.size();
  counts_[i].fetch_add(1);
  sum_.fetch_add(v);
  count_.fetch_add(1);
}

void Histogram::Describe(std::vector<DescPtr>& descs) const { descs.push_back(desc_); }

void Histogram::Collect(std::vector<Metric>& metrics) const {
  Metric m;
  m.Desc = desc_;
  m.Type = MetricType::kHistogram;
  m.Labels = labelPairs(*desc_, label_values_);
  uint64_t cumulative = 0;
  // Slots hold per-bucket counts while the reported buckets are running totals, e.g. slots [2, 1,
  // 4] with bounds [1, 5] give (1, 2), (5, 3) and 7 overall.
  for (size_t i = 0; i < bounds_.size(); ++i) {
    cumulative += counts_[i].load();
    m.Buckets.push_back(Bucket{bounds_[i], cumulative});
  }
  cumulative += counts_[bounds_.size()].load();
  // Concurrent observations may be half-way through; the count never falls below the buckets.
  m.SampleCount = std::max(cumulative, count_.load());
  m.SampleSum = sum_.load();
  metrics.push_back(std::move(m));
}

std::shared_ptr<Counter> NewCounter(const CounterOpts& opts) {
  // No variable labels; an invalid name still yields a metric, and the descriptor's error shows up
  // on registration.
  return std::make_shared<Counter>(descOf(opts, {}), std::vector<std::string>());
}

std::shared_ptr<Gauge> NewGauge(const GaugeOpts& opts) {
  return std::make_shared<Gauge>(descOf(opts, {}), std::vector<std::string>());
}

std::shared_ptr<Histogram> NewHistogram(const HistogramOpts& opts) {
  Opts o{opts.Namespace, opts.Subsystem, opts.Name, opts.Help, opts.ConstLabels};
  DescPtr desc = descOf(o, {});
  // Bucket checks panic here at creation, unlike name problems.
  std::vector<double> bounds = checkedBuckets(opts, desc->FQName(), {});
  return std::make_shared<Histogram>(desc, std::vector<std::string>(), std::move(bounds));
}

std::shared_ptr<CounterVec> NewCounterVec(const CounterOpts& opts,
                                          std::vector<std::string> label_names) {
  return std::make_shared<CounterVec>(descOf(opts, std::move(label_names)), &makeScalar<Counter>,
                                      std::vector<double>());
}

std::shared_ptr<GaugeVec> NewGaugeVec(const GaugeOpts& opts, std::vector<std::string> label_names) {
  return std::make_shared<GaugeVec>(descOf(opts, std::move(label_names)), &makeScalar<Gauge>,
                                    std::vector<double>());
}

std::shared_ptr<HistogramVec> NewHistogramVec(const HistogramOpts& opts,
                                              std::vector<std::string> label_names) {
  Opts o{opts.Namespace, opts.Subsystem, opts.Name, opts.Help, opts.ConstLabels};
  // label_names is copied, not moved, since checkedBuckets reads it next.
  DescPtr desc = descOf(o, label_names);
  std::vector<double> bounds = checkedBuckets(opts, desc->FQName(), label_names);
  return std::make_shared<HistogramVec>(desc, &makeHistogram, std::move(bounds));
}

std::string AlreadyRegisteredError::Text() const {
  return "duplicate metrics collector registration attempted";
}

errors::Error Registry::Register(std::shared_ptr<Collector> c) {
  std::vector<DescPtr> descs;
  // Describe runs before the lock is taken.
  c->Describe(descs);
  std::lock_guard lock(mu_);
  std::set<std::string> ids;
  std::map<std::string, DescPtr> names;  // full names first met in this collector
  DescPtr duplicate;
  for (const DescPtr& d : descs) {
    // An invalid descriptor rejects the whole collector, wrapping its stored error.
    if (d->Err()) return errors::Errorf("descriptor %s is invalid: %w", d->String(), d->Err());
    std::string id = d->ID();
    // The same ID twice within one collector is an error in itself.
    if (!ids.insert(id).second) {
      return errors::Errorf(
          "descriptor %s already exists with the same fully-qualified name and const label values",
          d->String());
    }
    // Only the first descriptor already known by ID is kept; its error is decided after the loop,
    // once the consistency checks have passed.
    if (!duplicate && descs_by_id_.count(id) != 0) duplicate = d;
    const Desc* known = nullptr;
    // A same-named descriptor must agree with the registered one or, when there is none, with the
    // first met earlier in this collector.
    if (auto it = descs_by_name_.find(d->FQName()); it != descs_by_name_.end()) {
      known = it->second.first.get();
    } else if (auto it2 = names.find(d->FQName()); it2 != names.end()) {
      known = it2->second.get();
    } else {
      names[d->FQName()] = d;
    }
    if (known != nullptr && (known->Help() != d->Help() || labelNames(*known) != labelNames(*d))) {
      return errors::Errorf(
          "a previously registered descriptor with the same fully-qualified name as %s has "
          "different label names or a different help string",
          d->String());
    }
  }
  // A collector whose whole sorted set of IDs equals that of one already registered is reported as
  // that collector registered again; a partial overlap gets the generic error.
  if (duplicate) {
    std::vector<std::string> mine(ids.begin(), ids.end());
    for (const Entry& e : collectors_) {
      if (e.desc_ids == mine) return errors::Make<AlreadyRegisteredError>(e.collector);
    }
    return errors::Errorf(
        "descriptor %s already exists with the same fully-qualified name and const label values",
        duplicate->String());
  }
  // Nothing was changed before this point, so any failure above leaves the registry as it was.
  for (const DescPtr& d : descs) {
    descs_by_id_[d->ID()] = d;
    auto& slot = descs_by_name_[d->FQName()];
    // The name slot keeps its first descriptor and counts how many registered descriptors share
    // the name.
    if (!slot.first) slot.first = d;
    ++slot.second;
  }
  // ids is a std::set, so desc_ids is sorted, matching the comparison above; a collector with no
  // descriptors passes every check and is added each time.
  collectors_.push_back(Entry{std::move(c), std::vector<std::string>(ids.begin(), ids.end())});
  return errors::Error();
}

void Registry::MustRegister(std::shared_ptr<Collector> c) {
  // Any registration error becomes a panic with its text.
  if (errors::Error err = Register(std::move(c))) Panic(err.Text());
}

bool Registry::Unregister(const std::shared_ptr<Collector>& c) {
  std::lock_guard lock(mu_);
  // Collectors are matched by pointer identity, not by their descriptors.
  auto it = std::find_if(collectors_.begin(), collectors_.end(),
                         [&](const Entry& e) { return e.collector == c; });
  if (it == collectors_.end()) return false;
  for (const std::string& id : it->desc_ids) {
    auto d = descs_by_id_.find(id);
    if (d == descs_by_id_.end()) continue;
    auto n = descs_by_name_.find(d->second->FQName());
    // The name entry goes away only with its last descriptor; until then it keeps its first
    // descriptor, even one from the removed collector.
    if (n != descs_by_name_.end() && --n->second.second == 0) descs_by_name_.erase(n);
    descs_by_id_.erase(d);
  }
  collectors_.erase(it);
  return true;
}

std::vector<MetricFamily> Registry::Gather() const {
  std::vector<std::shared_ptr<Collector>> collectors;
  {
    std::lock_guard lock(mu_);
    // Pointers are copied under the lock so Collect runs without it.
    for (const Entry& e : collectors_) collectors.push_back(e.collector);
  }
  std::map<std::string, MetricFamily> families;
  for (const auto& c : collectors) {
    std::vector<Metric> metrics;
    c->Collect(metrics);
    for (Metric& m : metrics) {
      MetricFamily& f = families[m.Desc->FQName()];
      // The first metric met for a name sets the family's help and type.
      if (f.Name.empty()) {
        f.Name = m.Desc->FQName();
        f.Help = m.Desc->Help();
        f.Type = m.Type;
      }
      f.Metrics.push_back(std::move(m));
    }
  }
  std::vector<MetricFamily> out;
  // families is a std::map, so families come out sorted by name, and each family's metrics are
  // then sorted by their label pairs.
  for (auto& [name, f] : families) {
    std::sort(f.Metrics.begin(), f.Metrics.end(),
              [](const Metric& a, const Metric& b) { return a.Labels < b.Labels; });
    out.push_back(std::move(f));
  }
  return out;
}

Registry& DefaultRegistry() {
  // Created once and never destroyed.
  static Registry* registry = new Registry();
  return *registry;
}

errors::Error Register(std::shared_ptr<Collector> c) {
  return DefaultRegistry().Register(std::move(c));
}

void MustRegister(std::shared_ptr<Collector> c) { DefaultRegistry().MustRegister(std::move(c)); }

std::string FormatFloat(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  char buf[64];
  auto sci = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view s(buf, static_cast<size_t>(sci.ptr - buf));
  int exp = 0;
  size_t e = s.find('e');
  // from_chars takes no leading '+', so it is skipped, while a '-' is kept and parsed as the sign.
  std::from_chars(s.data() + e + (s[e + 1] == '+' ? 2 : 1), s.data() + s.size(), exp);
  // Exponents below -4 or from 6 on stay scientific, e.g. 1e-05 and 1e+06, while 0.005 and 2.5
  // print in fixed form.
  if (exp < -4 || exp >= 6) return std::string(s);
  auto fixed = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, fixed.ptr);
}

std::string TextFormat(const std::vector<MetricFamily>& families) {
  std::string out;
  for (const MetricFamily& f : families) {
    // A family with no metrics writes nothing, not even HELP and TYPE.
    if (f.Metrics.empty()) continue;
    out += "# HELP " + f.Name + " ";
    escapeInto(out, f.Help, false);
    out += "\n# TYPE " + f.Name + " " + typeName(f.Type) + "\n";
    for (const Metric& m : f.Metrics) {
      if (m.Type != MetricType::kHistogram) {
        writeSample(out, f.Name, "", m.Labels, nullptr, FormatFloat(m.Value));
        continue;
      }
      for (const Bucket& b : m.Buckets) {
        std::string le = FormatFloat(b.UpperBound);
        writeSample(out, f.Name, "_bucket", m.Labels, &le, std::to_string(b.CumulativeCount));
      }
      // The +Inf bucket always carries the full sample count; _sum and _count follow it.
      std::string inf = "+Inf";
      writeSample(out, f.Name, "_bucket", m.Labels, &inf, std::to_string(m.SampleCount));
      writeSample(out, f.Name, "_sum", m.Labels, nullptr, FormatFloat(m.SampleSum));
      writeSample(out, f.Name, "_count", m.Labels, nullptr, std::to_string(m.SampleCount));
    }
  }
  return out;
}

}  // namespace platform::metrics
