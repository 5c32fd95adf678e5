// ULIDs: 16 bytes, a 48-bit big-endian time in milliseconds since 1970-01-01 UTC then an 80-bit
// big-endian random part, written as 26 Crockford base-32 digits
// ("0123456789ABCDEFGHJKMNPQRSTVWXYZ", most significant first; the first digit holds the top 3
// bits, so it is "0" to "7").
//
// Monotonic is the entropy source that keeps ULIDs of one millisecond in order: the first one of a
// millisecond gets fresh random bytes, each later one the previous random part plus a random
// increment between 2 and 2^32 - 1.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/errors/error.h"

namespace platform::ulid {

// The largest time a ULID holds: 2^48 - 1 milliseconds.
inline constexpr uint64_t kMaxTime = (uint64_t{1} << 48) - 1;

struct ULID {
  std::array<uint8_t, 16> bytes{};

  // The 26-character text form.
  std::string String() const;
};

// "ulid: time too big" and "ulid: monotonic entropy overflow"; compared by identity.
errors::Error ErrBigTime();
errors::Error ErrMonotonicOverflow();

// Fills p entirely with random bytes, or fails.
class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual errors::Error Read(std::span<uint8_t> p) = 0;
};

// Entropy for the random part of a ULID made for millisecond ms.
class MonotonicReader {
 public:
  virtual ~MonotonicReader() = default;
  virtual errors::Error MonotonicRead(uint64_t ms, std::span<uint8_t> p) = 0;
  // Random bytes that do not touch the monotonic state.
  virtual errors::Error Read(std::span<uint8_t> p) = 0;
};

// Not safe for concurrent use: callers serialise access themselves.
class Monotonic final : public MonotonicReader {
 public:
  static constexpr uint64_t kIncrementBound = 4294967295;  // 2^32 - 1
  static constexpr size_t kBufferSize = 4096;

  // Reads source through a read-ahead buffer of kBufferSize bytes.
  explicit Monotonic(std::unique_ptr<RandomSource> source);

  // When the last random part is not zero and ms is the millisecond of the last read: adds a drawn
  // increment to the last random part (a carry out of the 80 bits wraps and fails with
  // ErrMonotonicOverflow, the wrapped value being kept and written all the same). Otherwise fills p
  // with fresh random bytes and remembers ms and p. p must hold 10 bytes.
  errors::Error MonotonicRead(uint64_t ms, std::span<uint8_t> p) override;
  errors::Error Read(std::span<uint8_t> p) override;

 private:
  errors::Error readFull(std::span<uint8_t> p);
  errors::Error increment(std::span<uint8_t> p);
  void store(std::span<uint8_t> p) const;

  std::unique_ptr<RandomSource> source_;
  std::array<uint8_t, kBufferSize> buf_{};
  size_t pos_ = 0, end_ = 0;
  uint64_t ms_ = 0;
  uint16_t hi_ = 0;  // the last random part: 16 high bits,
  uint64_t lo_ = 0;  // and 64 low bits
};

// A ULID for ms with its random part from entropy: ErrBigTime above kMaxTime, otherwise what the
// entropy's MonotonicRead reports.
errors::Error New(uint64_t ms, MonotonicReader& entropy, ULID* out);

}  // namespace platform::ulid
