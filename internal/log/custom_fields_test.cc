/*
 * Checks how CustomFields combines sums, maxima and free-form values, how derived contexts share
 * one record, and that concurrent updates from eight threads all count.
 */
#include "internal/log/custom_fields.h"

#include <cstdint>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace korrin::log {
namespace {

TEST(CustomFieldsTest, SumsMaximaAndMetadata) {
  CustomFields f;
  f.RecordSum("command_spawn_token_wait_ms", 3);
  f.RecordSum("command_spawn_token_wait_ms", 4);
  f.RecordSum("lowered", 10);
  // 10 and -12 sum to -2: sums may go negative.
  f.RecordSum("lowered", -12);
  f.RecordMax("peak", 5);
  f.RecordMax("peak", 2);
  f.RecordMetadata("reason", "first");
  f.RecordMetadata("reason", "second");
  f.RecordMetadata("both", "text");
  // "both" now holds text and a number; Fields reports the number.
  f.RecordSum("both", 1);
  f.RecordSum("wraps", INT64_MAX);
  // INT64_MAX plus 1 wraps to INT64_MIN.
  f.RecordSum("wraps", 1);

  platform::logger::Fields got = f.Fields();
  EXPECT_EQ(got.at("command_spawn_token_wait_ms").Text(), "7");
  EXPECT_EQ(got.at("lowered").Text(), "-2");
  EXPECT_EQ(got.at("peak").Text(), "5");
  EXPECT_EQ(got.at("reason").Text(), "second");
  EXPECT_EQ(got.at("both").Text(), "1");
  EXPECT_EQ(got.at("wraps").Text(), std::to_string(INT64_MIN));
  EXPECT_EQ(got.count("never"), 0u);
}

constexpr platform::context::Key kOtherKey{"other"};

TEST(CustomFieldsTest, Context) {
  platform::context::Context bg = platform::context::Context::Background();
  EXPECT_EQ(CustomFieldsFromContext(bg), nullptr);
  auto fields = std::make_shared<CustomFields>();
  platform::context::Context ctx = ContextWithCustomFields(bg, fields);
  CustomFieldsFromContext(ctx)->RecordSum("k", 1);
  // A context derived with another key still carries the record, so both calls add to fields: 1 +
  // 1 = 2.
  CustomFieldsFromContext(ctx.WithValue(&kOtherKey, 1))->RecordSum("k", 1);
  EXPECT_EQ(fields->Fields().at("k").Text(), "2");
  // A value of another kind under the key is no record.
  EXPECT_EQ(CustomFieldsFromContext(ContextWithCustomFields(bg, nullptr)), nullptr);
}

TEST(CustomFieldsTest, ConcurrentUpdatesLoseNothing) {
  CustomFields f;
  constexpr int kThreads = 8, kRounds = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&f, t] {
      for (int i = 0; i < kRounds; ++i) {
        f.RecordSum("sum", 1);
        // t * kRounds + i differs across all threads and rounds, from 0 to 8 * 2000 - 1 = 15999,
        // the expected maximum.
        f.RecordMax("max", t * kRounds + i);
        f.RecordMetadata("last", t);
        // Reads the fields now and then while other threads write, under the same mutex.
        if (i % 100 == 0) f.Fields();
      }
    });
  }
  for (auto& th : threads) th.join();
  platform::logger::Fields got = f.Fields();
  // 8 threads times 2000 rounds give 16000 additions; a lost update would leave fewer.
  EXPECT_EQ(got.at("sum").Text(), std::to_string(kThreads * kRounds));
  EXPECT_EQ(got.at("max").Text(), std::to_string(kThreads * kRounds - 1));
  EXPECT_EQ(got.count("last"), 1u);
}

}  // namespace
}  // namespace korrin::log
