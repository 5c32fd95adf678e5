// Configuration from environment variables: a configuration's fields are read from variables
// named after a prefix and the field ("korrin_command_spawn" and "MaxParallel" give
// KORRIN_COMMAND_SPAWN_MAX_PARALLEL). An unset variable leaves the field's default; a set one,
// also when empty, must hold a value of the field's form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/duration/duration.h"
#include "platform/errors/error.h"

namespace platform::envconfig {

// prefix, "_" and field split into words at its capitals ("MaxParallel": "Max", "Parallel"; a
// run of capitals is one word, "HTTPProxy": "HTTP", "Proxy") joined by "_", all upper case.
std::string VarName(std::string_view prefix, std::string_view field);

// The value of the variable, or none when it is not set (an empty value is set).
std::optional<std::string> Lookup(const std::string& name);

// A variable whose value cannot be used: "<variable> (field <field>): invalid value <value
// quoted>: <reason>".
class FieldError final : public errors::ErrorBase {
 public:
  FieldError(std::string variable, std::string field, std::string value, std::string reason)
      : Variable(std::move(variable)),
        Field(std::move(field)),
        Value(std::move(value)),
        Reason(std::move(reason)) {}
  std::string Text() const override;

  std::string Variable;
  std::string Field;
  std::string Value;
  std::string Reason;  // "not an integer", "out of range", "not a duration (missing unit)", ...
};

// Why a text is not an integer: "invalid integer %q: invalid syntax" or "...: out of range".
class NumError final : public errors::ErrorBase {
 public:
  NumError(std::string input, bool out_of_range)
      : Input(std::move(input)), OutOfRange(out_of_range) {}
  std::string Text() const override;

  std::string Input;
  bool OutOfRange;
};

// Reads a signed 64-bit integer: an optional sign ("+" or "-"), then decimal digits, or
// hexadecimal digits after "0x"/"0X", octal after "0o"/"0O" or a bare leading "0" ("010" is 8),
// binary after "0b"/"0B". An underscore may stand between two digits or between the prefix and a
// digit ("1_000", "0x_ff", "0_7"). On failure *out is left alone and a NumError is returned.
errors::Error ParseInt(std::string_view s, int64_t* out);

// Read the field's variable into *value when it is set; leave *value (the default) otherwise. A
// value that does not parse gives a FieldError.
errors::Error ReadDuration(std::string_view prefix, std::string_view field,
                           duration::Duration* value);
errors::Error ReadInt64(std::string_view prefix, std::string_view field, int64_t* value);

}  // namespace platform::envconfig
