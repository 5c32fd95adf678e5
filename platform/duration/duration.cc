#include "platform/duration/duration.h"

#include <cstdint>

#include "platform/fmt/fmt.h"

namespace platform::duration {
namespace {

constexpr uint64_t kLimit = uint64_t{1} << 63;  // one past the largest positive count

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the leading decimal digits of s into *x; false when the number exceeds kLimit.
bool leadingInt(std::string_view& s, uint64_t* x) {
  size_t i = 0;
  uint64_t v = 0;
  for (; i < s.size() && isDigit(s[i]); i++) {
    if (v > kLimit / 10) return false;
    v = v * 10 + static_cast<uint64_t>(s[i] - '0');
    if (v > kLimit) return false;
  }
  s.remove_prefix(i);
  *x = v;
  return true;
}

// Reads the leading digits of a fraction: *x the digits kept, *scale ten to their number. Digits
// past what a 64-bit count can hold are read and dropped.
void leadingFraction(std::string_view& s, uint64_t* x, uint64_t* scale) {
  size_t i = 0;
  uint64_t v = 0;
  uint64_t sc = 1;
  bool full = false;
  for (; i < s.size() && isDigit(s[i]); i++) {
    if (full) continue;
    if (v > (kLimit - 1) / 10 || sc > UINT64_MAX / 10) {
      full = true;
      continue;
    }
    uint64_t y = v * 10 + static_cast<uint64_t>(s[i] - '0');
    if (y > kLimit) {
      full = true;
      continue;
    }
    v = y;
    sc *= 10;
  }
  s.remove_prefix(i);
  *x = v;
  *scale = sc;
}

// Nanoseconds per unit, or 0 for an unknown unit.
uint64_t unitNanos(std::string_view u) {
  if (u == "ns") return 1;
  if (u == "us" || u == "\xC2\xB5s" || u == "\xCE\xBCs") return 1000;
  if (u == "ms") return 1000 * 1000;
  if (u == "s") return 1000 * 1000 * 1000;
  if (u == "m") return uint64_t{60} * 1000 * 1000 * 1000;
  if (u == "h") return uint64_t{60} * 60 * 1000 * 1000 * 1000;
  return 0;
}

errors::Error fail(std::string_view input, ParseFailure f, std::string_view unit = {}) {
  return errors::Make<ParseError>(std::string(input), f, std::string(unit));
}

// Writes the fraction digits of v / 10^prec before end, leaving out trailing zeros (and the
// point when all are zero). Returns the new start and leaves v / 10^prec in *v.
char* fmtFrac(char* end, uint64_t* v, int prec) {
  bool print = false;
  char* w = end;
  for (int i = 0; i < prec; i++) {
    char digit = static_cast<char>(*v % 10);
    print = print || digit != 0;
    if (print) *--w = static_cast<char>('0' + digit);
    *v /= 10;
  }
  if (print) *--w = '.';
  return w;
}

char* fmtInt(char* end, uint64_t v) {
  char* w = end;
  do {
    *--w = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v > 0);
  return w;
}

}  // namespace

std::string ParseError::Reason() const {
  switch (failure_) {
    case ParseFailure::kSyntax:
      return "invalid syntax";
    case ParseFailure::kMissingUnit:
      return "missing unit";
    case ParseFailure::kUnknownUnit:
      return fmt::Sprintf("unknown unit %q", unit_);
    case ParseFailure::kOutOfRange:
      return "out of range";
  }
  return "invalid syntax";
}

std::string ParseError::Text() const {
  return fmt::Sprintf("invalid duration %q: %s", input_, Reason());
}

errors::Error Parse(std::string_view input, Duration* out) {
  std::string_view s = input;
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s == "0") {
    *out = Duration(0);
    return errors::Error();
  }
  if (s.empty()) return fail(input, ParseFailure::kSyntax);

  uint64_t total = 0;
  while (!s.empty()) {
    if (s[0] != '.' && !isDigit(s[0])) return fail(input, ParseFailure::kSyntax);
    size_t before = s.size();
    uint64_t v = 0;
    if (!leadingInt(s, &v)) return fail(input, ParseFailure::kOutOfRange);
    bool pre = s.size() != before;

    uint64_t f = 0;
    uint64_t scale = 1;
    bool post = false;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      before = s.size();
      leadingFraction(s, &f, &scale);
      post = s.size() != before;
    }
    if (!pre && !post) return fail(input, ParseFailure::kSyntax);  // "." or "-.s"

    size_t i = 0;
    while (i < s.size() && s[i] != '.' && !isDigit(s[i])) i++;
    if (i == 0) return fail(input, ParseFailure::kMissingUnit);
    std::string_view u = s.substr(0, i);
    s.remove_prefix(i);
    uint64_t unit = unitNanos(u);
    if (unit == 0) return fail(input, ParseFailure::kUnknownUnit, u);

    if (v > kLimit / unit) return fail(input, ParseFailure::kOutOfRange);
    v *= unit;
    if (f > 0) {
      // Exact: f < 2^63 and unit < 2^42, so the product fits in 128 bits.
      v += static_cast<uint64_t>(static_cast<unsigned __int128>(f) * unit / scale);
      if (v > kLimit) return fail(input, ParseFailure::kOutOfRange);
    }
    // total <= kLimit here; adding first could wrap past 2^64 back to a small value.
    if (v > kLimit - total) return fail(input, ParseFailure::kOutOfRange);
    total += v;
  }
  if (neg) {
    *out = Duration(static_cast<int64_t>(0 - total));  // total == kLimit gives the minimum
    return errors::Error();
  }
  if (total > kLimit - 1) return fail(input, ParseFailure::kOutOfRange);
  *out = Duration(static_cast<int64_t>(total));
  return errors::Error();
}

std::string String(Duration d) {
  int64_t n = d.count();
  bool neg = n < 0;
  uint64_t u = neg ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  if (u == 0) return "0s";

  char buf[40];
  char* end = buf + sizeof(buf);
  char* w = end;
  if (u < 1000 * 1000 * 1000) {
    int prec = 0;
    *--w = 's';
    if (u < 1000) {
      *--w = 'n';
    } else if (u < 1000 * 1000) {
      prec = 3;
      *--w = '\xB5';  // U+00B5, the micro sign, in UTF-8
      *--w = '\xC2';
    } else {
      prec = 6;
      *--w = 'm';
    }
    w = fmtFrac(w, &u, prec);
    w = fmtInt(w, u);
  } else {
    *--w = 's';
    w = fmtFrac(w, &u, 9);
    w = fmtInt(w, u % 60);
    u /= 60;
    if (u > 0) {
      *--w = 'm';
      w = fmtInt(w, u % 60);
      u /= 60;
      if (u > 0) {
        *--w = 'h';
        w = fmtInt(w, u);
      }
    }
  }
  if (neg) *--w = '-';
  return std::string(w, end);
}

}  // namespace platform::duration
