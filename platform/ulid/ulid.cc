/*
 * Builds ULIDs from a 48-bit millisecond time and 10 random bytes and writes them as 26 base-32
 * digits. Monotonic takes its random bytes from a RandomSource through a 4096-byte buffer:
 * MonotonicRead either draws a fresh part and keeps it as hi_ and lo_, or, for the same
 * millisecond, adds a drawn increment to the kept part. New writes the time bytes and then asks
 * the MonotonicReader to fill the last 10 bytes.
 */
#include "platform/ulid/ulid.h"

#include <algorithm>

#include "platform/errors/panic.h"

namespace platform::ulid {
namespace {

constexpr char kAlphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

}  // namespace

std::string ULID::String() const {
  unsigned __int128 v = 0;
  // The 128-bit value fills 26 digits of 5 bits, 130 bits in all, so the first digit holds only
  // the top 3 bits.
  for (uint8_t b : bytes) v = (v << 8) | b;
  std::string out(26, '0');
  for (int i = 25; i >= 0; --i) {
    out[static_cast<size_t>(i)] = kAlphabet[static_cast<unsigned>(v & 31)];
    v >>= 5;
  }
  return out;
}

errors::Error ErrBigTime() {
  // Each error is created once, and every call returns a copy of it, so comparing the returned
  // value with a later call's result matches it.
  static const auto* err = new errors::Error(errors::New("ulid: time too big"));
  return *err;
}

errors::Error ErrMonotonicOverflow() {
  static const auto* err = new errors::Error(errors::New("ulid: monotonic entropy overflow"));
  return *err;
}

Monotonic::Monotonic(std::unique_ptr<RandomSource> source) : source_(std::move(source)) {}

errors::Error Monotonic::readFull(std::span<uint8_t> p) {
  while (!p.empty()) {
    if (pos_ == end_) {
      // The buffer is refilled whole, and only once it has been used up; when the refill fails
      // pos_ still equals end_, so the next call tries again, and the bytes already copied into p
      // stay there.
      if (errors::Error err = source_->Read(buf_)) return err;
      pos_ = 0;
      end_ = buf_.size();
    }
    size_t n = std::min(p.size(), end_ - pos_);
    std::copy_n(buf_.begin() + static_cast<ptrdiff_t>(pos_), n, p.begin());
    pos_ += n;
    p = p.subspan(n);
  }
  return nullptr;
}

// Writes hi_ as two big-endian bytes and then lo_ as eight, the inverse of how MonotonicRead loads
// them.
void Monotonic::store(std::span<uint8_t> p) const {
  p[0] = static_cast<uint8_t>(hi_ >> 8);
  p[1] = static_cast<uint8_t>(hi_);
  for (int i = 0; i < 8; ++i)
    p[2 + static_cast<size_t>(i)] = static_cast<uint8_t>(lo_ >> (56 - 8 * i));
}

errors::Error Monotonic::increment(std::span<uint8_t> p) {
  uint32_t r = 0;
  do {
    uint8_t b[4];
    // When the draw fails, p gets the unchanged last part and the error is returned.
    if (errors::Error err = readFull(b)) {
      store(p);
      return err;
    }
    r = uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
  } while (r == 0 || r >= kIncrementBound);
  const uint64_t inc = uint64_t{r} + 1;

  const uint16_t old_hi = hi_;
  const uint64_t lo = lo_ + inc;
  // lo < lo_ means the 64-bit addition wrapped, so one is carried into the 16 high bits.
  hi_ = static_cast<uint16_t>(hi_ + (lo < lo_ ? 1 : 0));
  lo_ = lo;
  store(p);
  // A drop in hi_ means the 80-bit part itself wrapped: all ones plus 2 gives hi_ 0 and lo_ 1,
  // which is stored and kept as the base.
  return hi_ < old_hi ? ErrMonotonicOverflow() : nullptr;
}

errors::Error Monotonic::MonotonicRead(uint64_t ms, std::span<uint8_t> p) {
  if (p.size() != 10) platform::Panic("ulid: the random part has 10 bytes");
  // An all-zero kept part always leads to a fresh draw, even within the same millisecond.
  if ((hi_ != 0 || lo_ != 0) && ms == ms_) return increment(p);
  if (errors::Error err = readFull(p)) return err;
  // ms_ and the kept part change only after a successful fill.
  ms_ = ms;
  hi_ = static_cast<uint16_t>(p[0] << 8 | p[1]);
  lo_ = 0;
  for (size_t i = 2; i < 10; ++i) lo_ = lo_ << 8 | p[i];
  return nullptr;
}

errors::Error Monotonic::Read(std::span<uint8_t> p) { return readFull(p); }

errors::Error New(uint64_t ms, MonotonicReader& entropy, ULID* out) {
  if (ms > kMaxTime) return ErrBigTime();
  ULID id;
  // Byte 0 gets bits 47..40 of ms and byte 5 its lowest 8 bits; the limit checked above leaves no
  // higher bits.
  for (int i = 0; i < 6; ++i)
    id.bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(ms >> (40 - 8 * i));
  if (errors::Error err = entropy.MonotonicRead(ms, std::span(id.bytes).subspan(6))) return err;
  *out = id;
  return nullptr;
}

}  // namespace platform::ulid
