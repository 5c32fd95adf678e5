/*
 * Builds environment variable names from a prefix and a camel-case field name, reads them with
 * getenv, and parses their text. Durations go through duration::Parse and integers through
 * ParseInt. A parse failure becomes a FieldError carrying the variable, the field, the raw text
 * and a reason. An unset variable gives no error and leaves the output untouched.
 */
#include "platform/envconfig/envconfig.h"

#include <cstdlib>

#include "platform/fmt/fmt.h"

namespace platform::envconfig {
namespace {

bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool isLower(char c) { return c >= 'a' && c <= 'z'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
char toUpper(char c) { return isLower(c) ? static_cast<char>(c - 'a' + 'A') : c; }

// The value of digit c in base, or -1.
int digitValue(char c, int base) {
  int v = -1;
  if (isDigit(c)) {
    v = c - '0';
  } else if (c >= 'a' && c <= 'f') {
    v = c - 'a' + 10;
  } else if (c >= 'A' && c <= 'F') {
    v = c - 'A' + 10;
  }
  // Letters map to 10 through 15 whatever the base, and this check rejects any value not below
  // base: 'a' in base 10 and '8' in base 8 both give -1.
  return v < base ? v : -1;
}

}  // namespace

std::string VarName(std::string_view prefix, std::string_view field) {
  std::string out;
  for (char c : prefix) out.push_back(toUpper(c));
  out.push_back('_');
  for (size_t i = 0; i < field.size(); i++) {
    char c = field[i];
    if (i > 0 && isUpper(c)) {
      char prev = field[i - 1];
      bool next_lower = i + 1 < field.size() && isLower(field[i + 1]);
      // An underscore goes before a capital that follows a lower-case letter or digit ("Ipv6Addr"
      // gives IPV6_ADDR). It also goes before the last capital of a run when a lower-case letter
      // follows, so "HTTPProxy" splits before the P of "Proxy".
      if (isLower(prev) || isDigit(prev) || (isUpper(prev) && next_lower)) out.push_back('_');
    }
    out.push_back(toUpper(c));
  }
  return out;
}

std::optional<std::string> Lookup(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

std::string FieldError::Text() const {
  return fmt::Sprintf("%s (field %s): invalid value %q: %s", Variable, Field, Value, Reason);
}

std::string NumError::Text() const {
  return fmt::Sprintf("invalid integer %q: %s", Input,
                      OutOfRange ? "out of range" : "invalid syntax");
}

errors::Error ParseInt(std::string_view input, int64_t* out) {
  auto syntax = [&] { return errors::Make<NumError>(std::string(input), false); };
  std::string_view s = input;
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return syntax();

  int base = 10;
  bool after_prefix = false;  // an underscore may follow a base prefix
  // A single "0" stays decimal and parses as zero. A longer text with a leading 0 and no letter
  // prefix becomes octal with the 0 kept as a digit, so "09" is a syntax error.
  if (s.size() >= 2 && s[0] == '0') {
    switch (s[1]) {
      case 'x':
      case 'X':
        base = 16;
        after_prefix = true;
        break;
      case 'o':
      case 'O':
        base = 8;
        after_prefix = true;
        break;
      case 'b':
      case 'B':
        base = 2;
        after_prefix = true;
        break;
      default:
        base = 8;  // a bare leading 0, which counts as a digit
        break;
    }
    if (after_prefix) s.remove_prefix(2);
  }

  // One past the largest magnitude: 2^63 for a negative value, 2^63 - 1 for a positive one.
  const uint64_t limit = neg ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  // n holds the magnitude as an unsigned value up to limit. A negative 2^63 negates in unsigned
  // arithmetic to the int64 minimum.
  uint64_t n = 0;
  bool range = false;
  bool any_digit = false;
  char prev = after_prefix ? 'p' : '^';  // 'p' prefix, '^' start, 'd' digit, '_' underscore
  for (char c : s) {
    if (c == '_') {
      // An underscore must follow a digit or the prefix, so "_1" and "1__2" fail here, and a
      // trailing "1_" fails after the loop.
      if (prev != 'd' && prev != 'p') return syntax();
      prev = '_';
      continue;
    }
    int d = digitValue(c, base);
    if (d < 0) return syntax();
    prev = 'd';
    any_digit = true;
    // Once out of range, the remaining characters are still checked, so a bad character later
    // reports syntax rather than range.
    if (range) continue;
    // This tests n * base + d > limit without overflowing. For a positive decimal, n =
    // 922337203685477580 passes with d = 7, reaching 2^63 - 1, but fails with d = 8.
    if (n > (limit - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) {
      range = true;
      continue;
    }
    n = n * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
  }
  // "0x" with nothing after it has no digit and is a syntax error.
  if (!any_digit || prev == '_') return syntax();
  if (range) return errors::Make<NumError>(std::string(input), true);
  *out = neg ? static_cast<int64_t>(0 - n) : static_cast<int64_t>(n);
  return errors::Error();
}

errors::Error ReadDuration(std::string_view prefix, std::string_view field,
                           duration::Duration* value) {
  std::string name = VarName(prefix, field);
  std::optional<std::string> text = Lookup(name);
  // A set but empty variable reaches Parse and fails with invalid syntax.
  if (!text) return errors::Error();
  errors::Error err = duration::Parse(*text, value);
  if (!err) return errors::Error();
  std::string reason = "not a duration";
  // A range failure reads "out of range"; any other failure wraps Parse's reason, so "10" gives
  // "not a duration (missing unit)".
  if (auto parse = errors::As<duration::ParseError>(err)) {
    reason = parse->Failure() == duration::ParseFailure::kOutOfRange
                 ? "out of range"
                 : fmt::Sprintf("not a duration (%s)", parse->Reason());
  }
  return errors::Make<FieldError>(name, std::string(field), *text, reason);
}

errors::Error ReadInt64(std::string_view prefix, std::string_view field, int64_t* value) {
  std::string name = VarName(prefix, field);
  std::optional<std::string> text = Lookup(name);
  if (!text) return errors::Error();
  errors::Error err = ParseInt(*text, value);
  if (!err) return errors::Error();
  auto num = errors::As<NumError>(err);
  // When the error is not a NumError, the reason falls back to "not an integer".
  std::string reason = num && num->OutOfRange ? "out of range" : "not an integer";
  return errors::Make<FieldError>(name, std::string(field), *text, reason);
}

}  // namespace platform::envconfig
