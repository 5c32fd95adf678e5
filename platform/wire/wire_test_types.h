// Records used by the stream tests: every kind a local type can have.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/errors/error.h"
#include "platform/timestamp/time.h"
#include "platform/wire/registry.h"
#include "platform/wire/type.h"

namespace platform::wire::testtypes {

// A record holding a self-encoded field, so numbering it also numbers the time type.
struct Who {
  std::string Name;
  timestamp::Time When;
};

// One field of each kind, including a nested record, a list of records and an error interface.
struct Req {
  std::string Path;
  Who Committer;
  bool Flag = false;
  uint64_t Count = 0;
  int64_t Delta = 0;
  std::vector<std::string> Tags;
  std::vector<uint8_t> Blob;
  std::vector<Who> People;
  errors::Error Err;
};

// A registered error record with a cause.
class TestError final : public errors::ErrorBase {
 public:
  TestError() = default;
  TestError(std::string message, errors::Error err)
      : Message(std::move(message)), Err(std::move(err)) {}
  std::string Text() const override { return Message; }
  // The cause reached through Unwrap is the same Err that the descriptor writes as a field.
  errors::Error Unwrap() const override { return Err; }
  std::string Message;
  errors::Error Err;
};

// A registered error that is a named text.
class TextError final : public errors::ErrorBase {
 public:
  TextError() = default;
  explicit TextError(std::string v) : value(std::move(v)) {}
  std::string Text() const override { return value; }
  std::string value;
};

// Registered, but not an error.
struct Plain {
  std::string X;
};

// An error type nobody registers.
class Unregistered final : public errors::ErrorBase {
 public:
  std::string Text() const override { return "unregistered"; }
};

// A record whose fields are all private.
struct Hidden {};

inline constexpr Field kWhoFields[] = {
    MakeField<&Who::Name>("Name", kStringType),
    MakeField<&Who::When>("When", kTimeType),
};
// Whenever Who and Req are numbered by WireId, the list's element type is numbered before the list
// itself.
inline constinit const Type kWhoType = StructType("testtypes.Who", "Who", kWhoFields);
inline constinit const Type kWhoListType = VectorType<Who>("[]testtypes.Who", "[]Who", kWhoType);

inline constexpr Field kReqFields[] = {
    MakeField<&Req::Path>("Path", kStringType), MakeField<&Req::Committer>("Committer", kWhoType),
    MakeField<&Req::Flag>("Flag", kBoolType),   MakeField<&Req::Count>("Count", kUintType),
    MakeField<&Req::Delta>("Delta", kIntType),  MakeField<&Req::Tags>("Tags", kStringListType),
    MakeField<&Req::Blob>("Blob", kBytesType),  MakeField<&Req::People>("People", kWhoListType),
    MakeField<&Req::Err>("Err", kErrorType),
};
inline constinit const Type kReqType = StructType("testtypes.Req", "Req", kReqFields);

inline constexpr Field kTestErrorFields[] = {
    MakeField<&TestError::Message>("Message", kStringType),
    MakeField<&TestError::Err>("Err", kErrorType),
};
inline constinit const Type kTestErrorType =
    StructType("testtypes.TestError", "TestError", kTestErrorFields);

// The lambdas capture nothing, so they convert to the plain function pointers that TextType takes.
inline constinit const Type kTextErrorType = TextType(
    "testtypes.TextError", "TextError",
    [](const void* v) -> std::string_view { return static_cast<const TextError*>(v)->value; },
    [](void* v, std::string_view x) { static_cast<TextError*>(v)->value.assign(x); });

inline constexpr Field kPlainFields[] = {MakeField<&Plain::X>("X", kStringType)};
inline constinit const Type kPlainType = StructType("testtypes.Plain", "Plain", kPlainFields);

// It has no listed fields and hidden_fields is true, marking a record that cannot be written.
inline constinit const Type kHiddenType = StructType("testtypes.Hidden", "Hidden", {}, true);

// These registrations cover an error record, an error that is a named text, and a registered type
// that is not an error.
inline void RegisterTestTypes() {
  Register<TestError>("test/testtypes.TestError", kTestErrorType);
  Register<TextError>("test/testtypes.TextError", kTextErrorType);
  Register<Plain>("test/testtypes.Plain", kPlainType);
}

}  // namespace platform::wire::testtypes
