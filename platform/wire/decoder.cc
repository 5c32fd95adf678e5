#include "platform/wire/decoder.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/errors/errorf.h"
#include "platform/errors/panic.h"
#include "platform/fmt/fmt.h"
#include "platform/wire/primitives.h"
#include "platform/wire/registry.h"

namespace platform::wire {
namespace {

// Predefined identifiers.
constexpr int32_t kBoolId = 1;
constexpr int32_t kIntId = 2;
constexpr int32_t kUintId = 3;
constexpr int32_t kFloatId = 4;
constexpr int32_t kBytesId = 5;
constexpr int32_t kStringId = 6;
constexpr int32_t kComplexId = 7;
constexpr int32_t kInterfaceId = 8;
constexpr int32_t kFirstUserId = 64;  // definitions below this are refused

constexpr uint64_t kMaxTypeNameLength = uint64_t{1} << 31;
constexpr uint64_t kMaxRegisteredNameLength = 1024;
// Steps in which a long message body is read: memory follows what has arrived, not the claim.
constexpr size_t kReadStep = 64 * 1024;

// A received definition (one variant of the definition record).
enum class Variant : uint8_t {
  kNone,
  kArray,
  kSlice,
  kStruct,
  kMap,
  kEncoder,
  kBinaryMarshaler,
  kTextMarshaler,
};

struct WireField {
  std::string name;
  int32_t id = 0;
};

struct WireType {
  Variant variant = Variant::kNone;
  std::string name;
  int32_t elem = 0;
  int32_t key = 0;
  int64_t len = 0;
  std::vector<WireField> fields;
};

// How to read one value of a received type: into a local type, or skipped (local == nullptr).
enum class Op : uint8_t {
  kBool,
  kInt,
  kUint,
  kText,
  kSelf,
  kStruct,  // also a skipped record, whose fields are all skipped
  kList,
  kInterface,
  kSkipUint,
  kSkipComplex,
  kSkipText,
  kSkipSelf,
  kSkipList,
  kSkipArray,
  kSkipMap,
  kSkipInterface,
};

struct Plan;

// A plan referred to by another, resolved on first use.
struct SubPlan {
  const Type* local = nullptr;
  int32_t rid = 0;
  Plan* plan = nullptr;
};

struct FieldPlan {
  const Field* local = nullptr;  // null: skipped
  SubPlan sub;
};

struct Plan {
  Op op = Op::kSkipUint;
  const Type* local = nullptr;
  int32_t rid = 0;
  std::vector<FieldPlan> fields;  // kStruct, by received field number
  SubPlan elem;                   // lists, arrays, maps
  SubPlan key;                    // maps
  int64_t len = 0;                // arrays
  std::string_view text_name;     // kSkipText: the type named in length errors
};

enum class FrameKind : uint8_t { kStruct, kList, kMap, kAssign };

// One level of the value being read. Nesting lives on this explicit stack, not on the machine's.
struct Frame {
  FrameKind kind;
  Plan* plan;
  void* obj;           // the local value being filled; null when skipping
  uint64_t remaining;  // lists, arrays: elements left; maps: keys and elements left
  uint64_t last;       // records: number of the last field read (~0 before the first)
  const Registration* reg = nullptr;  // kAssign: the concrete type
  std::shared_ptr<void> held;         // kAssign: the concrete value
};

Error errUintRange() {
  static const Error err = errors::New("wire: encoded unsigned integer out of range");
  return err;
}
Error errDuplicateType() {
  static const Error err = errors::New("wire: duplicate type received");
  return err;
}
Error errExtraData() {
  static const Error err = errors::New("extra data in buffer");
  return err;
}
Error errUnknownType() {
  static const Error err = errors::New("wire: unknown type id or corrupted data");
  return err;
}
Error errFieldBounds() {
  static const Error err = errors::New("wire: bad data: field numbers out of bounds");
  return err;
}
Error errNegativeDelta() {
  static const Error err = errors::New("wire: decode: corrupted data: negative delta");
  return err;
}
Error errNestingDepth() {
  static const Error err = errors::New("invalid nesting depth");
  return err;
}
Error errMessageLength() {
  static const Error err = errors::New("invalid message length");
  return err;
}

std::string idText(int32_t id) {
  switch (id) {
    case kBoolId:
      return "bool";
    case kIntId:
      return "int";
    case kUintId:
      return "uint";
    case kFloatId:
      return "float";
    case kBytesId:
      return "[]byte";
    case kStringId:
      return "string";
    case kComplexId:
      return "complex";
    case kInterfaceId:
      return "interface";
    default:
      return std::to_string(id);
  }
}

}  // namespace

class Decoder::Impl {
 public:
  explicit Impl(Reader& in) : in_(in) {}
  Error Decode(const Type& type, void* record);

 private:
  enum class In { kOk, kEnd, kError };

  bool fail(Error err) {
    err_ = std::move(err);
    return false;
  }
  size_t left() const { return static_cast<size_t>(end_ - p_); }

  // Input.
  In fill();
  In nextMessage();

  // Primitives within the current message.
  bool readUint(uint64_t* v);
  bool readInt(int64_t* v);
  bool readId(std::string_view field, int32_t* id);
  bool readText(std::string_view type_name, std::string_view* s);
  bool readSelf(std::string_view* s);
  bool readCount(uint64_t* n, uint64_t per_item);
  bool nextField(uint64_t* last, uint64_t delta, size_t nfields);
  template <typename F>
  bool readRecord(size_t nfields, F&& visit);

  // Definitions.
  bool readCommon(WireType* w);
  bool readWireType(WireType* w);
  bool receiveDefinition(uint64_t t);
  bool readTypeSequence(int64_t* id);
  const WireType* def(int32_t id) const {
    auto it = defs_.find(id);
    return it == defs_.end() ? nullptr : &it->second;
  }
  // Predefined, or received on the stream.
  bool defined(int32_t id) const {
    return (id >= kBoolId && id <= kInterfaceId) || def(id) != nullptr;
  }

  // Plans.
  enum class Fit { kYes, kNo, kUndefined };
  Fit fit(const Type& local, int32_t rid) const;
  Plan* getPlan(const Type* local, int32_t rid);
  bool buildLocal(Plan* p);
  bool buildSkip(Plan* p);
  bool compileStruct(Plan* p, const WireType& d);
  bool resolve(SubPlan& s) {
    if (s.plan == nullptr) s.plan = getPlan(s.local, s.rid);
    return s.plan != nullptr;
  }

  // Values.
  bool run(Plan* top, void* record);
  bool step(Plan* p, void* target, std::string_view field);
  bool pushValue(FrameKind kind, Plan* p, void* obj, uint64_t remaining);
  void popValue() {
    --depth_;
    stack_.pop_back();
  }
  bool readInterfaceName(std::string_view* name);
  bool readInterface(Plan* p, void* field);
  bool skipInterface();

  Reader& in_;
  uint8_t rbuf_[kReadBufferSize];
  size_t rpos_ = 0;
  size_t rend_ = 0;

  std::vector<uint8_t> msg_;
  const uint8_t* p_ = nullptr;
  const uint8_t* end_ = nullptr;

  std::unordered_map<int32_t, WireType> defs_;
  std::map<std::pair<const Type*, int32_t>, std::unique_ptr<Plan>> plans_;
  std::vector<Frame> stack_;
  size_t depth_ = 0;
  Error err_;
  std::mutex mu_;
};

// ---- Input ----

Decoder::Impl::In Decoder::Impl::fill() {
  size_t got = 0;
  if (Error err = in_.Read(rbuf_, sizeof rbuf_, &got)) {
    err_ = err;
    return In::kError;
  }
  if (got == 0) return In::kEnd;
  rpos_ = 0;
  rend_ = got;
  return In::kOk;
}

// Reads the next message into msg_. kEnd: the input ended before its first byte.
Decoder::Impl::In Decoder::Impl::nextMessage() {
  auto need = [&]() {
    if (rpos_ < rend_) return In::kOk;
    In s = fill();
    if (s == In::kEnd) fail(ErrUnexpectedEOF());
    return s == In::kEnd ? In::kError : s;
  };
  if (rpos_ == rend_) {
    In s = fill();
    if (s != In::kOk) return s;
  }
  uint64_t n = rbuf_[rpos_++];
  if (n >= 0x80) {
    size_t k = 256 - n;
    if (k > 8) {
      fail(errUintRange());
      return In::kError;
    }
    n = 0;
    for (size_t i = 0; i < k; ++i) {
      if (need() != In::kOk) return In::kError;
      n = n << 8 | rbuf_[rpos_++];
    }
  }
  if (n > kMaxMessageLength) {
    fail(errMessageLength());
    return In::kError;
  }
  // The body grows as its bytes arrive, in bounded steps: a claimed length allocates nothing.
  msg_.clear();
  while (msg_.size() < n) {
    size_t want = static_cast<size_t>(n) - msg_.size();
    if (rpos_ < rend_) {
      size_t take = std::min(rend_ - rpos_, want);
      msg_.insert(msg_.end(), rbuf_ + rpos_, rbuf_ + rpos_ + take);
      rpos_ += take;
      continue;
    }
    if (want < kReadBufferSize) {
      if (need() != In::kOk) return In::kError;
      continue;
    }
    // A long remainder goes straight into the message.
    size_t have = msg_.size();
    size_t step = std::min(want, std::max(have, kReadStep));
    msg_.resize(have + step);
    size_t got = 0;
    Error err = in_.Read(msg_.data() + have, step, &got);
    msg_.resize(have + got);
    if (err) {
      fail(err);
      return In::kError;
    }
    if (got == 0) {
      fail(ErrUnexpectedEOF());
      return In::kError;
    }
  }
  p_ = msg_.data();
  end_ = p_ + msg_.size();
  return In::kOk;
}

// ---- Primitives ----

bool Decoder::Impl::readUint(uint64_t* v) {
  if (p_ == end_) return fail(ErrEOF());
  uint8_t b = *p_++;
  if (b < 0x80) {
    *v = b;
    return true;
  }
  size_t n = 256 - b;
  if (n > 8) return fail(errUintRange());
  if (n > left()) {
    return fail(
        errors::Errorf("wire: invalid uint data length %d: exceeds input size %d", n, left()));
  }
  uint64_t x = 0;
  for (size_t i = 0; i < n; ++i) x = x << 8 | *p_++;
  *v = x;
  return true;
}

bool Decoder::Impl::readInt(int64_t* v) {
  uint64_t u;
  if (!readUint(&u)) return false;
  *v = UnZigZag(u);
  return true;
}

// A type identifier inside a definition.
bool Decoder::Impl::readId(std::string_view field, int32_t* id) {
  int64_t v;
  if (!readInt(&v)) return false;
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) {
    return fail(errors::Errorf("wire: value for %q out of range", field));
  }
  *id = static_cast<int32_t>(v);
  return true;
}

bool Decoder::Impl::readText(std::string_view type_name, std::string_view* s) {
  uint64_t n;
  if (!readUint(&n)) return false;
  if (n > left()) return fail(errors::Errorf("wire: bad %s slice length: %d", type_name, n));
  *s = std::string_view(reinterpret_cast<const char*>(p_), n);
  p_ += n;
  return true;
}

bool Decoder::Impl::readSelf(std::string_view* s) {
  uint64_t n;
  if (!readUint(&n)) return false;
  if (n > left()) {
    return fail(
        errors::Errorf("wire: self-encoded value length %d exceeds input size %d", n, left()));
  }
  *s = std::string_view(reinterpret_cast<const char*>(p_), n);
  p_ += n;
  return true;
}

// A count of list, array or map items. Every item a writer sends takes at least one byte, so
// items that cannot all fit in what is left of the message are cut off by its end: refused before
// anything is made for them, as reading them would be.
bool Decoder::Impl::readCount(uint64_t* n, uint64_t per_item) {
  if (!readUint(n)) return false;
  if (*n > left() / per_item) return fail(ErrEOF());
  return true;
}

bool Decoder::Impl::nextField(uint64_t* last, uint64_t delta, size_t nfields) {
  if (delta > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    return fail(errNegativeDelta());
  }
  // *last is below nfields, or ~0 before the first field; the sum cannot wrap past nfields.
  uint64_t field = *last + delta;
  if (field >= nfields) return fail(errFieldBounds());
  *last = field;
  return true;
}

// The fields of a record of known shape; visit(n) reads the value of field n. A record ends with
// a zero delta or with its message.
template <typename F>
bool Decoder::Impl::readRecord(size_t nfields, F&& visit) {
  uint64_t last = ~uint64_t{0};
  for (;;) {
    if (p_ == end_) return true;
    uint64_t delta;
    if (!readUint(&delta)) return false;
    if (delta == 0) return true;
    if (!nextField(&last, delta, nfields)) return false;
    if (!visit(last)) return false;
  }
}

// ---- Definitions ----

// CommonType: 0 Name, 1 Id.
bool Decoder::Impl::readCommon(WireType* w) {
  return readRecord(2, [&](uint64_t f) {
    if (f == 0) {
      std::string_view s;
      if (!readText("string", &s)) return false;
      w->name.assign(s);
      return true;
    }
    int32_t id;
    return readId("Id", &id);
  });
}

// wireType: 0 ArrayT, 1 SliceT, 2 StructT, 3 MapT, 4 EncoderT, 5 BinaryMarshalerT,
// 6 TextMarshalerT. One is expected; should several come, the first counts.
bool Decoder::Impl::readWireType(WireType* w) {
  bool seen = false;
  return readRecord(7, [&](uint64_t variant) {
    WireType t;
    bool ok = false;
    switch (variant) {
      case 0:  // arrayType: 0 CommonType, 1 Elem, 2 Len
        t.variant = Variant::kArray;
        ok = readRecord(3, [&](uint64_t f) {
          if (f == 0) return readCommon(&t);
          if (f == 1) return readId("Elem", &t.elem);
          return readInt(&t.len);
        });
        break;
      case 1:  // sliceType: 0 CommonType, 1 Elem
        t.variant = Variant::kSlice;
        ok = readRecord(
            2, [&](uint64_t f) { return f == 0 ? readCommon(&t) : readId("Elem", &t.elem); });
        break;
      case 2:  // structType: 0 CommonType, 1 Field (list of fieldType: 0 Name, 1 Id)
        t.variant = Variant::kStruct;
        ok = readRecord(2, [&](uint64_t f) {
          if (f == 0) return readCommon(&t);
          uint64_t n;
          if (!readCount(&n, 1)) return false;
          t.fields.clear();
          for (uint64_t i = 0; i < n; ++i) {
            WireField& field = t.fields.emplace_back();
            bool field_ok = readRecord(2, [&](uint64_t g) {
              if (g == 1) return readId("Id", &field.id);
              std::string_view s;
              if (!readText("string", &s)) return false;
              field.name.assign(s);
              return true;
            });
            if (!field_ok) return false;
          }
          return true;
        });
        break;
      case 3:  // mapType: 0 CommonType, 1 Key, 2 Elem
        t.variant = Variant::kMap;
        ok = readRecord(3, [&](uint64_t f) {
          if (f == 0) return readCommon(&t);
          return f == 1 ? readId("Key", &t.key) : readId("Elem", &t.elem);
        });
        break;
      default:  // encoderType: 0 CommonType
        t.variant = static_cast<Variant>(static_cast<uint64_t>(Variant::kEncoder) + variant - 4);
        ok = readRecord(1, [&](uint64_t) { return readCommon(&t); });
        break;
    }
    if (!ok) return false;
    if (!seen) {
      *w = std::move(t);
      seen = true;
    }
    return true;
  });
}

bool Decoder::Impl::receiveDefinition(uint64_t t) {
  if (t < kFirstUserId) return fail(errDuplicateType());
  if (t > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
    return fail(errUnknownType());
  }
  int32_t id = static_cast<int32_t>(t);
  if (defs_.count(id) != 0) return fail(errDuplicateType());
  WireType w;
  if (!readWireType(&w)) return false;
  defs_.emplace(id, std::move(w));
  return true;
}

// Inside an interface value: definitions and then the concrete type's identifier (not yet looked
// at), going on in the next message whenever the current one is used up. After a definition, what
// is left of its message begins with a byte count, which is read and dropped.
bool Decoder::Impl::readTypeSequence(int64_t* id) {
  for (;;) {
    if (p_ == end_) {
      In s = nextMessage();
      if (s == In::kEnd) return fail(ErrUnexpectedEOF());
      if (s == In::kError) return false;
    }
    int64_t v;
    if (!readInt(&v)) return false;
    if (v >= 0) {
      *id = v;
      return true;
    }
    if (!receiveDefinition(0 - static_cast<uint64_t>(v))) return false;
    if (p_ != end_) {
      uint64_t count;
      if (!readUint(&count)) return false;
    }
  }
}

// ---- Plans ----

// Whether a local type can hold values of a received type. A type never defined is told apart
// before its kind is looked at, wherever it appears.
Decoder::Impl::Fit Decoder::Impl::fit(const Type& local, int32_t rid) const {
  if (!defined(rid)) return Fit::kUndefined;
  auto yes = [](bool b) { return b ? Fit::kYes : Fit::kNo; };
  switch (local.kind) {
    case Kind::kBool:
      return yes(rid == kBoolId);
    case Kind::kInt:
      return yes(rid == kIntId);
    case Kind::kUint:
      return yes(rid == kUintId);
    case Kind::kString:
      return yes(rid == kStringId);
    case Kind::kBytes:
      return yes(rid == kBytesId);
    case Kind::kInterface:
      return yes(rid == kInterfaceId);
    case Kind::kStruct: {
      const WireType* d = def(rid);
      return yes(d != nullptr && d->variant == Variant::kStruct);
    }
    case Kind::kList: {
      const WireType* d = def(rid);
      if (d == nullptr || d->variant != Variant::kSlice) return Fit::kNo;
      return fit(*local.elem, d->elem);
    }
    case Kind::kSelfEncoded: {
      const WireType* d = def(rid);
      return yes(d != nullptr &&
                 d->variant == static_cast<Variant>(static_cast<int>(Variant::kEncoder) +
                                                    static_cast<int>(local.encoding)));
    }
  }
  return Fit::kNo;
}

// The plan for reading received type rid into local (or skipping it), made once per pair and kept
// for the life of the decoder. Plans refer to each other lazily, so building one never recurses.
Plan* Decoder::Impl::getPlan(const Type* local, int32_t rid) {
  auto key = std::make_pair(local, rid);
  auto it = plans_.find(key);
  if (it != plans_.end()) return it->second.get();
  auto owned = std::make_unique<Plan>();
  Plan* p = owned.get();
  p->local = local;
  p->rid = rid;
  bool ok = local != nullptr ? buildLocal(p) : buildSkip(p);
  if (!ok) return nullptr;
  plans_.emplace(key, std::move(owned));
  return p;
}

bool Decoder::Impl::buildSkip(Plan* p) {
  switch (p->rid) {
    case kBoolId:
    case kIntId:
    case kUintId:
    case kFloatId:
      p->op = Op::kSkipUint;
      return true;
    case kComplexId:
      p->op = Op::kSkipComplex;
      return true;
    case kBytesId:
      p->op = Op::kSkipText;
      p->text_name = "[]uint8";
      return true;
    case kStringId:
      p->op = Op::kSkipText;
      p->text_name = "string";
      return true;
    case kInterfaceId:
      p->op = Op::kSkipInterface;
      return true;
    default:
      break;
  }
  const WireType* d = def(p->rid);
  if (d == nullptr || d->variant == Variant::kNone) {
    return fail(errors::Errorf("wire: bad data: undefined type %s", idText(p->rid)));
  }
  switch (d->variant) {
    case Variant::kStruct:
      p->op = Op::kStruct;
      p->fields.resize(d->fields.size());
      for (size_t i = 0; i < d->fields.size(); ++i) p->fields[i].sub.rid = d->fields[i].id;
      return true;
    case Variant::kSlice:
      p->op = Op::kSkipList;
      p->elem.rid = d->elem;
      return true;
    case Variant::kArray:
      p->op = Op::kSkipArray;
      p->elem.rid = d->elem;
      p->len = d->len;
      return true;
    case Variant::kMap:
      p->op = Op::kSkipMap;
      p->key.rid = d->key;
      p->elem.rid = d->elem;
      return true;
    default:
      p->op = Op::kSkipSelf;
      return true;
  }
}

bool Decoder::Impl::buildLocal(Plan* p) {
  const Type& local = *p->local;
  Fit f = fit(local, p->rid);
  if (f == Fit::kUndefined) return fail(errUnknownType());
  if (f == Fit::kNo) {
    if (local.kind == Kind::kStruct) {
      return fail(errors::Errorf(
          "wire: type mismatch in decoder: want struct type %s; got non-struct", local.name));
    }
    return fail(errors::Errorf("wire: wrong type (%s) for received value of type %s", local.name,
                               idText(p->rid)));
  }
  switch (local.kind) {
    case Kind::kBool:
      p->op = Op::kBool;
      return true;
    case Kind::kInt:
      p->op = Op::kInt;
      return true;
    case Kind::kUint:
      p->op = Op::kUint;
      return true;
    case Kind::kString:
    case Kind::kBytes:
      p->op = Op::kText;
      return true;
    case Kind::kSelfEncoded:
      p->op = Op::kSelf;
      return true;
    case Kind::kInterface:
      p->op = Op::kInterface;
      return true;
    case Kind::kList:
      p->op = Op::kList;
      p->elem.local = local.elem;
      p->elem.rid = def(p->rid)->elem;
      return true;
    case Kind::kStruct:
      return compileStruct(p, *def(p->rid));
  }
  return false;
}

// Matches the received fields with the local record's fields by name.
bool Decoder::Impl::compileStruct(Plan* p, const WireType& d) {
  const Type& local = *p->local;
  p->op = Op::kStruct;
  p->fields.resize(d.fields.size());
  size_t matched = 0;
  for (size_t i = 0; i < d.fields.size(); ++i) {
    const WireField& wf = d.fields[i];
    if (wf.name.empty()) {
      return fail(errors::Errorf("wire: empty name for remote field of type %s", d.name));
    }
    FieldPlan& fp = p->fields[i];
    fp.sub.rid = wf.id;
    const Field* lf = nullptr;
    for (size_t j = 0; j < local.num_fields; ++j) {
      if (local.fields[j].name == wf.name) {
        lf = &local.fields[j];
        break;
      }
    }
    if (lf == nullptr) continue;
    Fit f = fit(*lf->type, wf.id);
    if (f == Fit::kUndefined) return fail(errUnknownType());
    if (f == Fit::kNo) {
      // A record field takes only a record, and is refused as a record value would be.
      if (lf->type->kind == Kind::kStruct) {
        return fail(errors::Errorf(
            "wire: type mismatch in decoder: want struct type %s; got non-struct", lf->type->name));
      }
      return fail(errors::Errorf("wire: wrong type (%s) for received field %s.%s", lf->type->name,
                                 d.name, wf.name));
    }
    fp.local = lf;
    fp.sub.local = lf->type;
    ++matched;
  }
  if (local.num_fields > 0 && !d.fields.empty() && matched == 0) {
    return fail(errors::Errorf("wire: type mismatch: no fields matched compiling decoder for %s",
                               local.name));
  }
  return true;
}

// ---- Values ----

bool Decoder::Impl::pushValue(FrameKind kind, Plan* p, void* obj, uint64_t remaining) {
  if (depth_ >= kMaxNestingDepth) return fail(errNestingDepth());
  ++depth_;
  stack_.push_back(Frame{kind, p, obj, remaining, ~uint64_t{0}, nullptr, nullptr});
  return true;
}

bool Decoder::Impl::run(Plan* top, void* record) {
  stack_.clear();
  depth_ = 0;
  if (!pushValue(FrameKind::kStruct, top, record, 0)) return false;
  while (!stack_.empty()) {
    Frame& f = stack_.back();
    switch (f.kind) {
      case FrameKind::kStruct: {
        if (p_ == end_) {  // a record may end with its message
          popValue();
          break;
        }
        uint64_t delta;
        if (!readUint(&delta)) return false;
        if (delta == 0) {
          popValue();
          break;
        }
        if (!nextField(&f.last, delta, f.plan->fields.size())) return false;
        FieldPlan& fp = f.plan->fields[f.last];
        void* target = fp.local != nullptr ? fp.local->addr(f.obj) : nullptr;
        if (!resolve(fp.sub)) return false;
        // f may move once step pushes a frame.
        if (!step(fp.sub.plan, target, fp.local != nullptr ? fp.local->name : "")) return false;
        break;
      }
      case FrameKind::kList: {
        if (f.remaining == 0) {
          popValue();
          break;
        }
        --f.remaining;
        Plan* p = f.plan;
        void* target = f.obj != nullptr ? p->local->list_append(f.obj) : nullptr;
        if (!resolve(p->elem)) return false;
        if (!step(p->elem.plan, target, "")) return false;
        break;
      }
      case FrameKind::kMap: {
        if (f.remaining == 0) {
          popValue();
          break;
        }
        SubPlan& sub = f.remaining-- % 2 == 0 ? f.plan->key : f.plan->elem;
        if (!resolve(sub)) return false;
        if (!step(sub.plan, nullptr, "")) return false;
        break;
      }
      case FrameKind::kAssign: {
        f.plan->local->iface_set(f.obj, f.reg, std::move(f.held));
        stack_.pop_back();
        break;
      }
    }
  }
  return true;
}

// Reads one value by plan p into target (null when skipping). Composite values push a frame.
bool Decoder::Impl::step(Plan* p, void* target, std::string_view field) {
  uint64_t u;
  int64_t i;
  std::string_view s;
  switch (p->op) {
    case Op::kBool:
      if (!readUint(&u)) return false;
      p->local->set_uint(target, u != 0 ? 1 : 0);
      return true;
    case Op::kUint:
      if (!readUint(&u)) return false;
      if (!p->local->set_uint(target, u)) {
        return fail(errors::Errorf("wire: value for %q out of range", field));
      }
      return true;
    case Op::kInt:
      if (!readInt(&i)) return false;
      if (!p->local->set_int(target, i)) {
        return fail(errors::Errorf("wire: value for %q out of range", field));
      }
      return true;
    case Op::kText:
      if (!readText(p->local->name, &s)) return false;
      p->local->set_bytes(target, s);
      return true;
    case Op::kSelf:
      if (!readSelf(&s)) return false;
      if (Error err = p->local->unmarshal(target, s)) return fail(err);
      return true;
    case Op::kStruct:
      return pushValue(FrameKind::kStruct, p, target, 0);
    case Op::kList:
      if (!readCount(&u, 1)) return false;
      p->local->list_clear(target);
      return u == 0 || pushValue(FrameKind::kList, p, target, u);
    case Op::kInterface:
      return readInterface(p, target);
    case Op::kSkipUint:
      return readUint(&u);
    case Op::kSkipComplex:
      return readUint(&u) && readUint(&u);
    case Op::kSkipText:
      return readText(p->text_name, &s);
    case Op::kSkipSelf:
      return readSelf(&s);
    case Op::kSkipList:
      if (!readCount(&u, 1)) return false;
      return u == 0 || pushValue(FrameKind::kList, p, nullptr, u);
    case Op::kSkipArray:
      if (!readCount(&u, 1)) return false;
      if (p->len < 0 || u != static_cast<uint64_t>(p->len)) {
        return fail(
            errors::Errorf("wire: array length %d does not match its definition (%d)", u, p->len));
      }
      return u == 0 || pushValue(FrameKind::kList, p, nullptr, u);
    case Op::kSkipMap:
      if (!readCount(&u, 2)) return false;
      return u == 0 || pushValue(FrameKind::kMap, p, nullptr, 2 * u);
    case Op::kSkipInterface:
      return skipInterface();
  }
  return true;
}

bool Decoder::Impl::readInterfaceName(std::string_view* name) {
  uint64_t n;
  if (!readUint(&n)) return false;
  if (n > kMaxTypeNameLength) return fail(errors::Errorf("wire: invalid type name length %d", n));
  if (n > left()) {
    return fail(errors::Errorf("wire: invalid type name length %d: exceeds input size", n));
  }
  *name = std::string_view(reinterpret_cast<const char*>(p_), n);
  p_ += n;
  if (n > kMaxRegisteredNameLength) {
    return fail(errors::Errorf("wire: name too long (%d bytes): %.20q...", n, *name));
  }
  return true;
}

// An interface value: the registration name, definitions and the concrete identifier, a byte
// count (not needed, but read before the identifier is resolved), then the concrete value, which a
// frame below it stores when it is complete.
bool Decoder::Impl::readInterface(Plan* p, void* field) {
  const Type& iface = *p->local;
  std::string_view name;
  if (!readInterfaceName(&name)) return false;
  if (name.empty()) {
    iface.iface_set(field, nullptr, nullptr);
    return true;
  }
  const Registration* reg = LookupName(name);
  if (reg == nullptr) {
    return fail(errors::Errorf("wire: name not registered for interface: %q", name));
  }
  int64_t cid;
  if (!readTypeSequence(&cid)) return false;
  uint64_t count;
  if (!readUint(&count)) return false;
  if (!iface.iface_accepts(*reg)) {
    return fail(
        errors::Errorf("wire: %s is not assignable to type %s", reg->type->name, iface.name));
  }
  if (cid > std::numeric_limits<int32_t>::max()) return fail(errUnknownType());
  Plan* cp = getPlan(reg->type, static_cast<int32_t>(cid));
  if (cp == nullptr) return false;
  std::shared_ptr<void> held = reg->make();
  void* obj = held.get();
  stack_.push_back(Frame{FrameKind::kAssign, p, field, 0, 0, reg, std::move(held)});
  if (reg->type->kind == Kind::kStruct) return pushValue(FrameKind::kStruct, cp, obj, 0);
  // Any other kind travels as a single field: delta 0, then the value.
  uint64_t delta;
  if (!readUint(&delta)) return false;
  if (delta != 0)
    return fail(errors::New("wire: corrupted data: non-zero delta for a single value"));
  return step(cp, obj, "");
}

bool Decoder::Impl::skipInterface() {
  std::string_view name;
  if (!readInterfaceName(&name)) return false;
  if (name.empty()) return true;
  int64_t cid;
  if (!readTypeSequence(&cid)) return false;
  uint64_t count;
  if (!readUint(&count)) return false;
  if (cid > std::numeric_limits<int32_t>::max()) return fail(errUnknownType());
  if (count > left()) {
    return fail(
        errors::Errorf("wire: interface value length %d exceeds input size %d", count, left()));
  }
  p_ += count;
  return true;
}

Error Decoder::Impl::Decode(const Type& type, void* record) {
  if (type.kind != Kind::kStruct) {
    Panic(fmt::Sprintf("wire: Decode needs a record type, not %s", type.name));
  }
  std::lock_guard<std::mutex> lock(mu_);
  err_ = Error();
  p_ = end_ = nullptr;
  // Definitions until a value begins.
  bool received = false;
  int64_t id;
  for (;;) {
    if (p_ == end_) {
      In s = nextMessage();
      if (s == In::kEnd) return received ? ErrUnexpectedEOF() : ErrEOF();
      if (s == In::kError) return err_;
      received = true;
    }
    if (!readInt(&id)) return err_;
    if (id >= 0) break;
    if (!receiveDefinition(0 - static_cast<uint64_t>(id))) return err_;
    if (p_ != end_) return errExtraData();
  }
  if (id > std::numeric_limits<int32_t>::max()) return errUnknownType();
  Plan* plan = getPlan(&type, static_cast<int32_t>(id));
  if (plan == nullptr) return err_;
  bool ok = run(plan, record);
  stack_.clear();
  return ok ? Error() : err_;
}

Decoder::Decoder(Reader& in) : impl_(std::make_unique<Impl>(in)) {}
Decoder::~Decoder() = default;

Error Decoder::Decode(const Type& type, void* record) { return impl_->Decode(type, record); }

}  // namespace platform::wire
