#include "platform/wire/encoder.h"

#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/errorf.h"
#include "platform/wire/decoder.h"
#include "platform/wire/demangle.h"
#include "platform/wire/primitives.h"
#include "platform/wire/registry.h"

namespace platform::wire {
namespace {

// Empty values are left out of records; nested records never are.
bool isEmpty(const Type& t, const void* v) {
  switch (t.kind) {
    case Kind::kBool:
    case Kind::kUint:
      return t.get_uint(v) == 0;
    case Kind::kInt:
      return t.get_int(v) == 0;
    case Kind::kString:
    case Kind::kBytes:
      return t.get_bytes(v).empty();
    case Kind::kList:
      return t.list_size(v) == 0;
    case Kind::kSelfEncoded:
      return t.is_zero(v);
    case Kind::kInterface: {
      const std::type_info* dynamic = nullptr;
      return t.iface_get(v, &dynamic) == nullptr;
    }
    case Kind::kStruct:
      return false;
  }
  return false;
}

bool definable(const Type& t) {
  return t.kind == Kind::kStruct || t.kind == Kind::kList || t.kind == Kind::kSelfEncoded;
}

// Field deltas of a record being written.
class RecordWriter {
 public:
  explicit RecordWriter(std::string& b) : b_(b) {}
  void field(int n) {
    AppendUint(b_, static_cast<uint64_t>(n - last_));
    last_ = n;
  }
  void end() { b_.push_back(0); }

 private:
  std::string& b_;
  int last_ = -1;
};

// CommonType: 0 Name, 1 Id.
void appendCommon(std::string& b, std::string_view name, int32_t id) {
  RecordWriter w(b);
  if (!name.empty()) {
    w.field(0);
    AppendText(b, name);
  }
  w.field(1);
  AppendInt(b, id);
  w.end();
}

// wireType: 0 ArrayT, 1 SliceT, 2 StructT, 3 MapT, 4 EncoderT, 5 BinaryMarshalerT, 6
// TextMarshalerT.
void appendWireType(std::string& b, const Type& t, int32_t id) {
  RecordWriter wire(b);
  switch (t.kind) {
    case Kind::kStruct: {
      wire.field(2);
      RecordWriter st(b);  // structType: 0 CommonType, 1 Field
      st.field(0);
      appendCommon(b, t.wire_name, id);
      if (t.num_fields > 0) {
        st.field(1);
        AppendUint(b, t.num_fields);
        for (size_t i = 0; i < t.num_fields; ++i) {
          RecordWriter f(b);  // fieldType: 0 Name, 1 Id
          if (!t.fields[i].name.empty()) {
            f.field(0);
            AppendText(b, t.fields[i].name);
          }
          f.field(1);
          AppendInt(b, WireId(*t.fields[i].type));
          f.end();
        }
      }
      st.end();
      break;
    }
    case Kind::kList: {
      wire.field(1);
      RecordWriter sl(b);  // sliceType: 0 CommonType, 1 Elem
      sl.field(0);
      appendCommon(b, t.wire_name, id);
      sl.field(1);
      AppendInt(b, WireId(*t.elem));
      sl.end();
      break;
    }
    case Kind::kSelfEncoded: {
      wire.field(4 + static_cast<int>(t.encoding));
      RecordWriter enc(b);  // encoderType: 0 CommonType
      enc.field(0);
      appendCommon(b, t.wire_name, id);
      enc.end();
      break;
    }
    default:
      break;
  }
  wire.end();
}

// One call's messages, built whole before anything is written. The messages and, inside interface
// values, the counted blocks are laid out in one buffer, in the order in which they are written;
// each block gets room for the longest byte count in front of it, filled in when the block ends,
// and one last pass closes up the room not used. So, however deep values nest, the counts move
// each byte at most once (in that pass), and values are walked with a stack of their own rather
// than by recursion. The buffer itself grows by doubling, and each growth copies all it holds while
// the old and the new allocation are both held: all growths together copy less than twice the
// buffer's final size, and a call's memory peaks below twice that size, besides the value being
// written. A value holding one 4 GiB text peaks at about 12 GiB: the text, the buffer holding its
// copy, and the buffer's next allocation when the byte after the text is appended.
class Call {
 public:
  explicit Call(const std::vector<bool>& defined) : defined_(defined) {
    // Room for a result or a request without growing.
    buf_.reserve(256);
    holes_.reserve(16);
    open_.reserve(8);
    messages_.reserve(8);
    defs_.reserve(8);
    frames_.reserve(16);
    openBlock();
  }

  // Builds the top-level value v of type t, with the definitions that it needs.
  Error encode(const Type& t, const void* v);
  // Closes up the room left for byte counts; then the messages can be read.
  void compact();

  size_t messages() const { return messages_.size(); }
  std::string_view message(size_t i) const {
    size_t begin = holes_[messages_[i].hole].pos;
    size_t end = i + 1 < messages_.size() ? holes_[messages_[i + 1].hole].pos : buf_.size();
    return std::string_view(buf_).substr(begin, end - begin);
  }
  // The types defined in message i.
  std::span<const int32_t> definedIn(size_t i) const {
    size_t begin = i > 0 ? messages_[i - 1].defs : 0;
    return std::span(defs_).subspan(begin, messages_[i].defs - begin);
  }

 private:
  static constexpr size_t kCountRoom = 9;  // the longest unsigned integer

  enum class FrameKind : uint8_t { kStruct, kList, kBlockEnd };
  struct Frame {
    FrameKind kind;
    const Type* type = nullptr;
    const void* value = nullptr;
    size_t next = 0;                        // the next field or element
    size_t last = static_cast<size_t>(-1);  // kStruct: the field written last
  };
  struct Hole {
    size_t pos;      // where the room for the count begins (after compact: where the count is)
    uint64_t count;  // the byte count of the block that follows
  };
  struct Open {
    size_t hole;
    size_t saved;  // saved_ when the block was opened
  };
  struct Message {
    size_t hole;
    size_t defs;  // defs_.size() when the message ended
  };

  Error define(const Type& t);
  Error value(const Type& t, const void* v);
  Error interface(const Type& t, const void* v);
  Error push(const Frame& f);
  Error step();

  void openBlock() {
    open_.push_back(Open{holes_.size(), saved_});
    holes_.push_back(Hole{buf_.size(), 0});
    buf_.append(kCountRoom, '\0');
  }
  void closeBlock();
  // What the block holds so far becomes a block (at the top level, a message) of its own, and
  // the next one begins.
  void flush() {
    closeBlock();
    openBlock();
  }

  const std::vector<bool>& defined_;  // on the stream before this call
  std::vector<bool> seen_;            // types looked through by define in this call
  std::vector<int32_t> defs_;         // types defined in this call, in order
  std::string buf_;
  std::vector<Hole> holes_;
  std::vector<Open> open_;  // the block being built at each level, the message at the bottom
  size_t saved_ = 0;        // room closed up so far by the counts of closed blocks
  std::vector<Message> messages_;
  std::vector<Frame> frames_;  // values being written, the innermost last
  size_t depth_ = 0;           // records and lists among frames_, as a decoder counts them
};

void Call::closeBlock() {
  Open o = open_.back();
  open_.pop_back();
  Hole& h = holes_[o.hole];
  // Blocks nested in this one are closed already; their unused room is what this one shrinks by.
  h.count = buf_.size() - (h.pos + kCountRoom) - (saved_ - o.saved);
  std::string count;
  AppendUint(count, h.count);
  saved_ += kCountRoom - count.size();
  if (open_.empty()) messages_.push_back(Message{o.hole, defs_.size()});
}

void Call::compact() {
  size_t to = 0;
  size_t from = 0;
  std::string count;
  for (Hole& h : holes_) {
    std::memmove(buf_.data() + to, buf_.data() + from, h.pos - from);
    to += h.pos - from;
    from = h.pos + kCountRoom;
    h.pos = to;
    count.clear();
    AppendUint(count, h.count);
    std::memcpy(buf_.data() + to, count.data(), count.size());
    to += count.size();
  }
  std::memmove(buf_.data() + to, buf_.data() + from, buf_.size() - from);
  buf_.resize(to + buf_.size() - from);
}

// A type already defined is still looked through: the definitions of the types it refers to may
// have been lost to a failed write.
Error Call::define(const Type& t) {
  if (!definable(t)) return Error();
  int32_t id = WireId(t);
  size_t at = static_cast<size_t>(id - 65);
  if (at < seen_.size() && seen_[at]) return Error();
  if (at >= seen_.size()) seen_.resize(at + 1);
  seen_[at] = true;
  if (at >= defined_.size() || !defined_[at]) {
    if (t.kind == Kind::kStruct && t.num_fields == 0 && t.hidden_fields) {
      return errors::Errorf("wire: type %s has no exported fields", t.name);
    }
    AppendInt(buf_, -static_cast<int64_t>(id));
    appendWireType(buf_, t, id);
    defs_.push_back(id);
    flush();
  }
  if (t.kind == Kind::kStruct) {
    for (size_t i = 0; i < t.num_fields; ++i) {
      if (Error err = define(*t.fields[i].type)) return err;
    }
  } else if (t.kind == Kind::kList) {
    return define(*t.elem);
  }
  return Error();
}

Error Call::encode(const Type& t, const void* v) {
  if (Error err = define(t)) return err;
  AppendInt(buf_, WireId(t));
  if (t.kind != Kind::kStruct) buf_.push_back(0);
  if (Error err = value(t, v)) return err;
  while (!frames_.empty()) {
    if (Error err = step()) return err;
  }
  closeBlock();
  return Error();
}

Error Call::push(const Frame& f) {
  if (f.kind != FrameKind::kBlockEnd) {
    if (depth_ == kMaxNestingDepth) {
      return errors::Errorf("wire: value nested more than %d levels deep", kMaxNestingDepth);
    }
    ++depth_;
  }
  frames_.push_back(f);
  return Error();
}

// Writes a value of type t: a basic one at once, a record or a list by a frame that step goes on
// with.
Error Call::value(const Type& t, const void* v) {
  switch (t.kind) {
    case Kind::kBool:
    case Kind::kUint:
      AppendUint(buf_, t.get_uint(v));
      return Error();
    case Kind::kInt:
      AppendInt(buf_, t.get_int(v));
      return Error();
    case Kind::kString:
    case Kind::kBytes:
      AppendText(buf_, t.get_bytes(v));
      return Error();
    case Kind::kStruct:
      return push(Frame{.kind = FrameKind::kStruct, .type = &t, .value = v});
    case Kind::kList: {
      size_t n = t.list_size(v);
      AppendUint(buf_, n);
      if (n == 0) return Error();
      return push(Frame{.kind = FrameKind::kList, .type = &t, .value = v});
    }
    case Kind::kSelfEncoded: {
      std::string bin;
      if (Error err = t.marshal(v, &bin)) return err;
      AppendText(buf_, bin);
      return Error();
    }
    case Kind::kInterface:
      return interface(t, v);
  }
  return Error();
}

// An interface value: the registration name; the definitions of the concrete type if the stream
// lacks them (each closing the block being built, with what it holds so far); the concrete type's
// identifier; then the concrete value as a block of its own, counted.
Error Call::interface(const Type& t, const void* v) {
  const std::type_info* dynamic = nullptr;
  const void* concrete = t.iface_get(v, &dynamic);
  if (concrete == nullptr) {
    AppendUint(buf_, 0);
    return Error();
  }
  const Registration* reg = LookupType(*dynamic);
  if (reg == nullptr) {
    return errors::Errorf("wire: type not registered for interface: %s", TypeName(*dynamic));
  }
  const Type& ct = *reg->type;
  AppendText(buf_, reg->name);
  if (Error err = define(ct)) return err;
  AppendInt(buf_, WireId(ct));
  openBlock();
  frames_.push_back(Frame{.kind = FrameKind::kBlockEnd});
  // A record is a record value; any other kind travels as a single field: delta 0, the value.
  if (ct.kind != Kind::kStruct) buf_.push_back(0);
  return value(ct, concrete);
}

// Goes on with the innermost frame: its next field or element, or its end.
Error Call::step() {
  Frame& f = frames_.back();
  switch (f.kind) {
    case FrameKind::kStruct: {
      const Type& t = *f.type;
      size_t i = f.next;
      while (i < t.num_fields && isEmpty(*t.fields[i].type, t.fields[i].caddr(f.value))) ++i;
      if (i == t.num_fields) {
        buf_.push_back(0);
        break;
      }
      AppendUint(buf_, i - f.last);
      f.last = i;
      f.next = i + 1;
      // value may push a frame, which moves f.
      return value(*t.fields[i].type, t.fields[i].caddr(f.value));
    }
    case FrameKind::kList: {
      const Type& t = *f.type;
      if (f.next == t.list_size(f.value)) break;
      return value(*t.elem, t.list_at(f.value, f.next++));
    }
    case FrameKind::kBlockEnd:
      closeBlock();
      frames_.pop_back();
      return Error();
  }
  --depth_;
  frames_.pop_back();
  return Error();
}

}  // namespace

Error Encoder::Encode(const Type& type, const void* value) {
  std::lock_guard<std::mutex> lock(mu_);
  Call call(defined_);
  if (Error err = call.encode(type, value)) return err;
  call.compact();
  for (size_t i = 0; i < call.messages(); ++i) {
    std::string_view m = call.message(i);
    if (Error err = out_.Write(m.data(), m.size())) return err;
    for (int32_t id : call.definedIn(i)) {
      size_t at = static_cast<size_t>(id - 65);
      if (at >= defined_.size()) defined_.resize(at + 1);
      defined_[at] = true;
    }
  }
  return Error();
}

}  // namespace platform::wire
