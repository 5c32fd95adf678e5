/*
 * Creates correlation identifiers and carries them in contexts. SafeRandomID reads the clock once
 * and asks a ULID monotonic generator for the random part. That generator draws from getrandom(2)
 * through a mutex-guarded wrapper. When making the ULID fails, it returns a base-62 text of the
 * time in nanoseconds instead. Init must run before SafeRandomID: it builds the single shared
 * entropy source that every call uses. The context helpers store the identifier under ctxKey[0]
 * and read it back.
 */
#include "pondrel/correlation/correlation.h"

#include <sys/random.h>

#include <cerrno>

#include "platform/errors/panic.h"
#include "platform/errors/path_error.h"

namespace pondrel::correlation {
namespace {

using platform::errors::Error;

// Built by Init on the start-up thread; its own mutex guards every read.
safeMonotonicReader* g_entropy = nullptr;

// A digit's value is its index: 0-9 are 0-9, a-z are 10-35 and A-Z are 36-61, so 36 becomes 'A'.
constexpr char kBase62[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

}  // namespace

void Init() {
  // Later calls keep the first source, so Init never resets the generator's monotonic state.
  if (g_entropy) return;
  g_entropy = new safeMonotonicReader(
      std::make_unique<platform::ulid::Monotonic>(std::make_unique<systemRandomSource>()));
}

Error safeMonotonicReader::MonotonicRead(uint64_t ms, std::span<uint8_t> p) {
  // Only one caller at a time reaches the delegate's monotonic state, which is why concurrent
  // callers get distinct identifiers.
  std::lock_guard lock(mtx_);
  return delegate_->MonotonicRead(ms, p);
}

Error safeMonotonicReader::Read(std::span<uint8_t> p) {
  std::lock_guard lock(mtx_);
  return delegate_->Read(p);
}

ssize_t systemRandomSource::defaultGetrandom(void* buf, size_t len, unsigned flags) {
  return ::getrandom(buf, len, flags);
}

Error systemRandomSource::Read(std::span<uint8_t> p) {
  while (!p.empty()) {
    // getrandom may fill less than it was asked for, so each pass requests only what is still
    // empty.
    ssize_t n = getrandom_(p.data(), p.size(), 0);
    if (n < 0) {
      // An interrupted call filled nothing, so the same remaining span is requested again.
      if (errno == EINTR) continue;
      return platform::errors::New("read random bytes: getrandom: " +
                                   platform::errors::ErrnoText(errno));
    }
    // Steps past the filled bytes: for a 10-byte span, a return of 3 leaves 7 to request next.
    p = p.subspan(static_cast<size_t>(n));
  }
  return nullptr;
}

std::string SafeRandomID() {
  // Panic stops the process, so no identifier is made without the shared source.
  if (!g_entropy) platform::Panic("correlation: SafeRandomID called before Init");
  return generateRandomCorrelationIDWithFallback(platform::timestamp::Time::Now, *g_entropy);
}

std::string generateRandomCorrelationIDWithFallback(Clock clock,
                                                    platform::ulid::MonotonicReader& entropy) {
  // This reading serves the ULID only; the fallback calls clock again, so with a real clock its
  // nanoseconds come from a second reading.
  platform::timestamp::Time now = clock();
  // Before 1970 the milliseconds wrap to a huge number, which the ULID cannot hold.
  uint64_t ms = static_cast<uint64_t>(now.UnixSeconds()) * 1000 +
                static_cast<uint64_t>(now.Nanosecond() / 1000000);
  platform::ulid::ULID id;
  // A truthy Error means New failed. That covers a failed entropy read, an overflowed increment
  // within one millisecond, or a time the ULID cannot hold, and each of these gives the "E:" form.
  if (platform::ulid::New(ms, entropy, &id)) return generatePseudorandomCorrelationID(clock);
  return id.String();
}

std::string generatePseudorandomCorrelationID(Clock clock) {
  return "E:" + encodeReverseBase62(clock().UnixNano());
}

// Digits come out least significant first: 124 = 2*62 + 0 pushes '0' and then '2', giving "02". A
// negative num skips the loop and returns the empty text.
std::string encodeReverseBase62(int64_t num) {
  if (num == 0) return "0";
  std::string out;
  while (num > 0) {
    out.push_back(kBase62[num % 62]);
    num /= 62;
  }
  return out;
}

platform::context::Context ContextWithCorrelation(const platform::context::Context& ctx,
                                                  std::string correlationID) {
  // ctx itself is left unchanged; a later call on the derived context hides this value under the
  // same key.
  return ctx.WithValue(&ctxKey[0], std::move(correlationID));
}

std::string ExtractFromContext(const platform::context::Context& ctx) {
  return extractFromContextByKey(ctx, &ctxKey[0]);
}

std::string extractFromContextByKey(const platform::context::Context& ctx,
                                    const platform::context::Key* key) {
  // This is null when the key is absent or its value is not a std::string; for example, a stored
  // int gives the empty text.
  const std::string* id = ctx.ValueAs<std::string>(key);
  return id ? *id : std::string();
}

}  // namespace pondrel::correlation
