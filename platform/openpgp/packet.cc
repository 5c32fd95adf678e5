#include "platform/openpgp/packet.h"

namespace platform::openpgp {
namespace {

// Reads one new-format body length. partial is set for a partial-chunk length. False when the data
// ends inside the length.
inline bool ReadNewLength(std::string_view* in, size_t* length, bool* partial) {
  *partial = false;
  if (in->empty()) return false;
  const auto* b = reinterpret_cast<const uint8_t*>(in->data());
  const uint8_t o1 = b[0];
  if (o1 < 192) {
    *length = o1;
    in->remove_prefix(1);
  } else if (o1 < 224) {
    if (in->size() < 2) return false;
    *length = ((size_t{o1} - 192) << 8) + b[1] + 192;
    in->remove_prefix(2);
  } else if (o1 == 255) {
    if (in->size() < 5) return false;
    *length = size_t{b[1]} << 24 | size_t{b[2]} << 16 | size_t{b[3]} << 8 | b[4];
    in->remove_prefix(5);
  } else {
    *length = size_t{1} << (o1 & 0x1f);
    *partial = true;
    in->remove_prefix(1);
  }
  return true;
}

[[gnu::noinline, gnu::cold]] Error NotATag() {
  return InvalidData("tag byte does not have MSB set");
}
[[gnu::noinline, gnu::cold]] Error ReservedTag() { return InvalidData("packet tag 0 is reserved"); }

}  // namespace

Error PacketReader::Next(Packet* packet) {
  if (unread_) [[unlikely]] {
    *packet = std::move(*unread_);
    unread_.reset();
    return nullptr;
  }
  if (rest_.empty()) return ErrEOF();
  std::string_view in = rest_;
  const uint8_t ctb = static_cast<uint8_t>(in[0]);
  in.remove_prefix(1);
  if ((ctb & 0x80) == 0) return NotATag();

  uint8_t tag = 0;
  size_t length = 0;
  bool partial = false;
  if (ctb & 0x40) {
    tag = ctb & 0x3f;
    if (!ReadNewLength(&in, &length, &partial)) return ErrUnexpectedEOF();
  } else {
    tag = (ctb >> 2) & 0x0f;
    const int type = ctb & 0x03;
    if (type == 3) {
      length = in.size();
    } else {
      const size_t n = size_t{1} << type;  // 1, 2 or 4 bytes
      if (in.size() < n) return ErrUnexpectedEOF();
      for (size_t i = 0; i < n; ++i) length = (length << 8) | static_cast<uint8_t>(in[i]);
      in.remove_prefix(n);
    }
  }
  if (tag == 0) return ReservedTag();
  if (partial) return ReadPartialBody(tag, length, in, packet);
  // The usual case: the body is a view of the input, and the packet is filled in place, so that
  // reading a packet costs no allocation.
  if (length > in.size()) return ErrUnexpectedEOF();
  packet->tag = tag;
  packet->body = in.substr(0, length);
  rest_ = in.substr(length);
  return nullptr;
}

Error PacketReader::ReadPartialBody(uint8_t tag, size_t length, std::string_view in,
                                    Packet* packet) {
  // Chunks follow one another until a chunk with a definite length ends the body. Every chunk must
  // be present in full before anything is copied, so nothing grows beyond the input.
  secret::SecretBytes body;
  for (bool partial = true;;) {
    if (length > in.size()) return ErrUnexpectedEOF();
    body.insert(body.end(), in.begin(), in.begin() + length);
    in.remove_prefix(length);
    if (!partial) break;
    if (!ReadNewLength(&in, &length, &partial)) return ErrUnexpectedEOF();
  }
  packet->tag = tag;
  packet->Own(std::move(body));
  rest_ = in;
  return nullptr;
}

Error ByteReader::Byte(uint8_t* b) {
  if (rest_.empty()) return ErrUnexpectedEOF();
  *b = static_cast<uint8_t>(rest_[0]);
  rest_.remove_prefix(1);
  return nullptr;
}

Error ByteReader::Uint16(uint16_t* v) {
  if (rest_.size() < 2) return ErrUnexpectedEOF();
  *v =
      static_cast<uint16_t>((static_cast<uint8_t>(rest_[0]) << 8) | static_cast<uint8_t>(rest_[1]));
  rest_.remove_prefix(2);
  return nullptr;
}

Error ByteReader::Uint32(uint32_t* v) {
  if (rest_.size() < 4) return ErrUnexpectedEOF();
  uint32_t x = 0;
  for (int i = 0; i < 4; ++i) x = (x << 8) | static_cast<uint8_t>(rest_[i]);
  *v = x;
  rest_.remove_prefix(4);
  return nullptr;
}

Error ByteReader::Bytes(size_t n, std::string_view* out) {
  if (rest_.size() < n) return ErrUnexpectedEOF();
  *out = rest_.substr(0, n);
  rest_.remove_prefix(n);
  return nullptr;
}

Error ByteReader::MPI(std::string_view* out, uint16_t* stated_bits) {
  uint16_t bits = 0;
  if (Error err = Uint16(&bits)) return err;
  if (stated_bits) *stated_bits = bits;
  return Bytes((size_t{bits} + 7) / 8, out);
}

void AppendUint16(std::string* out, uint16_t v) {
  out->push_back(static_cast<char>(v >> 8));
  out->push_back(static_cast<char>(v));
}

void AppendUint32(std::string* out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<char>(v >> shift));
}

void AppendPacketHeader(std::string* out, PacketTag tag, size_t n) {
  out->push_back(static_cast<char>(0xc0 | static_cast<uint8_t>(tag)));
  if (n < 192) {
    out->push_back(static_cast<char>(n));
  } else if (n < 8384) {
    const size_t v = n - 192;
    out->push_back(static_cast<char>((v >> 8) + 192));
    out->push_back(static_cast<char>(v & 0xff));
  } else {
    out->push_back(static_cast<char>(0xff));
    AppendUint32(out, static_cast<uint32_t>(n));
  }
}

void AppendMPI(std::string* out, std::string_view value) {
  while (!value.empty() && value[0] == 0) value.remove_prefix(1);
  AppendUint16(out, static_cast<uint16_t>(BitLength(value)));
  out->append(value);
}

}  // namespace platform::openpgp
