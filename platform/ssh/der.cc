#include "platform/ssh/der.h"

namespace platform::ssh::der {

bool Reader::Peek(uint8_t tag) const {
  return !rest_.empty() && static_cast<uint8_t>(rest_.front()) == tag;
}

bool Reader::Element(uint8_t tag, std::string_view* contents) {
  if (rest_.size() < 2 || !Peek(tag)) return false;
  const auto first = static_cast<uint8_t>(rest_[1]);
  size_t header = 2, length = first;
  if (first >= 0x80) {
    // The long form: 1 to 4 octets (0x80 alone, the indefinite form, is not DER), the first of
    // them not zero, for a length of 128 or more.
    const size_t count = first & 0x7f;
    if (count == 0 || count > 4 || rest_.size() < 2 + count || rest_[2] == '\0') return false;
    length = 0;
    for (size_t i = 0; i < count; ++i) length = length << 8 | static_cast<uint8_t>(rest_[2 + i]);
    if (length < 0x80) return false;
    header += count;
  }
  if (length > rest_.size() - header) return false;
  *contents = rest_.substr(header, length);
  rest_.remove_prefix(header + length);
  return true;
}

bool Reader::Integer(std::string_view* magnitude) {
  const std::string_view saved = rest_;
  std::string_view v;
  if (!Element(kInteger, &v)) return false;
  // Not empty, not negative, and a leading zero octet only where the next one has its top bit set.
  if (v.empty() || (static_cast<uint8_t>(v[0]) & 0x80) ||
      (v.size() > 1 && v[0] == '\0' && !(static_cast<uint8_t>(v[1]) & 0x80))) {
    rest_ = saved;
    return false;
  }
  if (v[0] == '\0') v.remove_prefix(1);
  *magnitude = v;
  return true;
}

bool Reader::IntegerIs(uint8_t v) {
  const std::string_view saved = rest_;
  std::string_view m;
  if (!Integer(&m) || m.size() > 1 || (m.empty() ? 0 : static_cast<uint8_t>(m[0])) != v) {
    rest_ = saved;
    return false;
  }
  return true;
}

bool Reader::Null() {
  const std::string_view saved = rest_;
  std::string_view v;
  if (!Element(kNull, &v) || !v.empty()) {
    rest_ = saved;
    return false;
  }
  return true;
}

bool Reader::BitString(std::string_view* bits) {
  const std::string_view saved = rest_;
  std::string_view v;
  if (!Element(kBitString, &v) || v.empty() || v[0] != '\0') {
    rest_ = saved;
    return false;
  }
  *bits = v.substr(1);
  return true;
}

}  // namespace platform::ssh::der
