// Memory follows the bytes received, not the bytes claimed. This binary replaces the global
// allocation functions to measure the peak of what a decode keeps allocated.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/wire/decoder.h"
#include "platform/wire/wire_test_types.h"
#include "platform/wire/wire_testing.h"

namespace {

std::atomic<long long> live{0};
std::atomic<long long> peak{0};

void* allocate(size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  long long now = live += static_cast<long long>(malloc_usable_size(p));
  long long seen = peak.load();
  while (now > seen && !peak.compare_exchange_weak(seen, now)) {
  }
  return p;
}

void release(void* p) {
  if (p == nullptr) return;
  live -= static_cast<long long>(malloc_usable_size(p));
  std::free(p);
}

}  // namespace

void* operator new(size_t n) { return allocate(n); }
void* operator new[](size_t n) { return allocate(n); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, size_t) noexcept { release(p); }
void operator delete[](void* p, size_t) noexcept { release(p); }

namespace platform::wire {
namespace {

using namespace testtypes;  // NOLINT
using testing::B;
using testing::Hex;
using testing::Msg;
using testing::StructDef;

// Resident set size of this process in bytes (current, and the peak so far).
size_t StatusBytes(const char* key) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return 0;
  char line[256];
  size_t kb = 0;
  size_t len = std::strlen(key);
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::strncmp(line, key, len) == 0) kb = std::strtoull(line + len, nullptr, 10);
  }
  std::fclose(f);
  return kb * 1024;
}

struct Claim {
  const char* what;
  std::string input;
  std::string err;
};

TEST(DecoderMemoryTest, ClaimsAllocateNothing) {
  RegisterTestTypes();
  const std::string defs = StructDef(70, "Req", {{"Path", 6}, {"Tags", 72}, {"Err", 8}}) +
                           testing::SliceDef(72, "[]string", 6);
  const Claim cases[] = {
      // 20 bytes whose count claims a message of 8 GiB less one byte.
      {"message", Hex("FB 01 FF FF FF FF") + std::string(14, 'x'), "unexpected EOF"},
      {"text", defs + Msg(B().I(70).X("01 F8 00 00 00 01 00 00 00 00")),
       "wire: bad string slice length: 4294967296"},
      {"list", defs + Msg(B().I(70).X("02 F8 00 00 01 00 00 00 00 00")), "EOF"},
      {"interface name", defs + Msg(B().I(70).X("03 FC 7F FF FF FF")),
       "wire: invalid type name length 2147483647: exceeds input size"},
  };
  for (const Claim& c : cases) {
    Req r;
    MemoryReader rd(c.input);
    Decoder dec(rd);
    size_t rss_before = StatusBytes("VmRSS:");
    peak = live.load();
    long long base = live.load();
    Error err = dec.Decode(kReqType, &r);
    long long grown = peak.load() - base;
    size_t rss_after = StatusBytes("VmRSS:");
    ASSERT_TRUE(err) << c.what;
    EXPECT_EQ(err.Text(), c.err) << c.what;
    EXPECT_LT(grown, 256 * 1024) << c.what;
    EXPECT_LT(rss_after, rss_before + 16 * 1024 * 1024) << c.what;
  }
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORRIN_UNDER_ASAN 1
#endif
#endif
#if !defined(__SANITIZE_ADDRESS__) && !defined(KORRIN_UNDER_ASAN)
  // The whole process, test framework included, stays small.
  EXPECT_LT(StatusBytes("VmHWM:"), size_t{16} * 1024 * 1024);
#endif
}

}  // namespace
}  // namespace platform::wire
