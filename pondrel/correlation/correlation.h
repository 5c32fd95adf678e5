// Correlation identifiers tie together everything one request causes. A created identifier is a
// ULID (26 characters) or, when making one fails, "E:" followed by the current Unix time in
// nanoseconds in base 62, least significant digit first. Creation never fails.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "platform/context/context.h"
#include "platform/timestamp/time.h"
#include "platform/ulid/ulid.h"

namespace pondrel::correlation {

// Package start-up: creates the entropy source over the system's cryptographic random source
// (systemRandomSource).
void Init();

// A new correlation identifier. Safe to call from any thread.
std::string SafeRandomID();

// A context derived from ctx that carries correlationID.
platform::context::Context ContextWithCorrelation(const platform::context::Context& ctx,
                                                  std::string correlationID);

// The identifier ctx carries, or the empty text.
std::string ExtractFromContext(const platform::context::Context& ctx);

// Package internals, exposed for tests.

// Context keys of the package; ctxKey[0] holds the correlation identifier (a std::string).
inline constexpr platform::context::Key ctxKey[] = {{"correlation_id"}};

// The context's value under key when it is a text, the empty text otherwise.
std::string extractFromContextByKey(const platform::context::Context& ctx,
                                    const platform::context::Key* key);

// Serialises every read of a monotonic entropy source.
class safeMonotonicReader final : public platform::ulid::MonotonicReader {
 public:
  explicit safeMonotonicReader(std::unique_ptr<platform::ulid::MonotonicReader> delegate)
      : delegate_(std::move(delegate)) {}
  platform::errors::Error MonotonicRead(uint64_t ms, std::span<uint8_t> p) override;
  platform::errors::Error Read(std::span<uint8_t> p) override;

 private:
  std::mutex mtx_;
  std::unique_ptr<platform::ulid::MonotonicReader> delegate_;
};

// The system's cryptographic random source: the kernel's, through getrandom(2) with no flags. It
// needs no set-up, unlike a user-space generator. An interrupted call is repeated and a short one
// continued until p is full; any other failure is the read's error.
class systemRandomSource final : public platform::ulid::RandomSource {
 public:
  // getrandom(2)'s signature; tests pass their own.
  using Getrandom = ssize_t (*)(void* buf, size_t len, unsigned flags);

  explicit systemRandomSource(Getrandom getrandom = defaultGetrandom) : getrandom_(getrandom) {}
  platform::errors::Error Read(std::span<uint8_t> p) override;

 private:
  static ssize_t defaultGetrandom(void* buf, size_t len, unsigned flags);

  Getrandom getrandom_;
};

using Clock = platform::timestamp::Time (*)();

// The body of SafeRandomID, with the clock and the entropy source as parameters.
std::string generateRandomCorrelationIDWithFallback(Clock clock,
                                                    platform::ulid::MonotonicReader& entropy);

// "E:" followed by encodeReverseBase62 of the clock's time in nanoseconds since 1970-01-01 UTC.
std::string generatePseudorandomCorrelationID(Clock clock = platform::timestamp::Time::Now);

// num in base 62 (0-9, a-z, A-Z), least significant digit first; "0" for 0, empty when negative.
std::string encodeReverseBase62(int64_t num);

}  // namespace pondrel::correlation
