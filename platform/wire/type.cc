/*
 * Defines the predefined type descriptors and gives each type its writer identifier. Each accessor
 * casts the untyped value pointer to its concrete C++ type and reads or writes that value in
 * place. BuiltinId maps basic kinds to fixed numbers. WireId returns that fixed number, or else a
 * number already stored in the descriptor, or else takes the process-wide lock and numbers the
 * type and every record, list or self-encoded type reachable through record fields and list
 * elements. An acquire load outside the lock pairs with the release stores, so a descriptor that
 * is already numbered is read without locking.
 */
#include "platform/wire/type.h"

#include <mutex>

#include "platform/timestamp/time.h"
#include "platform/wire/registry.h"
#include "platform/wire/time_binary.h"

namespace platform::wire {
namespace {

uint64_t getBool(const void* v) { return *static_cast<const bool*>(v) ? 1 : 0; }
// Any nonzero value gives true, so unlike UintOps::Set this setter never refuses a value.
bool setBool(void* v, uint64_t x) {
  *static_cast<bool*>(v) = x != 0;
  return true;
}

int64_t getInt(const void* v) { return *static_cast<const int64_t*>(v); }
bool setInt(void* v, int64_t x) {
  *static_cast<int64_t*>(v) = x;
  return true;
}

std::string_view getString(const void* v) { return *static_cast<const std::string*>(v); }
void setString(void* v, std::string_view x) { static_cast<std::string*>(v)->assign(x); }

// The view points into the vector's storage and is valid only while the vector is left unchanged.
std::string_view getBytes(const void* v) {
  const auto& b = *static_cast<const std::vector<uint8_t>*>(v);
  return std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
}
void setBytes(void* v, std::string_view x) {
  static_cast<std::vector<uint8_t>*>(v)->assign(x.begin(), x.end());
}

// An empty error gives nullptr and leaves *dynamic unset. Otherwise the dynamic_cast to void*
// yields the start of the most-derived object, matching the type reported in *dynamic.
const void* getError(const void* v, const std::type_info** dynamic) {
  const errors::Error& err = *static_cast<const errors::Error*>(v);
  if (!err) return nullptr;
  const errors::ErrorBase* base = err.get();
  *dynamic = &typeid(*base);
  return dynamic_cast<const void*>(base);
}
bool acceptsError(const Registration& reg) { return reg.to_error != nullptr; }
// A null reg clears the error to an empty one; otherwise reg->to_error turns the decoded value
// into the stored error.
void setError(void* v, const Registration* reg, std::shared_ptr<void> value) {
  errors::Error& err = *static_cast<errors::Error*>(v);
  err = reg == nullptr ? errors::Error() : reg->to_error(std::move(value));
}

// Only a Time equal to a default-constructed one counts as zero.
bool timeIsZero(const void* v) {
  return *static_cast<const timestamp::Time*>(v) == timestamp::Time();
}
Error marshalTime(const void* v, std::string* out) {
  return MarshalTime(*static_cast<const timestamp::Time*>(v), out);
}
Error unmarshalTime(void* v, std::string_view data) {
  return UnmarshalTime(data, static_cast<timestamp::Time*>(v));
}

// Writer numbering is process-wide and only grows.
constinit std::mutex numbering_mu;
// Numbers start at 65, above the fixed identifiers that BuiltinId gives.
constinit int32_t next_id = 65;

// The caller must hold numbering_mu. For example, numbering kReqType in a fresh process gives Req
// 65, Who 66, Time 67, []string 68 and []Who 69, while basic fields and the error interface get
// none.
void assignLocked(const Type& t) {
  if (t.wire_id.load(std::memory_order_relaxed) != 0) return;
  switch (t.kind) {
    case Kind::kStruct:
      // The number is stored before the fields are visited, so a record reached again through its
      // own fields is skipped and the recursion ends.
      t.wire_id.store(next_id++, std::memory_order_release);
      for (size_t i = 0; i < t.num_fields; ++i) assignLocked(*t.fields[i].type);
      return;
    case Kind::kList:
      assignLocked(*t.elem);
      // A list reached again through its own element type is numbered already.
      if (t.wire_id.load(std::memory_order_relaxed) == 0) {
        t.wire_id.store(next_id++, std::memory_order_release);
      }
      return;
    case Kind::kSelfEncoded:
      t.wire_id.store(next_id++, std::memory_order_release);
      return;
    default:
      return;
  }
}

}  // namespace

constinit const Type kBoolType{.kind = Kind::kBool,
                               .name = "bool",
                               .wire_name = "bool",
                               .get_uint = &getBool,
                               .set_uint = &setBool};
constinit const Type kIntType{.kind = Kind::kInt,
                              .name = "int64",
                              .wire_name = "int64",
                              .get_int = &getInt,
                              .set_int = &setInt};
// For uint64_t the setter never refuses, since every value fits.
constinit const Type kUintType = UintType<uint64_t>("uint64", "uint64");
constinit const Type kStringType{.kind = Kind::kString,
                                 .name = "string",
                                 .wire_name = "string",
                                 .get_bytes = &getString,
                                 .set_bytes = &setString};
constinit const Type kBytesType{.kind = Kind::kBytes,
                                .name = "[]uint8",
                                .wire_name = "[]uint8",
                                .get_bytes = &getBytes,
                                .set_bytes = &setBytes};
// Lists have no fixed identifier, so this one is numbered on first need like any other list.
constinit const Type kStringListType = VectorType<std::string>("[]string", "[]string", kStringType);
constinit const Type kErrorType{.kind = Kind::kInterface,
                                .name = "error",
                                .wire_name = "error",
                                .iface_get = &getError,
                                .iface_accepts = &acceptsError,
                                .iface_set = &setError};
constinit const Type kTimeType{.kind = Kind::kSelfEncoded,
                               .name = "timestamp.Time",
                               .wire_name = "Time",
                               .encoding = SelfEncoding::kEncoder,
                               .is_zero = &timeIsZero,
                               .marshal = &marshalTime,
                               .unmarshal = &unmarshalTime};

// Records, lists and self-encoded types fall through to 0 and must be numbered by WireId.
int32_t BuiltinId(const Type& t) {
  switch (t.kind) {
    case Kind::kBool:
      return 1;
    case Kind::kInt:
      return 2;
    case Kind::kUint:
      return 3;
    case Kind::kBytes:
      return 5;
    case Kind::kString:
      return 6;
    case Kind::kInterface:
      return 8;
    default:
      return 0;
  }
}

// A type whose number is still 0 after the lock-free load is numbered under the lock; assignLocked
// returns at once if another thread numbered it in between.
int32_t WireId(const Type& t) {
  if (int32_t id = BuiltinId(t)) return id;
  if (int32_t id = t.wire_id.load(std::memory_order_acquire)) return id;
  std::lock_guard<std::mutex> lock(numbering_mu);
  assignLocked(t);
  return t.wire_id.load(std::memory_order_relaxed);
}

}  // namespace platform::wire
