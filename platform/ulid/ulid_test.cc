/*
 * Tests the ULID text form and layout, the time limit, and how Monotonic increments, carries,
 * overflows, refills its buffer and reports failures, with sources that give scripted bytes or
 * fail on purpose.
 */
#include "platform/ulid/ulid.h"

#include <deque>

#include <gtest/gtest.h>

namespace platform::ulid {
namespace {

// Hands out scripted bytes, then zeros; or fails once the script is used up when strict.
class ScriptedSource : public RandomSource {
 public:
  explicit ScriptedSource(std::vector<uint8_t> bytes, int* reads = nullptr, bool strict = false)
      : bytes_(bytes.begin(), bytes.end()), reads_(reads), strict_(strict) {}
  // Monotonic always asks for a whole 4096-byte buffer, so a strict script shorter than that fails
  // on the very first read, and a non-strict one pads the rest with zeros.
  errors::Error Read(std::span<uint8_t> p) override {
    if (reads_) ++*reads_;
    if (strict_ && bytes_.size() < p.size()) return errors::New("random source exhausted");
    for (uint8_t& b : p) {
      b = bytes_.empty() ? 0 : bytes_.front();
      if (!bytes_.empty()) bytes_.pop_front();
    }
    return nullptr;
  }

 private:
  std::deque<uint8_t> bytes_;
  int* reads_;
  bool strict_;
};

std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

ULID mustNew(uint64_t ms, MonotonicReader& entropy) {
  ULID id;
  // A failure is recorded but the id is still returned, so the test goes on running.
  errors::Error err = New(ms, entropy, &id);
  EXPECT_FALSE(err) << err.Text();
  return id;
}

TEST(ULIDTest, TextForm) {
  ULID zero;
  EXPECT_EQ(zero.String(), "00000000000000000000000000");
  ULID ones;
  ones.bytes.fill(0xFF);
  // All 128 bits set give "7" for the 3-bit first digit and "Z", 31, for every other digit.
  EXPECT_EQ(ones.String(), "7ZZZZZZZZZZZZZZZZZZZZZZZZZ");
  // 0x01563e3ab5d3d6764c61efb99302bd5b: time 1469922850259 ms.
  ULID id;
  const uint8_t b[16] = {0x01, 0x56, 0x3e, 0x3a, 0xb5, 0xd3, 0xd6, 0x76,
                         0x4c, 0x61, 0xef, 0xb9, 0x93, 0x02, 0xbd, 0x5b};
  std::copy(b, b + 16, id.bytes.begin());
  EXPECT_EQ(id.String(), "01ARZ3NDEKTSV4RRFFQ69G5FAV");
}

TEST(ULIDTest, LayoutAndTimeLimit) {
  Monotonic m(
      std::make_unique<ScriptedSource>(std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  ULID id = mustNew(1469922850259, m);
  EXPECT_EQ(id.String().substr(0, 10), "01ARZ3NDEK");
  EXPECT_EQ(std::vector<uint8_t>(id.bytes.begin() + 6, id.bytes.end()),
            (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));

  ULID out;
  // The time is checked before any entropy is drawn.
  EXPECT_EQ(New(kMaxTime + 1, m, &out), ErrBigTime());
  EXPECT_EQ(ErrBigTime().Text(), "ulid: time too big");
  EXPECT_FALSE(New(kMaxTime, m, &out));
  // The first 10 digits are 3 + 9 * 5 = 48 bits, exactly the time, all ones here.
  EXPECT_EQ(out.String().substr(0, 10), "7ZZZZZZZZZ");
}

TEST(MonotonicTest, IncrementsWithinOneMillisecond) {
  // Fresh part, then increments: 0 and 0xFFFFFFFF are drawn again, 0x00000001 gives 2, then
  // 0xFFFFFFFE gives the largest increment, 2^32 - 1.
  const std::vector<uint8_t> fresh = {0, 0, 0, 0, 0, 0, 0, 0, 0, 7};
  Monotonic m(std::make_unique<ScriptedSource>(concat(
      {fresh, {0, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0xFF}, {1, 0, 0, 0}, {0xFE, 0xFF, 0xFF, 0xFF}})));
  // b rejects the draws 0 and 0xFFFFFFFF, then 0x00000001 gives an increment of 2: 7 + 2 = 9. c's
  // draw 0xFFFFFFFE gives 2^32 - 1, added to 9.
  ULID a = mustNew(5, m), b = mustNew(5, m), c = mustNew(5, m);
  EXPECT_EQ(a.bytes[15], 7);
  EXPECT_EQ(b.bytes[15], 9);
  uint64_t c_low = 0;
  for (size_t i = 6; i < 16; ++i) c_low = c_low << 8 | c.bytes[i];
  EXPECT_EQ(c_low, 9 + 4294967295ull);
  EXPECT_LT(a.String(), b.String());
  EXPECT_LT(b.String(), c.String());
  // All three share one millisecond, so the first 10 digits, which hold the time, are equal.
  EXPECT_EQ(a.String().substr(0, 10), c.String().substr(0, 10));
}

TEST(MonotonicTest, NewMillisecondDrawsFreshBytes) {
  Monotonic m(std::make_unique<ScriptedSource>(
      concat({{0, 0, 0, 0, 0, 0, 0, 0, 0, 9}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 3}})));
  EXPECT_EQ(mustNew(5, m).bytes[15], 9);
  EXPECT_EQ(mustNew(6, m).bytes[15], 3);
}

TEST(MonotonicTest, LowPartCarriesIntoHighPart) {
  // hi_ is 0x0001 and lo_ is all ones; an increment of 2 wraps lo_ to 1 and carries hi_ to 2.
  std::vector<uint8_t> fresh = {0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  Monotonic m(std::make_unique<ScriptedSource>(concat({fresh, {1, 0, 0, 0}})));
  mustNew(5, m);
  ULID b = mustNew(5, m);
  EXPECT_EQ(std::vector<uint8_t>(b.bytes.begin() + 6, b.bytes.end()),
            (std::vector<uint8_t>{0, 2, 0, 0, 0, 0, 0, 0, 0, 1}));
}

TEST(MonotonicTest, OverflowFailsAndKeepsTheWrappedValue) {
  std::vector<uint8_t> ones(10, 0xFF);
  // The draw 1 gives an increment of 2, which wraps the all-ones part; the later draw 3 gives an
  // increment of 4.
  Monotonic m(std::make_unique<ScriptedSource>(concat({ones, {1, 0, 0, 0}, {3, 0, 0, 0}})));
  mustNew(5, m);
  std::array<uint8_t, 10> p{};
  EXPECT_EQ(m.MonotonicRead(5, p), ErrMonotonicOverflow());
  EXPECT_EQ(ErrMonotonicOverflow().Text(), "ulid: monotonic entropy overflow");
  // All ones plus 2 wraps to 1.
  EXPECT_EQ(p, (std::array<uint8_t, 10>{0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
  // The wrapped value is the new base: plus 4 gives 5.
  EXPECT_FALSE(m.MonotonicRead(5, p));
  EXPECT_EQ(p[9], 5);
}

TEST(MonotonicTest, FailedDrawKeepsTheLastRandomPart) {
  std::vector<uint8_t> fresh = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  auto src = std::make_unique<ScriptedSource>(fresh, nullptr, /*strict=*/true);
  Monotonic m(std::move(src));
  // The first read asks the source for a whole buffer, which the strict script cannot give.
  std::array<uint8_t, 10> p{};
  // The failed fill leaves both the kept state and p untouched, so p stays all zeros.
  errors::Error err = m.MonotonicRead(5, p);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text(), "random source exhausted");
  EXPECT_EQ(p, (std::array<uint8_t, 10>{}));
}

TEST(MonotonicTest, ReadsTheSourceAWholeBufferAtATime) {
  int reads = 0;
  Monotonic m(std::make_unique<ScriptedSource>(std::vector<uint8_t>(), &reads));
  std::array<uint8_t, 10> p{};
  // Zero bytes make every part zero, so each read is fresh: 409 reads fit in one buffer.
  for (int i = 0; i < 409; ++i) ASSERT_FALSE(m.MonotonicRead(static_cast<uint64_t>(i), p));
  EXPECT_EQ(reads, 1);
  ASSERT_FALSE(m.MonotonicRead(409, p));
  EXPECT_EQ(reads, 2);
}

// A source that works for the first buffer and fails afterwards.
class FailingAfterFirst : public RandomSource {
 public:
  errors::Error Read(std::span<uint8_t> p) override {
    if (calls_++ > 0) return errors::New("random source down");
    std::fill(p.begin(), p.end(), 0x11);
    return nullptr;
  }

 private:
  int calls_ = 0;
};

TEST(MonotonicTest, FailedIncrementDrawReturnsTheUnchangedPart) {
  Monotonic m(std::make_unique<FailingAfterFirst>());
  std::array<uint8_t, 10> first{}, p{};
  ASSERT_FALSE(m.MonotonicRead(5, first));
  // Use up the rest of the buffer without touching the monotonic state.
  std::vector<uint8_t> rest(Monotonic::kBufferSize - 10);
  ASSERT_FALSE(m.Read(rest));
  errors::Error err = m.MonotonicRead(5, p);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text(), "random source down");
  // The failed increment draw writes back the kept part, which is still the first part.
  EXPECT_EQ(p, first);
}

}  // namespace
}  // namespace platform::ulid
