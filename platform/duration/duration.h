// Durations as text: a signed count of nanoseconds read from and written as "1m30s", "250ms",
// "1.5h" and the like.
//
//   duration::Duration d;
//   if (errors::Error err = duration::Parse("1m30s", &d)) ...;
//   duration::String(d);  // "1m30s"
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "platform/errors/error.h"

namespace platform::duration {

using Duration = std::chrono::nanoseconds;  // signed 64-bit

// Why a text is not a duration.
enum class ParseFailure {
  kSyntax,       // not of the form below
  kMissingUnit,  // a number without a unit
  kUnknownUnit,  // a unit outside the table
  kOutOfRange,   // does not fit in a signed 64-bit count of nanoseconds
};

// The error of Parse: "invalid duration %q: <reason>".
class ParseError final : public errors::ErrorBase {
 public:
  ParseError(std::string input, ParseFailure failure, std::string unit = {})
      : input_(std::move(input)), failure_(failure), unit_(std::move(unit)) {}

  std::string Text() const override;
  const std::string& Input() const { return input_; }
  ParseFailure Failure() const { return failure_; }
  // "invalid syntax", "missing unit", "unknown unit \"d\"" or "out of range".
  std::string Reason() const;

 private:
  std::string input_;
  ParseFailure failure_;
  std::string unit_;
};

// Reads an optional sign ("+" or "-"), then one or more parts, each a decimal number with an
// optional fraction ("1", "1.5", ".5", "1.") followed by a unit: "ns"; "us", "µs" (U+00B5) or
// "μs" (U+03BC); "ms"; "s"; "m"; "h". A bare "0", also signed, is zero; every other value needs
// units. No spaces. Fraction digits beyond nanosecond precision are dropped. On failure *out is
// left alone and a ParseError is returned.
errors::Error Parse(std::string_view s, Duration* out);

// The text of d: "0s" for zero; under one second the largest of "ms", "µs" and "ns" not larger
// than d, with a fraction where needed ("1.5ms", "250ns"); from one second on hours, minutes
// and seconds, the seconds always, the larger units from their first whole one ("10s", "1m30s",
// "1h0m0s", "1m0.25s"). Fractions have no trailing zeros; a negative value has a leading "-".
std::string String(Duration d);

}  // namespace platform::duration
