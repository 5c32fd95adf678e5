// The stream encoder: writes values as typed-record messages, each type defined once per stream.
#pragma once

#include <deque>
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

  // Writes one value of the described type, preceded by the definitions of the types it needs
  // that this stream has not seen yet. Every message is handed to the writer in one write.
  // Errors of the writer come back unchanged; a definition whose message was not written stays
  // undefined for the next call.
  Error Encode(const Type& type, const void* value);

 private:
  // A message under construction. The first kHead bytes are room for its byte count, so that a
  // message leaves in a single write.
  struct Buffer {
    static constexpr size_t kHead = 9;
    std::string data = std::string(kHead, '\0');
    size_t size() const { return data.size() - kHead; }
    std::string_view body() const { return std::string_view(data).substr(kHead); }
    void clear() { data.resize(kHead); }
  };
  // Where messages go: the stream, or (inside an interface value) the enclosing value's buffer.
  struct Output {
    Buffer* parent;  // null: the stream
  };

  Error writeMessage(Output out, Buffer& b);
  Error define(const Type& t, Output out, Buffer& b);
  Error encodeValue(const Type& t, const void* v, Buffer& b, Output out, size_t depth);
  Error encodeStruct(const Type& t, const void* v, Buffer& b, Output out, size_t depth);
  Error encodeInterface(const Type& t, const void* v, Buffer& b, Output out, size_t depth);
  bool isDefined(int32_t id) const;
  void markDefined(int32_t id);
  Buffer& scratch(size_t depth);

  std::mutex mu_;
  Writer& out_;
  std::vector<bool> defined_;  // by writer identifier - 65
  // Types defined in this call inside an enclosing value: defined once that value's message has
  // reached the stream, forgotten if the call fails before.
  std::vector<int32_t> pending_;
  std::vector<bool> visited_;  // types looked through by define in this call, by identifier - 65
  std::deque<Buffer> buffers_;  // one per nesting level of interface values, reused
};

}  // namespace platform::wire
