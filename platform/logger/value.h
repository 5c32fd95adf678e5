// Field values of log entries. A value is a text, a signed or unsigned integer, a boolean, a
// floating-point number, an error, or a value that renders itself (CustomValue). Each has a text
// form, used in text lines, and a JSON form, used in JSON lines.
#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/errors/error.h"

namespace platform::logger {

// A field value with forms of its own. Text() is the value's default text form, before a text line
// quotes it; AppendJSON appends exactly one JSON value (strings escaped with AppendJSONString) and
// reports a value that has no JSON form.
class CustomValue {
 public:
  virtual ~CustomValue() = default;
  virtual std::string Text() const = 0;
  virtual errors::Error AppendJSON(std::string& out) const = 0;
};

class Value {
 public:
  enum class Kind { kText, kInt, kUint, kBool, kFloat, kError, kCustom };

  Value() : v_(std::string()) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(bool b) : v_(b) {}
  template <std::signed_integral T>
  Value(T v) : v_(static_cast<int64_t>(v)) {}
  template <std::unsigned_integral T>
  requires(!std::same_as<T, bool>) Value(T v) : v_(static_cast<uint64_t>(v)) {}
  Value(double v) : v_(v) {}
  Value(float v) : v_(static_cast<double>(v)) {}
  Value(errors::Error err) : v_(std::move(err)) {}
  template <typename T>
  requires std::derived_from<T, CustomValue> Value(std::shared_ptr<T> v)
      : v_(std::shared_ptr<const CustomValue>(std::move(v))) {}

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  const std::string* text() const { return std::get_if<std::string>(&v_); }

  // The default text form: a text unchanged, integers in decimal, "true" or "false", the shortest
  // decimal form of a number, an error's text ("<nil>" for none), a custom value's Text().
  std::string Text() const;
  // Appends the JSON form: a string, a number, true or false, an error's text as a string (null for
  // none), a custom value's own JSON. NaN and infinities have no JSON form.
  errors::Error AppendJSON(std::string& out) const;

 private:
  std::variant<std::string, int64_t, uint64_t, bool, double, errors::Error,
               std::shared_ptr<const CustomValue>>
      v_;
};

// Appends s as a JSON string: '"', '\\' and control characters escaped, "<", ">" and "&" as
// \u003c, \u003e and \u0026, U+2028 and U+2029 as \u2028 and \u2029, and every byte that is not
// part of valid UTF-8 as \ufffd.
void AppendJSONString(std::string& out, std::string_view s);

// A list of records, each an ordered list of named members. Text form: "[" then the records
// separated by one blank, each "{" with its members' text forms separated by one blank "}", then
// "]" ("[]" when empty). JSON form: an array of objects with the members under their names in
// member order, or null when the list is empty.
class RecordList final : public CustomValue {
 public:
  using Record = std::vector<std::pair<std::string, Value>>;

  explicit RecordList(std::vector<Record> records) : records_(std::move(records)) {}

  std::string Text() const override;
  errors::Error AppendJSON(std::string& out) const override;

 private:
  std::vector<Record> records_;
};

}  // namespace platform::logger
