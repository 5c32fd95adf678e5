// The stream encoder: writes values as typed-record messages, each type defined once per stream.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/errors/error.h"
#include "platform/wire/io.h"
#include "platform/wire/type.h"

namespace platform::wire {

class Encoder {
 public:
  explicit Encoder(Writer& out) : out_(out) {}
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  // Writes one value of the described type, preceded by the definitions of the types it needs,
  // nested ones included, that have not reached this stream yet. The call's messages are built
  // whole in memory first, so a value that cannot be written (a type not registered, a time
  // without a binary form, nesting deeper than a decoder accepts) fails with nothing written.
  // Then every message is handed to the writer in one write. Errors of the writer come back
  // unchanged; a definition whose message was not written stays undefined for the next call.
  Error Encode(const Type& type, const void* value);

 private:
  std::mutex mu_;
  Writer& out_;
  std::vector<bool> defined_;  // types whose definitions reached the stream, by identifier - 65
};

}  // namespace platform::wire
