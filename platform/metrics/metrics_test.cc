/*
 * Exercises the metrics package end to end: each test builds collectors, registers them in its own
 * Registry so names never clash between tests, updates them and checks what Gather and TextFormat
 * produce. Besides the exposition of every kind, the tests cover registration conflicts, the
 * programming errors that stop the process (run as death tests expecting exit code 2 and a
 * message), default buckets, FormatFloat's switch to exponents, and increments racing from several
 * threads.
 */
#include "platform/metrics/metrics.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <thread>

namespace platform::metrics {
namespace {

using ::testing::HasSubstr;

// The expected text shows every ordering rule at once: families by full name, series within a
// family by their variable label values in declared order (flag, then enabled), labels within a
// line by name, and "le" always last on bucket lines.
TEST(Metrics, ExpositionOfEveryKind) {
  Registry r;
  auto checks =
      NewCounterVec({.Name = "x_checks_total", .Help = "Checks\\done\nhere"}, {"flag", "enabled"});
  // BuildFQName joins Namespace "x" and Name "running" into x_running.
  auto running = NewGauge({.Namespace = "x", .Name = "running", .Help = "Running"});
  // The constant label zone=a is merged and sorted with the variable label op, so op comes first;
  // three bounds give four bucket lines once +Inf is added.
  auto wait = NewHistogramVec({.Name = "x_wait_seconds",
                               .Help = "Wait",
                               .ConstLabels = {{"zone", "a"}},
                               .Buckets = {0.001, 0.5, 1}},
                              {"op"});
  r.MustRegister(checks);
  r.MustRegister(running);
  r.MustRegister(wait);

  checks->WithLabelValues({"b_flag", "true"})->Inc();
  // This call and the next name the same values and so reach one child: 2.5 + 1 gives 3.5.
  checks->WithLabelValues({"a_flag", "false"})->Add(2.5);
  checks->WithLabelValues({"a_flag", "false"})->Inc();
  checks->WithLabelValues({"q\"\\\n", "true"})->Inc();
  running->Set(3);
  // Set(3) then Dec() leaves 2.
  running->Dec();
  auto h = wait->WithLabelValues({"get"});
  h->Observe(0.5);  // on a bound: counted in that bucket
  // 0.0001 falls in le=0.001 and 7 exceeds every bound, so only +Inf holds it: the cumulative
  // counts are 1, 2, 2, 3 and the sum is 0.5 + 0.0001 + 7 = 7.5001.
  h->Observe(0.0001);
  h->Observe(7);

  EXPECT_EQ(TextFormat(r.Gather()),
            "# HELP x_checks_total Checks\\\\done\\nhere\n"
            "# TYPE x_checks_total counter\n"
            "x_checks_total{enabled=\"false\",flag=\"a_flag\"} 3.5\n"
            "x_checks_total{enabled=\"true\",flag=\"b_flag\"} 1\n"
            "x_checks_total{enabled=\"true\",flag=\"q\\\"\\\\\\n\"} 1\n"
            "# HELP x_running Running\n"
            "# TYPE x_running gauge\n"
            "x_running 2\n"
            "# HELP x_wait_seconds Wait\n"
            "# TYPE x_wait_seconds histogram\n"
            "x_wait_seconds_bucket{op=\"get\",zone=\"a\",le=\"0.001\"} 1\n"
            "x_wait_seconds_bucket{op=\"get\",zone=\"a\",le=\"0.5\"} 2\n"
            "x_wait_seconds_bucket{op=\"get\",zone=\"a\",le=\"1\"} 2\n"
            "x_wait_seconds_bucket{op=\"get\",zone=\"a\",le=\"+Inf\"} 3\n"
            "x_wait_seconds_sum{op=\"get\",zone=\"a\"} 7.5001\n"
            "x_wait_seconds_count{op=\"get\",zone=\"a\"} 3\n");
}

// No WithLabelValues call means the vector has no children, so its family is empty and Gather
// leaves it out entirely.
TEST(Metrics, VectorWithoutSeriesIsNotExposed) {
  Registry r;
  r.MustRegister(NewCounterVec({.Name = "x_total", .Help = "h"}, {"a"}));
  EXPECT_EQ(TextFormat(r.Gather()), "");
}

TEST(Metrics, RegistrationConflicts) {
  Registry r;
  auto first = NewCounterVec({.Name = "x_total", .Help = "h"}, {"a"});
  // Register returns an Error that converts to false on success.
  ASSERT_FALSE(r.Register(first));

  // The same collector, or another one exporting the same descriptors.
  for (auto c :
       {std::shared_ptr<Collector>(first),
        std::shared_ptr<Collector>(NewCounterVec({.Name = "x_total", .Help = "h"}, {"a"}))}) {
    platform::errors::Error err = r.Register(c);
    auto already = platform::errors::As<AlreadyRegisteredError>(err);
    ASSERT_TRUE(already) << err.Text();
    // Even the second, distinct vector is told about the collector registered first, because its
    // descriptor has the same ID.
    EXPECT_EQ(already->ExistingCollector, first);
    EXPECT_EQ(err.Text(), "duplicate metrics collector registration attempted");
  }

  struct Case {
    std::shared_ptr<Collector> c;
    const char* text;
  };
  // The first two cases reuse x_total with other help or other label names, and both report
  // different label names; the rest break naming rules: a name starting with a digit, a label name
  // starting with two underscores, a repeated label name.
  const Case cases[] = {
      {NewCounter({.Name = "x_total", .Help = "other"}), "has different label names"},
      {NewGaugeVec({.Name = "x_total", .Help = "h"}, {"b"}), "has different label names"},
      {NewCounter({.Name = "9x", .Help = "h"}), "\"9x\" is not a valid metric name"},
      {NewCounterVec({.Name = "y", .Help = "h"}, {"__a"}), "\"__a\" is not a valid label name"},
      {NewCounterVec({.Name = "y", .Help = "h"}, {"a", "a"}), "duplicate label name \"a\""},
  };
  for (const Case& c : cases) {
    platform::errors::Error err = r.Register(c.c);
    EXPECT_THAT(err.Text(), HasSubstr(c.text));
  }

  // A distinct constant label value makes a distinct descriptor under the same name.
  EXPECT_FALSE(
      r.Register(NewCounter({.Name = "z_total", .Help = "h", .ConstLabels = {{"s", "1"}}})));
  // Same full name, help and label names, but another constant label value: the ID differs, so
  // this is no duplicate.
  EXPECT_FALSE(
      r.Register(NewCounter({.Name = "z_total", .Help = "h", .ConstLabels = {{"s", "2"}}})));
  // Unregistering frees the name.
  EXPECT_TRUE(r.Unregister(first));
  // The second Unregister finds nothing and returns false; registering again afterwards succeeds
  // because the name was freed.
  EXPECT_FALSE(r.Unregister(first));
  EXPECT_FALSE(r.Register(first));
}

TEST(MetricsDeathTest, MustRegisterStopsOnDuplicate) {
  Registry r;
  auto c = NewCounter({.Name = "x_total", .Help = "h"});
  r.MustRegister(c);
  // The panic message carries a "panic: " prefix before the registration error text.
  EXPECT_EXIT(r.MustRegister(c), ::testing::ExitedWithCode(2),
              "panic: duplicate metrics collector registration attempted");
}

TEST(MetricsDeathTest, ProgrammingErrors) {
  auto vec = NewCounterVec({.Name = "x_total", .Help = "h"}, {"a", "b"});
  EXPECT_EXIT(vec->WithLabelValues({"only"}), ::testing::ExitedWithCode(2),
              "inconsistent label cardinality");
  EXPECT_EXIT(vec->WithLabelValues({"a", "\xff"}), ::testing::ExitedWithCode(2), "not valid UTF-8");
  EXPECT_EXIT(NewCounter({.Name = "c", .Help = "h"})->Add(-1), ::testing::ExitedWithCode(2),
              "counter cannot decrease");
  EXPECT_EXIT(NewHistogram({.Name = "h", .Help = "h", .Buckets = {1, 1}}),
              ::testing::ExitedWithCode(2), "increasing order");
  EXPECT_EXIT(NewHistogramVec({.Name = "h", .Help = "h"}, {"le"}), ::testing::ExitedWithCode(2),
              "\"le\" is not allowed");

  // Unlike WithLabelValues, the error-returning form reports the wrong count and leaves out null.
  std::shared_ptr<Counter> out;
  EXPECT_TRUE(vec->GetMetricWithLabelValues({"only"}, &out));
  EXPECT_FALSE(out);
}

TEST(Metrics, DefaultBucketsAndDescribeByCollect) {
  auto h = NewHistogram({.Name = "h_seconds", .Help = "h"});
  std::vector<Metric> metrics;
  h->Collect(metrics);
  ASSERT_EQ(metrics.size(), 1u);
  // Empty Buckets selects DefBuckets, 11 bounds from .005 to 10; the +Inf bucket never appears in
  // Metric::Buckets.
  ASSERT_EQ(metrics[0].Buckets.size(), DefBuckets().size());
  EXPECT_EQ(metrics[0].Buckets.front().UpperBound, 0.005);
  EXPECT_EQ(metrics[0].Buckets.back().UpperBound, 10);

  std::vector<DescPtr> descs;
  // DescribeByCollect collects once; one series yields one descriptor.
  DescribeByCollect(*h, descs);
  ASSERT_EQ(descs.size(), 1u);
  EXPECT_EQ(descs[0]->FQName(), "h_seconds");
}

// The cases straddle both exponent thresholds: 0.0001 stays plain while 0.00001 does not, and
// 123456 stays plain while 1e6 does not.
TEST(Metrics, FormatFloat) {
  const std::pair<double, const char*> cases[] = {
      {0, "0"},
      {1, "1"},
      {-2.5, "-2.5"},
      {0.001, "0.001"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {123456, "123456"},
      {1e6, "1e+06"},
      {1234567, "1.234567e+06"},
      {std::numeric_limits<double>::infinity(), "+Inf"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
  };
  for (const auto& [v, text] : cases) EXPECT_EQ(FormatFloat(v), text) << v;
}

// Four threads each add 10000 to one counter child and one histogram, so every total must be
// 40000.
TEST(Metrics, ConcurrentIncrementsAreAllCounted) {
  Registry r;
  auto vec = NewCounterVec({.Name = "x_total", .Help = "h"}, {"t"});
  auto h = NewHistogram({.Name = "y", .Help = "h", .Buckets = {1}});
  r.MustRegister(vec);
  r.MustRegister(h);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        // The first call from any thread creates the child under the exclusive lock; racing
        // callers either find it under the shared lock or see the slot already filled, so all
        // increments land in one series.
        vec->WithLabelValues({"same"})->Inc();
        h->Observe(0.5);
      }
    });
  }
  for (auto& t : threads) t.join();
  std::string text = TextFormat(r.Gather());
  EXPECT_THAT(text, HasSubstr("x_total{t=\"same\"} 40000\n"));
  EXPECT_THAT(text, HasSubstr("y_bucket{le=\"1\"} 40000\n"));
  EXPECT_THAT(text, HasSubstr("y_count 40000\n"));
}

}  // namespace
}  // namespace platform::metrics
