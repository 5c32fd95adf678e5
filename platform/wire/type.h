// Type descriptors: a small, explicit reflection of the C++ types that travel in a typed-record
// stream. A descriptor says what kind of value a type holds and how to read and write it in place;
// records list their public fields in declaration order. Descriptors are constant-initialised
// objects (no start-up work) and are identified by their address.
//
//   constexpr wire::Field kPointFields[] = {
//       wire::MakeField<&Point::X>("X", wire::kIntType),
//       wire::MakeField<&Point::Label>("Label", wire::kStringType),
//   };
//   constinit const wire::Type kPointType = wire::StructType("geo.Point", "Point", kPointFields);
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "platform/errors/error.h"

namespace platform::wire {

using errors::Error;

enum class Kind : uint8_t {
  kBool,
  kInt,          // signed integer
  kUint,         // unsigned integer
  kString,       // text
  kBytes,        // byte sequence
  kStruct,       // record
  kList,         // list (other than a byte sequence)
  kInterface,    // a value of one of the registered types, named on the wire
  kSelfEncoded,  // a type that carries its own binary form
};

// The variant of type definition under which a self-encoded type is defined.
enum class SelfEncoding : uint8_t { kEncoder, kBinaryMarshaler, kTextMarshaler };

struct Type;
struct Registration;

struct Field {
  std::string_view name;
  const Type* type;
  void* (*addr)(void* record);
  const void* (*caddr)(const void* record);
};

struct Type {
  Kind kind;
  std::string_view name;       // as error texts show it: "wexfold.Result", "string", "[]string"
  std::string_view wire_name;  // as definitions carry it: "Result", "[]string"

  // kStruct: the public fields in declaration order. hidden_fields marks a type that has fields
  // of which none is public (it cannot be written).
  const Field* fields = nullptr;
  size_t num_fields = 0;
  bool hidden_fields = false;

  // kList
  const Type* elem = nullptr;
  size_t (*list_size)(const void* list) = nullptr;
  const void* (*list_at)(const void* list, size_t i) = nullptr;
  void* (*list_append)(void* list) = nullptr;  // appends an empty element and returns it
  void (*list_clear)(void* list) = nullptr;

  // kBool, kUint (set returns false when the value does not fit)
  uint64_t (*get_uint)(const void* v) = nullptr;
  bool (*set_uint)(void* v, uint64_t x) = nullptr;
  // kInt
  int64_t (*get_int)(const void* v) = nullptr;
  bool (*set_int)(void* v, int64_t x) = nullptr;
  // kString, kBytes
  std::string_view (*get_bytes)(const void* v) = nullptr;
  void (*set_bytes)(void* v, std::string_view x) = nullptr;

  // kSelfEncoded
  SelfEncoding encoding = SelfEncoding::kEncoder;
  bool (*is_zero)(const void* v) = nullptr;
  Error (*marshal)(const void* v, std::string* out) = nullptr;
  Error (*unmarshal)(void* v, std::string_view data) = nullptr;

  // kInterface: the concrete value held (nullptr when none) and its dynamic type; whether a
  // registered type can be held; storing a decoded value (reg null: no value).
  const void* (*iface_get)(const void* v, const std::type_info** dynamic) = nullptr;
  bool (*iface_accepts)(const Registration& reg) = nullptr;
  void (*iface_set)(void* v, const Registration* reg, std::shared_ptr<void> value) = nullptr;

  // The writer's identifier for this type, given process-wide on first need (0: not yet).
  mutable std::atomic<int32_t> wire_id{0};
};

// Predefined descriptors.
extern const Type kBoolType;        // bool
extern const Type kIntType;         // int64_t
extern const Type kUintType;        // uint64_t
extern const Type kStringType;      // std::string
extern const Type kBytesType;       // std::vector<uint8_t>
extern const Type kStringListType;  // std::vector<std::string>, "[]string"
extern const Type kErrorType;       // platform::errors::Error holding a registered error type
extern const Type kTimeType;        // platform::timestamp::Time, self-encoded

// The predefined identifier of a basic type (1 to 8), or 0 for a type that must be defined.
int32_t BuiltinId(const Type& t);
// The writer's identifier of t: its predefined one, or the process-wide number from 65 upward.
// Numbers are given on first need: a record before the types of its fields (in field order,
// depth first), a list after its element type.
int32_t WireId(const Type& t);

// ---- Building descriptors ----

template <auto M>
struct MemberOf;
template <typename C, typename F, F C::*M>
struct MemberOf<M> {
  using Class = C;
  using Value = F;
};

template <auto M>
void* FieldAddr(void* record) {
  return &(static_cast<typename MemberOf<M>::Class*>(record)->*M);
}
template <auto M>
const void* FieldCAddr(const void* record) {
  return &(static_cast<const typename MemberOf<M>::Class*>(record)->*M);
}

// A field for member M of its record, described by type.
template <auto M>
constexpr Field MakeField(std::string_view name, const Type& type) {
  return Field{name, &type, &FieldAddr<M>, &FieldCAddr<M>};
}

constexpr Type StructType(std::string_view name, std::string_view wire_name,
                          std::span<const Field> fields, bool hidden_fields = false) {
  return Type{.kind = Kind::kStruct,
              .name = name,
              .wire_name = wire_name,
              .fields = fields.data(),
              .num_fields = fields.size(),
              .hidden_fields = hidden_fields};
}

template <typename E>
struct VectorOps {
  static size_t Size(const void* v) { return static_cast<const std::vector<E>*>(v)->size(); }
  static const void* At(const void* v, size_t i) {
    return &(*static_cast<const std::vector<E>*>(v))[i];
  }
  static void* Append(void* v) { return &static_cast<std::vector<E>*>(v)->emplace_back(); }
  static void Clear(void* v) { static_cast<std::vector<E>*>(v)->clear(); }
};

// A list stored as std::vector<E>, whose elements are described by elem.
template <typename E>
constexpr Type VectorType(std::string_view name, std::string_view wire_name, const Type& elem) {
  return Type{.kind = Kind::kList,
              .name = name,
              .wire_name = wire_name,
              .elem = &elem,
              .list_size = &VectorOps<E>::Size,
              .list_at = &VectorOps<E>::At,
              .list_append = &VectorOps<E>::Append,
              .list_clear = &VectorOps<E>::Clear};
}

template <typename T>
struct UintOps {
  using U = typename std::conditional_t<std::is_enum_v<T>, std::underlying_type<T>,
                                        std::type_identity<T>>::type;
  static uint64_t Get(const void* v) { return static_cast<uint64_t>(*static_cast<const T*>(v)); }
  static bool Set(void* v, uint64_t x) {
    if (x > std::numeric_limits<U>::max()) return false;
    *static_cast<T*>(v) = static_cast<T>(static_cast<U>(x));
    return true;
  }
};

// An unsigned integer type or an enumeration over one, e.g. a named kind.
template <typename T>
constexpr Type UintType(std::string_view name, std::string_view wire_name) {
  return Type{.kind = Kind::kUint,
              .name = name,
              .wire_name = wire_name,
              .get_uint = &UintOps<T>::Get,
              .set_uint = &UintOps<T>::Set};
}

// A named text type whose text is reached through get and set.
constexpr Type TextType(std::string_view name, std::string_view wire_name,
                        std::string_view (*get)(const void*),
                        void (*set)(void*, std::string_view)) {
  return Type{.kind = Kind::kString,
              .name = name,
              .wire_name = wire_name,
              .get_bytes = get,
              .set_bytes = set};
}

}  // namespace platform::wire
