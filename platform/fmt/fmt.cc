/*
 * Printf-style formatting. Format scans the format text and copies literal runs. For each
 * directive it reads the flags, the width, the precision (literal, or from an int argument via
 * '*') and the verb into a Spec. It then passes the spec and the next argument to formatOne, which
 * builds the body by argument kind and hands it to pad for width. Mismatches are written inline by
 * badVerb and by the MISSING, EXTRA, NOVERB and BADWIDTH markers. The UTF-8 helpers let widths
 * count characters, let precision truncate strings by characters and drive Quote's escaping.
 */
#include "platform/fmt/fmt.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace platform::fmt {
namespace {

// U+FFFD, the replacement character, returned for undecodable input.
constexpr char32_t kRuneError = 0xFFFD;

// The largest width or precision; larger ones, literal or from an argument, are taken as this.
constexpr int kMaxNumber = 1000000;

// An inclusive span of code points. kPrintable must be sorted by lo, because IsPrint
// binary-searches it.
struct Range {
  char32_t lo, hi;
};

constexpr Range kPrintable[] = {
#include "platform/fmt/printable_table.inc"
};

// A width or precision of -1 means none was given. verb is '?' when the verb is not ASCII.
struct Spec {
  bool minus = false, plus = false, sharp = false, zero = false, space = false;
  int width = -1;
  int precision = -1;
  char verb = 0;
};

// Type names used in the EXTRA marker and in bad-verb text such as "%!d(string=x)".
const char* typeName(const Arg& a) {
  switch (a.kind()) {
    case Arg::Kind::kString: return "string";
    case Arg::Kind::kInt: return "int";
    case Arg::Kind::kUint: return "uint";
    case Arg::Kind::kBool: return "bool";
    case Arg::Kind::kFloat: return "float64";
    case Arg::Kind::kError: return "error";
  }
  return "?";
}

// Each invalid byte decodes with length 1 and counts as one character, so the count always
// advances.
size_t runeCount(std::string_view s) {
  size_t n = 0;
  while (!s.empty()) {
    s.remove_prefix(std::max<size_t>(1, DecodeRune(s).second));
    ++n;
  }
  return n;
}

// A negative max means no precision. For example, max 2 on "ééé" (six bytes) stops at pos 4.
std::string_view truncateRunes(std::string_view s, int64_t max) {
  if (max < 0) return s;
  size_t pos = 0;
  for (int64_t i = 0; i < max && pos < s.size(); ++i) {
    pos += std::max<size_t>(1, DecodeRune(s.substr(pos)).second);
  }
  return s.substr(0, pos);
}

// Width counts characters, not bytes, and '-' takes precedence over '0'. For numbers, zeros go
// after any sign: %04d with -7 gives body "-7", fill 2, output "-007".
void pad(std::string& out, std::string_view body, const Spec& spec, bool numeric) {
  size_t n = runeCount(body);
  size_t width = spec.width > 0 ? static_cast<size_t>(spec.width) : 0;
  if (n >= width) {
    out.append(body);
    return;
  }
  size_t fill = width - n;
  if (spec.minus) {
    out.append(body);
    out.append(fill, ' ');
  } else if (spec.zero && numeric) {
    // Zeros go after the sign.
    size_t sign = (!body.empty() && (body[0] == '-' || body[0] == '+')) ? 1 : 0;
    out.append(body.substr(0, sign));
    out.append(fill, '0');
    out.append(body.substr(sign));
  } else if (spec.zero && !spec.minus) {
    out.append(fill, '0');
    out.append(body);
  } else {
    out.append(fill, ' ');
    out.append(body);
  }
}

// With the space flag, bytes are separated by blanks. '#' puts 0x before the first byte only, or
// before each byte when spaced. For example, "hi" gives "6869", and "% #x" gives "0x68 0x69".
std::string hexOf(std::string_view s, bool upper, bool spaced, bool sharp) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (spaced && i > 0) out.push_back(' ');
    if (sharp && (spaced || i == 0)) out.append(upper ? "0X" : "0x");
    unsigned char c = static_cast<unsigned char>(s[i]);
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

// 72 bytes holds the longest result, which is 64 binary digits. to_chars writes lower-case
// letters, so upper converts them afterwards.
std::string unsignedText(uint64_t v, int base, bool upper) {
  char buf[72];
  auto res = std::to_chars(buf, buf + sizeof buf, v, base);
  std::string s(buf, res.ptr);
  if (upper) std::transform(s.begin(), s.end(), s.begin(), ::toupper);
  return s;
}

// |v|, also for the most negative value.
uint64_t magnitude(int64_t v) {
  // Negation is done in unsigned two's-complement arithmetic, so INT64_MIN gives
  // 9223372036854775808 without signed overflow.
  return v < 0 ? ~static_cast<uint64_t>(v) + 1 : static_cast<uint64_t>(v);
}

// The minus sign goes before any 0x prefix, as in -255 with %#x giving "-0xff". '+' and ' ' apply
// only when no minus was written, and '+' takes precedence over ' '.
std::string signedText(const Arg& a, int base, bool upper, const Spec& spec) {
  std::string s;
  if (a.kind() == Arg::Kind::kInt) {
    int64_t v = a.i();
    s = unsignedText(magnitude(v), base, upper);
    if (spec.sharp && base == 16) s = (upper ? "0X" : "0x") + s;
    if (v < 0) return "-" + s;
  } else {
    s = unsignedText(a.u(), base, upper);
    if (spec.sharp && base == 16) s = (upper ? "0X" : "0x") + s;
  }
  if (spec.plus) return "+" + s;
  if (spec.space) return " " + s;
  return s;
}

// Shortest text that reads back as the same double, in the layout of %v: exponent form below 1e-4
// and from 1e21 on, plain digits otherwise.
std::string floatText(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string sci(buf, res.ptr);  // d[.ddd]e±xx
  size_t e = sci.find('e');
  // The exponent is read from the text after 'e'. For example, "1e+21" gives 21 and selects the
  // exponent form, and "1e-04" gives -4 and stays plain.
  int exp = std::atoi(sci.c_str() + e + 1);
  if (exp < -4 || exp >= 21) {
    std::string mant = sci.substr(0, e);
    char sign = exp < 0 ? '-' : '+';
    int a = std::abs(exp);
    char eb[16];
    // Pads the exponent to at least two digits, as in "e+21" or "e-05".
    std::snprintf(eb, sizeof eb, "e%c%02d", sign, a);
    return mant + eb;
  }
  // Fixed format without a precision gives the shortest round-trip digits, so 1.5 stays "1.5".
  res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, res.ptr);
}

// Writes "%!verb(type=value)", or "%!verb(<nil>)" for a null error. The value is written raw,
// without padding or quoting.
void badVerb(std::string& out, char verb, const Arg& a) {
  out += "%!";
  out.push_back(verb);
  out.push_back('(');
  if (a.kind() == Arg::Kind::kError && !a.err()) {
    out += "<nil>";
  } else {
    out += typeName(a);
    out.push_back('=');
    switch (a.kind()) {
      case Arg::Kind::kString: out.append(a.str()); break;
      case Arg::Kind::kInt: out += std::to_string(a.i()); break;
      case Arg::Kind::kUint: out += std::to_string(a.u()); break;
      case Arg::Kind::kBool: out += a.u() ? "true" : "false"; break;
      case Arg::Kind::kFloat: out += floatText(a.f()); break;
      case Arg::Kind::kError: out += a.err().Text(); break;
    }
  }
  out.push_back(')');
}

// The verb is chosen by argument kind. String-like arguments (texts, String() values, errors as
// their Text) accept s, v, w, q, x and X. Bools accept v and t. Integers accept v, d, x, X, o and
// b. Floats accept v, g and f. Any other verb goes to badVerb.
void formatOne(std::string& out, const Spec& spec, const Arg& a) {
  const char verb = spec.verb;
  std::string body;
  switch (a.kind()) {
    case Arg::Kind::kString:
    case Arg::Kind::kError: {
      // A null error prints "<nil>" only for %v.
      if (a.kind() == Arg::Kind::kError && !a.err()) {
        if (verb == 'v') {
          pad(out, "<nil>", spec, false);
        } else {
          badVerb(out, verb, a);
        }
        return;
      }
      // owned keeps the error's text alive while s views it.
      std::string owned;
      std::string_view s;
      if (a.kind() == Arg::Kind::kError) {
        owned = a.err().Text();
        s = owned;
      } else {
        s = a.str();
      }
      switch (verb) {
        case 's':
        case 'v':
        case 'w':
          // The precision truncates by characters here, before padding.
          pad(out, truncateRunes(s, spec.precision), spec, false);
          return;
        case 'q':
          pad(out, Quote(s, spec.precision), spec, false);
          return;
        case 'x':
        case 'X':
          // For hex, the precision counts bytes, not characters.
          pad(out, hexOf(s.substr(0, spec.precision >= 0 ? static_cast<size_t>(spec.precision) : s.size()),
                         verb == 'X', spec.space, spec.sharp),
              spec, false);
          return;
        default:
          badVerb(out, verb, a);
          return;
      }
    }
    case Arg::Kind::kBool:
      if (verb == 'v' || verb == 't') {
        pad(out, a.u() ? "true" : "false", spec, false);
      } else {
        badVerb(out, verb, a);
      }
      return;
    case Arg::Kind::kInt:
    case Arg::Kind::kUint:
      switch (verb) {
        case 'v':
        case 'd':
          // numeric set to true lets '0' padding go after the sign.
          pad(out, signedText(a, 10, false, spec), spec, true);
          return;
        case 'x':
        case 'X':
          pad(out, signedText(a, 16, verb == 'X', spec), spec, true);
          return;
        case 'o':
          pad(out, signedText(a, 8, false, spec), spec, true);
          return;
        case 'b':
          pad(out, signedText(a, 2, false, spec), spec, true);
          return;
        default:
          badVerb(out, verb, a);
          return;
      }
    case Arg::Kind::kFloat:
      if (verb == 'v' || verb == 'g') {
        // %g is formatted exactly like %v; width applies but the precision is not used.
        pad(out, floatText(a.f()), spec, true);
      } else if (verb == 'f') {
        // Sized first: large values and precisions need more than any fixed buffer.
        const int precision = spec.precision >= 0 ? spec.precision : 6;
        // A null buffer makes snprintf return the length needed. The second call writes into the
        // string, and size()+1 covers the terminator, for which std::string guarantees room. For
        // example, %.1000000f of 1.0 needs 1000002 characters.
        std::string text(static_cast<size_t>(std::snprintf(nullptr, 0, "%.*f", precision, a.f())),
                         '\0');
        std::snprintf(text.data(), text.size() + 1, "%.*f", precision, a.f());
        pad(out, text, spec, true);
      } else {
        badVerb(out, verb, a);
      }
      return;
  }
}

}  // namespace

// ASCII 0x20 to 0x7E is decided directly. Above that, upper_bound finds the first range starting
// after r, so the range just before it is the only one that can hold r.
bool IsPrint(char32_t r) {
  if (r < 0x20) return false;
  if (r < 0x7F) return true;
  const Range* end = kPrintable + std::size(kPrintable);
  const Range* it =
      std::upper_bound(kPrintable, end, r, [](char32_t v, const Range& rg) { return v < rg.lo; });
  if (it == kPrintable) return false;
  --it;
  return r >= it->lo && r <= it->hi;
}

// Lead bytes C0, C1 and F5 and above are rejected. lo and hi narrow the second byte to refuse
// overlong forms (E0 needs A0 or more, F0 needs 90 or more), surrogates (ED is capped at 9F) and
// values above U+10FFFF (F4 is capped at 8F). For example, C3 A9 gives r = (0x03 << 6) | 0x29 =
// 0xE9.
std::pair<char32_t, size_t> DecodeRune(std::string_view s) {
  if (s.empty()) return {kRuneError, 0};
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c0 = b(0);
  if (c0 < 0x80) return {c0, 1};
  size_t need;
  char32_t r;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    need = 2;
    r = c0 & 0x1F;
  } else if (c0 >= 0xE0 && c0 <= 0xEF) {
    need = 3;
    r = c0 & 0x0F;
    if (c0 == 0xE0) lo = 0xA0;
    if (c0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (c0 >= 0xF0 && c0 <= 0xF4) {
    need = 4;
    r = c0 & 0x07;
    if (c0 == 0xF0) lo = 0x90;
    if (c0 == 0xF4) hi = 0x8F;
  } else {
    return {kRuneError, 1};
  }
  // A truncated sequence reports length 1, so callers skip just the lead byte.
  if (s.size() < need) return {kRuneError, 1};
  unsigned char c1 = b(1);
  if (c1 < lo || c1 > hi) return {kRuneError, 1};
  r = (r << 6) | (c1 & 0x3F);
  for (size_t i = 2; i < need; ++i) {
    unsigned char c = b(i);
    if (c < 0x80 || c > 0xBF) return {kRuneError, 1};
    r = (r << 6) | (c & 0x3F);
  }
  return {r, need};
}

// An encoded U+FFFD decodes with length 3. Only the length-1 form marks bad input.
bool ValidUTF8(std::string_view s) {
  while (!s.empty()) {
    auto [r, n] = DecodeRune(s);
    if (r == kRuneError && n == 1) return false;
    s.remove_prefix(n);
  }
  return true;
}

// For example, 0xE9 (é) encodes as C3 A9.
void AppendRune(std::string& out, char32_t r) {
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = kRuneError;
  if (r < 0x80) {
    out.push_back(static_cast<char>(r));
  } else if (r < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (r >> 6)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else if (r < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (r >> 12)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (r >> 18)));
    out.push_back(static_cast<char>(0x80 | ((r >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  }
}

// Truncation happens before escaping, so max_runes counts input characters, not output bytes.
std::string Quote(std::string_view s, int64_t max_runes) {
  static constexpr char kHex[] = "0123456789abcdef";
  s = truncateRunes(s, max_runes);
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  while (!s.empty()) {
    auto [r, width] = DecodeRune(s);
    // Each undecodable byte is shown as \xhh, one byte at a time.
    if (width == 1 && r == kRuneError) {
      unsigned char c = static_cast<unsigned char>(s[0]);
      out += "\\x";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
      s.remove_prefix(1);
      continue;
    }
    std::string_view raw = s.substr(0, width);
    s.remove_prefix(width);
    if (r == '"' || r == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(r));
      continue;
    }
    if (IsPrint(r)) {
      out.append(raw);
      continue;
    }
    switch (r) {
      case '\a': out += "\\a"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\v': out += "\\v"; continue;
      default: break;
    }
    // C0 controls and DEL fit in two hex digits.
    if (r < 0x20 || r == 0x7F) {
      out += "\\x";
      out.push_back(kHex[r >> 4]);
      out.push_back(kHex[r & 15]);
    } else if (r < 0x10000) {
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(r >> shift) & 15]);
    } else {
      out += "\\U";
      for (int shift = 28; shift >= 0; shift -= 4) out.push_back(kHex[(r >> shift) & 15]);
    }
  }
  out.push_back('"');
  return out;
}

std::string Format(std::string_view format, std::span<const Arg> args,
                   std::vector<errors::Error>* wrapped) {
  std::string out;
  out.reserve(format.size() + 16 * args.size());
  size_t argi = 0;
  size_t i = 0;
  const size_t n = format.size();
  while (i < n) {
    size_t next = format.find('%', i);
    if (next == std::string_view::npos) {
      out.append(format.substr(i));
      break;
    }
    out.append(format.substr(i, next - i));
    i = next + 1;
    // A lone '%' at the end of the format.
    if (i >= n) {
      out += "%!(NOVERB)";
      break;
    }
    Spec spec;
    // Flags may come in any order and may repeat.
    for (; i < n; ++i) {
      char c = format[i];
      if (c == '-') spec.minus = true;
      else if (c == '+') spec.plus = true;
      else if (c == '#') spec.sharp = true;
      else if (c == '0') spec.zero = true;
      else if (c == ' ') spec.space = true;
      else break;
    }
    // A '*' always consumes an argument, even when it is not an int, so the directives after it
    // stay aligned with their arguments. Magnitudes are capped at kMaxNumber: INT64_MIN gives
    // 9223372036854775808, which becomes 1000000. Literal digits are clamped as they accumulate,
    // so v never exceeds 10000009 and cannot overflow int.
    auto readNumber = [&](int& target, bool isPrecision) {
      if (i < n && format[i] == '*') {
        ++i;
        if (argi < args.size() && args[argi].kind() == Arg::Kind::kInt) {
          const int64_t v = args[argi].i();
          if (v < 0 && isPrecision) {
            // A negative precision counts as none.
            target = -1;
          } else {
            // A negative width asks for left alignment with its magnitude.
            if (v < 0) spec.minus = true;
            target = static_cast<int>(std::min<uint64_t>(magnitude(v), kMaxNumber));
          }
        } else {
          out += "%!(BADWIDTH)";
        }
        ++argi;
        return;
      }
      int v = 0;
      bool any = false;
      while (i < n && format[i] >= '0' && format[i] <= '9') {
        v = v * 10 + (format[i] - '0');
        if (v > kMaxNumber) v = kMaxNumber;
        ++i;
        any = true;
      }
      if (any) target = v;
    };
    readNumber(spec.width, false);
    if (i < n && format[i] == '.') {
      ++i;
      // A '.' with no digits after it means precision 0.
      spec.precision = 0;
      readNumber(spec.precision, true);
    }
    if (i >= n) {
      out += "%!(NOVERB)";
      break;
    }
    // The verb is decoded as a whole character, so a multibyte verb is consumed entirely and
    // echoed in full by the MISSING marker. Non-ASCII verbs become '?' and fall through to
    // badVerb.
    auto [verb_rune, verb_len] = DecodeRune(format.substr(i));
    i += std::max<size_t>(1, verb_len);
    // "%%" consumes no argument.
    if (verb_rune == '%') {
      out.push_back('%');
      continue;
    }
    spec.verb = verb_rune < 0x80 ? static_cast<char>(verb_rune) : '?';
    if (argi >= args.size()) {
      out += "%!";
      AppendRune(out, verb_rune);
      out += "(MISSING)";
      continue;
    }
    const Arg& a = args[argi++];
    // %w accepts only error arguments. A non-null error is recorded in wrapped and then formatted
    // like %v.
    if (spec.verb == 'w') {
      if (a.kind() != Arg::Kind::kError) {
        badVerb(out, 'w', a);
        continue;
      }
      if (!a.err()) {
        out += "%!w(<nil>)";
        continue;
      }
      if (wrapped) wrapped->push_back(a.err());
    }
    formatOne(out, spec, a);
  }
  // Each leftover argument is written as type=value using %v.
  if (argi < args.size()) {
    out += "%!(EXTRA ";
    for (size_t k = argi; k < args.size(); ++k) {
      if (k > argi) out += ", ";
      out += typeName(args[k]);
      out.push_back('=');
      Spec v;
      v.verb = 'v';
      formatOne(out, v, args[k]);
    }
    out.push_back(')');
  }
  return out;
}

}  // namespace platform::fmt
