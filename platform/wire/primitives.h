// The primitive encodings of the stream: unsigned and signed integers, texts.
//
// Unsigned: a value below 128 is one byte; a larger one is its big-endian bytes without leading
// zeros (1 to 8), after one byte holding the negated byte count (FF for one byte, F8 for eight).
// Signed: i >= 0 as the unsigned 2i, i < 0 as the unsigned -2i-1 (bits inverted, shifted, low bit
// set). Texts and byte sequences: the length as unsigned, then the bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::wire {

inline void AppendUint(std::string& b, uint64_t v) {
  if (v < 0x80) {
    b.push_back(static_cast<char>(v));
    return;
  }
  char tmp[9];
  int n = 0;
  while (v != 0) {
    tmp[8 - n] = static_cast<char>(v & 0xff);
    v >>= 8;
    ++n;
  }
  tmp[8 - n] = static_cast<char>(256 - n);
  b.append(tmp + 8 - n, static_cast<size_t>(n) + 1);
}

inline uint64_t ZigZag(int64_t i) {
  uint64_t u = static_cast<uint64_t>(i);
  return i < 0 ? (~u << 1) | 1 : u << 1;
}

inline int64_t UnZigZag(uint64_t u) {
  return (u & 1) != 0 ? static_cast<int64_t>(~(u >> 1)) : static_cast<int64_t>(u >> 1);
}

inline void AppendInt(std::string& b, int64_t i) { AppendUint(b, ZigZag(i)); }

inline void AppendText(std::string& b, std::string_view s) {
  AppendUint(b, s.size());
  b.append(s);
}

}  // namespace platform::wire
