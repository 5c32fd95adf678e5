/*
 * Encodes and decodes the SSH wire values: Writer appends big-endian uint32s, length-prefixed
 * strings and mpints to one growing byte string, and Reader consumes the same forms from the front
 * of a view. Each Reader method either takes a whole value and advances, or returns false and
 * leaves the position where it was, so a caller can try another reading after a failure.
 */
#include "platform/ssh/wire.h"

namespace platform::ssh {

void Writer::Uint32(uint32_t v) {
  out_.push_back(static_cast<char>(v >> 24));
  out_.push_back(static_cast<char>(v >> 16));
  out_.push_back(static_cast<char>(v >> 8));
  out_.push_back(static_cast<char>(v));
}

void Writer::String(std::string_view s) {
  Uint32(static_cast<uint32_t>(s.size()));
  out_.append(s);
}

// Leading zero bytes are dropped first, so "\x00\x80" becomes "\x80", whose set top bit then
// brings back one zero byte: written as length 2, bytes 00 80. Zero is written as an empty string.
void Writer::Mpint(std::string_view magnitude) {
  while (!magnitude.empty() && magnitude.front() == '\0') magnitude.remove_prefix(1);
  // A set top bit would read as negative: a zero byte in front keeps the value positive.
  const bool pad = !magnitude.empty() && (static_cast<unsigned char>(magnitude.front()) & 0x80);
  Uint32(static_cast<uint32_t>(magnitude.size() + (pad ? 1 : 0)));
  if (pad) out_.push_back('\0');
  out_.append(magnitude);
}

bool Reader::Uint32(uint32_t* v) {
  if (rest_.size() < 4) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(rest_.data());
  *v = uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
  rest_.remove_prefix(4);
  return true;
}

bool Reader::String(std::string_view* s) {
  std::string_view saved = rest_;
  uint32_t n;
  // A length larger than what remains fails, and restoring the saved view gives back the 4 length
  // bytes that Uint32 already consumed.
  if (!Uint32(&n) || n > rest_.size()) {
    rest_ = saved;
    return false;
  }
  *s = rest_.substr(0, n);
  rest_.remove_prefix(n);
  return true;
}

bool Reader::Raw(size_t n, std::string_view* s) {
  if (n > rest_.size()) return false;
  *s = rest_.substr(0, n);
  rest_.remove_prefix(n);
  return true;
}

bool Reader::Mpint(std::string_view* magnitude) {
  std::string_view saved = rest_;
  std::string_view s;
  if (!String(&s)) return false;
  if (!s.empty() && (static_cast<unsigned char>(s.front()) & 0x80)) {
    // String has already advanced past the whole value, so the saved view is restored to leave a
    // refused negative mpint unread.
    rest_ = saved;
    return false;
  }
  while (!s.empty() && s.front() == '\0') s.remove_prefix(1);
  *magnitude = s;
  return true;
}

}  // namespace platform::ssh
