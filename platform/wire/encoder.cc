#include "platform/wire/encoder.h"

#include <cstring>

#include "platform/errors/errorf.h"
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

}  // namespace

bool Encoder::isDefined(int32_t id) const {
  size_t i = static_cast<size_t>(id - 65);
  if (i < defined_.size() && defined_[i]) return true;
  for (int32_t p : pending_) {
    if (p == id) return true;
  }
  return false;
}

void Encoder::markDefined(int32_t id) {
  size_t i = static_cast<size_t>(id - 65);
  if (i >= defined_.size()) defined_.resize(i + 1);
  defined_[i] = true;
}

Encoder::Buffer& Encoder::scratch(size_t depth) {
  while (buffers_.size() <= depth) buffers_.emplace_back();
  Buffer& b = buffers_[depth];
  b.clear();
  return b;
}

Error Encoder::writeMessage(Output out, Buffer& b) {
  if (out.parent != nullptr) {
    AppendUint(out.parent->data, b.size());
    out.parent->data.append(b.body());
    b.clear();
    return Error();
  }
  std::string count;
  AppendUint(count, b.size());
  size_t start = Buffer::kHead - count.size();
  std::memcpy(b.data.data() + start, count.data(), count.size());
  Error err = out_.Write(b.data.data() + start, b.data.size() - start);
  b.clear();
  if (err) return err;
  // Every definition made inside a value so far travelled in this message.
  for (int32_t id : pending_) markDefined(id);
  pending_.clear();
  return Error();
}

// A type already defined is still looked through: the definitions of the types it refers to may
// have been lost to a failed write.
Error Encoder::define(const Type& t, Output out, Buffer& b) {
  if (!definable(t)) return Error();
  int32_t id = WireId(t);
  size_t at = static_cast<size_t>(id - 65);
  if (at < visited_.size() && visited_[at]) return Error();
  if (at >= visited_.size()) visited_.resize(at + 1);
  visited_[at] = true;
  if (!isDefined(id)) {
    if (t.kind == Kind::kStruct && t.num_fields == 0 && t.hidden_fields) {
      return errors::Errorf("wire: type %s has no exported fields", t.name);
    }
    AppendInt(b.data, -static_cast<int64_t>(id));
    appendWireType(b.data, t, id);
    if (Error err = writeMessage(out, b)) return err;
    if (out.parent == nullptr) {
      markDefined(id);
    } else {
      pending_.push_back(id);
    }
  }
  if (t.kind == Kind::kStruct) {
    for (size_t i = 0; i < t.num_fields; ++i) {
      if (Error err = define(*t.fields[i].type, out, b)) return err;
    }
  } else if (t.kind == Kind::kList) {
    return define(*t.elem, out, b);
  }
  return Error();
}

Error Encoder::Encode(const Type& type, const void* value) {
  std::lock_guard<std::mutex> lock(mu_);
  pending_.clear();
  visited_.assign(visited_.size(), false);
  Buffer& b = scratch(0);
  Output stream{nullptr};
  if (Error err = define(type, stream, b)) return err;
  AppendInt(b.data, WireId(type));
  if (type.kind == Kind::kStruct) {
    if (Error err = encodeStruct(type, value, b, stream, 0)) return err;
  } else {
    b.data.push_back(0);
    if (Error err = encodeValue(type, value, b, stream, 0)) return err;
  }
  return writeMessage(stream, b);
}

Error Encoder::encodeStruct(const Type& t, const void* v, Buffer& b, Output out, size_t depth) {
  size_t last = static_cast<size_t>(-1);
  for (size_t i = 0; i < t.num_fields; ++i) {
    const Field& f = t.fields[i];
    const void* p = f.caddr(v);
    if (isEmpty(*f.type, p)) continue;
    AppendUint(b.data, i - last);
    last = i;
    if (Error err = encodeValue(*f.type, p, b, out, depth)) return err;
  }
  b.data.push_back(0);
  return Error();
}

Error Encoder::encodeValue(const Type& t, const void* v, Buffer& b, Output out, size_t depth) {
  switch (t.kind) {
    case Kind::kBool:
    case Kind::kUint:
      AppendUint(b.data, t.get_uint(v));
      return Error();
    case Kind::kInt:
      AppendInt(b.data, t.get_int(v));
      return Error();
    case Kind::kString:
    case Kind::kBytes:
      AppendText(b.data, t.get_bytes(v));
      return Error();
    case Kind::kStruct:
      return encodeStruct(t, v, b, out, depth);
    case Kind::kList: {
      size_t n = t.list_size(v);
      AppendUint(b.data, n);
      for (size_t i = 0; i < n; ++i) {
        if (Error err = encodeValue(*t.elem, t.list_at(v, i), b, out, depth)) return err;
      }
      return Error();
    }
    case Kind::kSelfEncoded: {
      std::string bin;
      if (Error err = t.marshal(v, &bin)) return err;
      AppendText(b.data, bin);
      return Error();
    }
    case Kind::kInterface:
      return encodeInterface(t, v, b, out, depth);
  }
  return Error();
}

// An interface value: the registration name; the definitions of the concrete type if the stream
// lacks them (written to the current output, taking along what b holds so far); the concrete
// type's identifier; then the concrete value, counted. The value is built in a buffer of its own
// that is the current output for interface values nested in it.
Error Encoder::encodeInterface(const Type& t, const void* v, Buffer& b, Output out, size_t depth) {
  const std::type_info* dynamic = nullptr;
  const void* concrete = t.iface_get(v, &dynamic);
  if (concrete == nullptr) {
    AppendUint(b.data, 0);
    return Error();
  }
  const Registration* reg = LookupType(*dynamic);
  if (reg == nullptr) {
    return errors::Errorf("wire: type not registered for interface: %s", TypeName(*dynamic));
  }
  const Type& ct = *reg->type;
  AppendText(b.data, reg->name);
  if (Error err = define(ct, out, b)) return err;
  AppendInt(b.data, WireId(ct));

  Buffer& d = scratch(depth + 1);
  Output inner{&b};
  if (ct.kind == Kind::kStruct) {
    if (Error err = encodeStruct(ct, concrete, d, inner, depth + 1)) return err;
  } else {
    d.data.push_back(0);
    if (Error err = encodeValue(ct, concrete, d, inner, depth + 1)) return err;
  }
  AppendUint(b.data, d.size());
  b.data.append(d.body());
  d.clear();
  return Error();
}

}  // namespace platform::wire
