// The SSH wire encoding (RFC 4251, section 5): uint32 as 4 bytes, most significant first; string as
// a uint32 length and that many bytes; mpint as a string holding a two's complement big-endian
// integer without needless leading bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::ssh {

// Appends encoded values to a byte string.
class Writer {
 public:
  void Uint32(uint32_t v);
  void String(std::string_view s);
  // A non-negative integer given as its big-endian magnitude (leading zero bytes allowed).
  void Mpint(std::string_view magnitude);
  // Bytes written as they are, without a length.
  void Raw(std::string_view bytes) { out_.append(bytes); }

  const std::string& bytes() const { return out_; }
  std::string Take() { return std::move(out_); }

 private:
  std::string out_;
};

// Reads encoded values from a byte string without copying. A failed read leaves the position where
// it was and returns false.
class Reader {
 public:
  explicit Reader(std::string_view data) : rest_(data) {}

  bool Uint32(uint32_t* v);
  bool String(std::string_view* s);
  // Exactly n bytes, without a length.
  bool Raw(size_t n, std::string_view* s);
  // A non-negative mpint; gives its magnitude without leading zero bytes (empty for zero).
  // Negative values are refused.
  bool Mpint(std::string_view* magnitude);

  bool Empty() const { return rest_.empty(); }
  std::string_view Rest() const { return rest_; }

 private:
  std::string_view rest_;
};

}  // namespace platform::ssh
