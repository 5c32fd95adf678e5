/*
 * Tests identifier form, uniqueness across threads, increase within one millisecond, and each path
 * to the fallback. They also cover the retry logic of systemRandomSource, read-ahead buffering,
 * base-62 encoding and context storage. Most tests build their own entropy source with newEntropy
 * rather than the global one. The scripted getrandom lets them control byte counts and errors.
 * FakeGetrandom keeps static state, so each test that uses it calls Reset first.
 */
#include "pondrel/correlation/correlation.h"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <regex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

namespace pondrel::correlation {
namespace {

using platform::context::Context;
using platform::timestamp::Time;
using platform::timestamp::Zone;

// A ULID is 26 Crockford base-32 digits (no I, L, O or U). 26 digits hold 130 bits but a ULID has
// 128, so the first digit carries 3 bits and is 0-7.
constexpr char kULIDPattern[] = "[0-7][0-9A-HJKMNP-TV-Z]{25}";

// 1700000000 s plus 123456789 ns is 1700000000123 ms.
Time fixedClock() { return Time::Unix(1700000000, 123456789, Zone::kUTC); }
// Its milliseconds wrap to a huge unsigned number and its nanoseconds are negative, so the
// fallback digits are empty.
Time before1970() { return Time::Unix(-10, 0, Zone::kUTC); }
// 300000000000 s is 3e14 ms, more than 2^48 (about 2.81e14), the most a ULID timestamp can hold.
Time tooLate() { return Time::Unix(300000000000, 0, Zone::kUTC); }  // year 11476
// 62^10 ns is about 839299365.87 s, so this time needs 11 digits, the same count as present-day
// times.
Time august1996() { return Time::Unix(839300000, 0, Zone::kUTC); }  // just after 62^10 ns

// Without a function the real getrandom is used. The wrapper's std::mutex makes it non-movable, so
// returning it relies on guaranteed copy elision.
safeMonotonicReader newEntropy(systemRandomSource::Getrandom getrandom = nullptr) {
  auto source = getrandom ? std::make_unique<systemRandomSource>(getrandom)
                          : std::make_unique<systemRandomSource>();
  return safeMonotonicReader(std::make_unique<platform::ulid::Monotonic>(std::move(source)));
}

// A scripted getrandom(2). Each call takes the next result of the script: a number of bytes to
// hand out, or minus an error number. Past the script it fills the whole request. The bytes handed
// out count up from 0, so their order shows; every request's length is recorded.
struct FakeGetrandom {
  // These static members are shared by every test in the binary.
  static inline std::deque<ssize_t> script;
  static inline std::vector<size_t> requests;
  static inline uint8_t next = 0;

  static void Reset(std::initializer_list<ssize_t> results) {
    script.assign(results);
    requests.clear();
    next = 0;
  }

  static ssize_t Call(void* buf, size_t len, unsigned flags) {
    EXPECT_EQ(flags, 0u);
    requests.push_back(len);
    ssize_t n = static_cast<ssize_t>(len);
    if (!script.empty()) {
      // Taking the minimum with len keeps a count from handing out more than was asked; negative
      // entries pass through unchanged.
      n = std::min(script.front(), n);
      script.pop_front();
    }
    if (n < 0) {
      // An entry of -E sets errno to E and returns -1, as the real call does on failure.
      errno = static_cast<int>(-n);
      return -1;
    }
    for (ssize_t i = 0; i < n; ++i) static_cast<uint8_t*>(buf)[i] = next++;
    return n;
  }
};

// The value of 16 base-32 digits of a ULID text (its random part).
unsigned __int128 randomPart(const std::string& id) {
  static const std::string alphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
  unsigned __int128 v = 0;
  // Skipping the 10 timestamp digits leaves 16 digits, 80 bits, which fits in 128; each digit's
  // value is its index in the alphabet.
  for (char c : id.substr(10)) v = v * 32 + alphabet.find(c);
  return v;
}

TEST(CorrelationTest, SafeRandomIDIsAULID) {
  Init();
  for (int i = 0; i < 3; ++i) {
    std::string id = SafeRandomID();
    EXPECT_TRUE(std::regex_match(id, std::regex(kULIDPattern))) << id;
  }
  // Two back-to-back identifiers must differ.
  EXPECT_NE(SafeRandomID(), SafeRandomID());
}

TEST(CorrelationTest, ConcurrentCallersGetDistinctIdentifiers) {
  Init();
  constexpr int kThreads = 8, kEach = 500;
  std::vector<std::vector<std::string>> ids(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&ids, t] {
      // Each thread appends only to its own vector, so ids needs no lock.
      for (int i = 0; i < kEach; ++i) ids[t].push_back(SafeRandomID());
    });
  }
  for (auto& th : threads) th.join();
  std::set<std::string> all;
  for (const auto& list : ids) all.insert(list.begin(), list.end());
  // 8 threads times 500 calls gives 4000; a set of that size means no duplicates.
  EXPECT_EQ(all.size(), size_t{kThreads * kEach});
}

TEST(CorrelationTest, IdentifiersOfOneMillisecondIncrease) {
  auto entropy = newEntropy();
  std::string prev = generateRandomCorrelationIDWithFallback(fixedClock, entropy);
  for (int i = 0; i < 100; ++i) {
    std::string next = generateRandomCorrelationIDWithFallback(fixedClock, entropy);
    ASSERT_TRUE(std::regex_match(next, std::regex(kULIDPattern))) << next;
    EXPECT_EQ(next.substr(0, 10), prev.substr(0, 10));
    // Fixed-length Crockford texts sort in ASCII order, so string order matches numeric order.
    EXPECT_GT(next, prev);
    unsigned __int128 inc = randomPart(next) - randomPart(prev);
    EXPECT_GE(inc, 2u);
    EXPECT_LE(inc, 4294967295u);
    prev = next;
  }
  // 1700000000123 ms.
  EXPECT_EQ(prev.substr(0, 10), "01HF7YAT3V");
}

// An entropy source whose random part is all ones: the next increment in the same millisecond
// overflows.
class SaturatedEntropy : public platform::ulid::RandomSource {
 public:
  platform::errors::Error Read(std::span<uint8_t> p) override {
    std::fill(p.begin(), p.end(), 0xFF);
    if (p.size() >= 14) p[10] = 5;  // the first increment draw: 5, 255, 255, 255 (little-endian)
    return nullptr;
  }
};

TEST(CorrelationTest, FailuresGiveTheFallback) {
  safeMonotonicReader saturated(
      std::make_unique<platform::ulid::Monotonic>(std::make_unique<SaturatedEntropy>()));
  std::string first = generateRandomCorrelationIDWithFallback(fixedClock, saturated);
  // The first identifier of a millisecond is the drawn random part itself, all ones, written as 16
  // 'Z's.
  EXPECT_EQ(first.substr(10), "ZZZZZZZZZZZZZZZZ");
  std::string overflowed = generateRandomCorrelationIDWithFallback(fixedClock, saturated);
  // The second identifier in the same millisecond cannot increment past all ones, so the fallback
  // is returned.
  EXPECT_EQ(overflowed, "E:" + encodeReverseBase62(fixedClock().UnixNano()));

  auto entropy = newEntropy();
  // The ULID fails and negative nanoseconds encode to nothing, leaving just the prefix.
  EXPECT_EQ(generateRandomCorrelationIDWithFallback(before1970, entropy), "E:");
  EXPECT_EQ(generateRandomCorrelationIDWithFallback(tooLate, entropy),
            "E:" + encodeReverseBase62(tooLate().UnixNano()));
}

TEST(CorrelationTest, SystemRandomSourceRetriesInterruptedAndShortReads) {
  // Against a 10-byte span: EINTR (asked 10), 3 bytes (asked 10), EINTR (asked 7), 4 bytes (asked
  // 7). The script then runs out and the call fills the last 3 (asked 3). The bytes arrive as 0 to
  // 9 in order.
  FakeGetrandom::Reset({-EINTR, 3, -EINTR, 4});
  systemRandomSource source(FakeGetrandom::Call);
  std::array<uint8_t, 10> p{};
  platform::errors::Error err = source.Read(p);
  ASSERT_FALSE(err) << err.Text();
  EXPECT_EQ(p, (std::array<uint8_t, 10>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(FakeGetrandom::requests, (std::vector<size_t>{10, 10, 7, 7, 3}));

  // After 2 bytes and an interrupted call, ENOSYS ends the read; its error text comes from
  // ErrnoText.
  FakeGetrandom::Reset({2, -EINTR, -ENOSYS});
  err = source.Read(p);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text(), "read random bytes: getrandom: function not implemented");
}

TEST(CorrelationTest, UnreadableRandomSourceGivesTheFallback) {
  // EIO makes the first identifier fall back; the next call goes past the script and succeeds, so
  // a failure is not remembered.
  FakeGetrandom::Reset({-EIO});
  auto entropy = newEntropy(FakeGetrandom::Call);
  EXPECT_EQ(generateRandomCorrelationIDWithFallback(fixedClock, entropy),
            "E:" + encodeReverseBase62(fixedClock().UnixNano()));
  // The source is asked again next time.
  std::string id = generateRandomCorrelationIDWithFallback(fixedClock, entropy);
  EXPECT_TRUE(std::regex_match(id, std::regex(kULIDPattern))) << id;
}

TEST(CorrelationTest, RandomSourceIsReadAWholeBufferAtATime) {
  FakeGetrandom::Reset({});
  auto entropy = newEntropy(FakeGetrandom::Call);
  for (int i = 0; i < 400; ++i) generateRandomCorrelationIDWithFallback(fixedClock, entropy);
  // 400 identifiers in one millisecond cost a single getrandom call of exactly one buffer.
  EXPECT_EQ(FakeGetrandom::requests, std::vector<size_t>{platform::ulid::Monotonic::kBufferSize});
}

TEST(CorrelationTest, FallbackForm) {
  // With the real clock, present-day nanoseconds take 11 base-62 digits, giving 2 + 11 = 13
  // characters.
  std::string id = generatePseudorandomCorrelationID();
  EXPECT_EQ(id.size(), 13u) << id;
  EXPECT_TRUE(std::regex_match(id, std::regex("E:[0-9a-zA-Z]{11}"))) << id;
  EXPECT_EQ(generatePseudorandomCorrelationID(august1996).size(), 13u);
  EXPECT_EQ(generatePseudorandomCorrelationID(before1970), "E:");
  EXPECT_EQ(generatePseudorandomCorrelationID(fixedClock),
            "E:" + encodeReverseBase62(1700000000123456789));
}

TEST(CorrelationTest, EncodeReverseBase62) {
  // 62 is 0 + 1*62, giving "01"; 62*62-1 is 61 + 61*62, giving "ZZ"; every negative, INT64_MIN
  // included, gives "".
  const std::pair<int64_t, const char*> cases[] = {
      {0, "0"},   {1, "1"},    {10, "a"},           {36, "A"}, {61, "Z"},       {62, "01"},
      {63, "11"}, {124, "02"}, {62 * 62 - 1, "ZZ"}, {-1, ""},  {INT64_MIN, ""},
  };
  for (const auto& [num, want] : cases) EXPECT_EQ(encodeReverseBase62(num), want) << num;
}

TEST(CorrelationTest, Context) {
  Context bg = Context::Background();
  EXPECT_EQ(ExtractFromContext(bg), "");
  // A non-text value under the key reads as empty.
  EXPECT_EQ(ExtractFromContext(bg.WithValue(&ctxKey[0], 42)), "");
  Context once = ContextWithCorrelation(bg, "outer");
  EXPECT_EQ(ExtractFromContext(once), "outer");
  EXPECT_EQ(ExtractFromContext(ContextWithCorrelation(once, "inner")), "inner");
  // Deriving contexts left bg without a value.
  EXPECT_EQ(ExtractFromContext(bg), "");
}

}  // namespace
}  // namespace pondrel::correlation
