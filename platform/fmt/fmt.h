// Formatting with verbs: %s %v %d %q %x %X %w %%, with optional flags ('-', '0', '+', '#', ' '),
// width and precision (%.20q quotes at most 20 characters). Arguments are texts, integers, booleans,
// floating-point numbers, errors and values with a String() member.
//
// Mismatches are written into the text rather than reported: a missing argument gives "%!v(MISSING)",
// an unused one "%!(EXTRA type=value)", a verb that does not fit its argument "%!d(string=x)".
#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/errors/error.h"

namespace platform::fmt {

// One argument of a format. It refers to the caller's text; it lives only for one formatting call.
class Arg {
 public:
  enum class Kind { kString, kInt, kUint, kBool, kFloat, kError };

  Arg(const char* s) : kind_(Kind::kString), str_(s) {}
  Arg(std::string_view s) : kind_(Kind::kString), str_(s) {}
  Arg(const std::string& s) : kind_(Kind::kString), str_(s) {}
  Arg(bool b) : kind_(Kind::kBool), u_(b ? 1 : 0) {}
  Arg(char c) : kind_(Kind::kInt), i_(c) {}
  template <std::signed_integral T>
    requires(!std::same_as<T, char>)
  Arg(T v) : kind_(Kind::kInt), i_(static_cast<int64_t>(v)) {}
  template <std::unsigned_integral T>
    requires(!std::same_as<T, bool>)
  Arg(T v) : kind_(Kind::kUint), u_(static_cast<uint64_t>(v)) {}
  Arg(double v) : kind_(Kind::kFloat), f_(v) {}
  Arg(float v) : kind_(Kind::kFloat), f_(v) {}
  Arg(const errors::Error& e) : kind_(Kind::kError), err_(e) {}
  template <typename T>
    requires std::derived_from<T, errors::ErrorBase>
  Arg(const std::shared_ptr<const T>& e) : kind_(Kind::kError), err_(e) {}
  // Values with a String() member are formatted as their text.
  template <typename T>
    requires requires(const T& t) {
      { t.String() } -> std::convertible_to<std::string>;
    }
  Arg(const T& v) : kind_(Kind::kString), owned_(v.String()), str_(owned_) {}

  Arg(const Arg& o) : kind_(o.kind_), i_(o.i_), u_(o.u_), f_(o.f_), owned_(o.owned_), err_(o.err_) {
    str_ = o.str_.data() == o.owned_.data() ? std::string_view(owned_) : o.str_;
  }
  Arg& operator=(const Arg&) = delete;

  Kind kind() const { return kind_; }
  std::string_view str() const { return str_; }
  int64_t i() const { return i_; }
  uint64_t u() const { return u_; }
  double f() const { return f_; }
  const errors::Error& err() const { return err_; }

 private:
  Kind kind_;
  int64_t i_ = 0;
  uint64_t u_ = 0;
  double f_ = 0;
  std::string owned_;
  std::string_view str_;
  errors::Error err_;
};

// Applies format to args. When wrapped is given, every argument of a "%w" verb that is an error is
// appended to it, in argument order.
std::string Format(std::string_view format, std::span<const Arg> args,
                   std::vector<errors::Error>* wrapped = nullptr);

template <typename... A>
std::string Sprintf(std::string_view format, const A&... args) {
  const Arg list[] = {Arg(args)..., Arg("")};
  return Format(format, std::span<const Arg>(list, sizeof...(A)));
}

// The text as a double-quoted literal: a double quote or a backslash gets a backslash in front;
// \a \b \f \n \r \t \v for those controls; other bytes below the blank, DEL and every byte that is
// not part of valid UTF-8 as \xhh; other non-printable characters as \uhhhh (\Uhhhhhhhh above
// U+FFFF); printable characters unchanged. At most max_runes characters of s are quoted when given.
std::string Quote(std::string_view s, int64_t max_runes = -1);

// Letters, marks, numbers, punctuation, symbols and U+0020.
bool IsPrint(char32_t r);

// Decodes one UTF-8 sequence at the start of s. Returns the code point and its length; an invalid
// or truncated sequence gives U+FFFD with length 1 (0 for an empty s).
std::pair<char32_t, size_t> DecodeRune(std::string_view s);

// True when s is valid UTF-8 as a whole (no stray, truncated or overlong sequence, no surrogate).
bool ValidUTF8(std::string_view s);

// Appends the UTF-8 encoding of r (U+FFFD for surrogates and values above U+10FFFF).
void AppendRune(std::string& out, char32_t r);

}  // namespace platform::fmt
