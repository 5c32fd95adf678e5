// The stream decoder: reads typed-record messages into records, matching received fields with the
// record's own fields by name and skipping the fields the record lacks.
#pragma once

#include <memory>

#include "platform/errors/error.h"
#include "platform/wire/io.h"
#include "platform/wire/type.h"

namespace platform::wire {

// Limits of what a decoder accepts.
inline constexpr uint64_t kMaxMessageLength = (uint64_t{1} << 33) - 1;
inline constexpr size_t kMaxNestingDepth = 10000;
inline constexpr size_t kReadBufferSize = 4096;

class Decoder {
 public:
  // Reads in through a buffer of kReadBufferSize bytes: bytes after a value may be taken from the
  // input without ever being interpreted.
  explicit Decoder(Reader& in);
  ~Decoder();
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // Reads definitions and one value into the record that type describes (a kStruct type).
  // Fields that were not received keep their values. Fails with "EOF" on an empty input, and
  // with the first defect met otherwise; memory grows only with the bytes really received.
  Error Decode(const Type& type, void* record);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::wire
