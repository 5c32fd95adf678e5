/*
 * Gives field values their text and JSON forms. Text and AppendJSON dispatch on the alternative
 * held by Value through std::visit, with one lambda per alternative built into a single callable
 * by Overloaded. JSON strings go through AppendJSONString and doubles through appendJSONNumber.
 * RecordList renders each member by calling the same Value methods, so its forms nest those of its
 * members.
 */
#include "platform/logger/value.h"

#include <charconv>
#include <cmath>

#include "platform/fmt/fmt.h"

namespace platform::logger {
namespace {

// Merges the lambdas into one callable whose operator() overloads are all of theirs; the deduction
// guide below lets it be built straight from a brace list.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

constexpr char kHex[] = "0123456789abcdef";

// Numbers in JSON: the shortest decimal that reads back as the same double, in plain digits,
// except below 1e-6 and from 1e21 on, where the exponent form is shorter ("1e-7", "1e+21").
errors::Error appendJSONNumber(std::string& out, double v) {
  // NaN and infinities are rejected before anything is appended, so out is left unchanged.
  if (std::isnan(v) || std::isinf(v)) {
    return errors::New(fmt::Sprintf("unsupported value: %v", v));
  }
  char buf[64];
  double a = std::fabs(v);
  // Zero skips the exponent test and takes the fixed branch.
  if (a != 0 && (a < 1e-6 || a >= 1e21)) {
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view s(buf, static_cast<size_t>(res.ptr - buf));
    size_t e = s.find('e');
    out.append(s.substr(0, e + 2));  // mantissa, "e" and the sign
    std::string_view digits = s.substr(e + 2);
    // to_chars writes at least two exponent digits; for 1e-7 it gives "1e-07", the prefix "1e-" is
    // appended and "07" is cut to "7". Only the negative side needs this, since values from 1e21
    // on have exponents of two or more digits with no leading zero.
    if (digits.size() == 2 && digits[0] == '0' && s[e + 1] == '-') digits.remove_prefix(1);
    out.append(digits);
    return nullptr;
  }
  // Without a precision, fixed to_chars prints the shortest digits that read back as v, e.g. 0.1
  // as "0.1" and 1e20 as a 1 followed by twenty zeros.
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  out.append(buf, res.ptr);
  return nullptr;
}

}  // namespace

std::string Value::Text() const {
  return std::visit(Overloaded{
                        [](const std::string& s) { return s; },
                        [](int64_t i) { return std::to_string(i); },
                        [](uint64_t u) { return std::to_string(u); },
                        [](bool b) { return std::string(b ? "true" : "false"); },
                        [](double d) { return fmt::Sprintf("%v", d); },
                        [](const errors::Error& e) { return e ? e.Text() : std::string("<nil>"); },
                        [](const std::shared_ptr<const CustomValue>& c) {
                          // A null custom pointer is never dereferenced; it reads "<nil>" like an
                          // empty error does.
                          return c ? c->Text() : std::string("<nil>");
                        },
                    },
                    v_);
}

errors::Error Value::AppendJSON(std::string& out) const {
  return std::visit(Overloaded{
                        [&](const std::string& s) -> errors::Error {
                          AppendJSONString(out, s);
                          return nullptr;
                        },
                        [&](int64_t i) -> errors::Error {
                          out += std::to_string(i);
                          return nullptr;
                        },
                        [&](uint64_t u) -> errors::Error {
                          out += std::to_string(u);
                          return nullptr;
                        },
                        [&](bool b) -> errors::Error {
                          out += b ? "true" : "false";
                          return nullptr;
                        },
                        [&](double d) { return appendJSONNumber(out, d); },
                        [&](const errors::Error& e) -> errors::Error {
                          // An empty error becomes JSON null, not the "<nil>" of the text form.
                          if (e) {
                            AppendJSONString(out, e.Text());
                          } else {
                            out += "null";
                          }
                          return nullptr;
                        },
                        [&](const std::shared_ptr<const CustomValue>& c) -> errors::Error {
                          if (!c) {
                            out += "null";
                            return nullptr;
                          }
                          // The custom value's own error, if any, is passed up unchanged.
                          return c->AppendJSON(out);
                        },
                    },
                    v_);
}

void AppendJSONString(std::string& out, std::string_view s) {
  out.push_back('"');
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        default:
          if (c < 0x20 || c == '<' || c == '>' || c == '&') {
            out += "\\u00";
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
          } else {
            out.push_back(static_cast<char>(c));
          }
      }
      ++i;
      continue;
    }
    auto [r, n] = fmt::DecodeRune(s.substr(i));
    // U+FFFD itself takes three bytes in UTF-8, so a one-byte result can only be an invalid byte,
    // which is escaped and skipped on its own.
    if (r == 0xFFFD && n == 1) {
      out += "\\ufffd";
    } else if (r == 0x2028 || r == 0x2029) {
      out += r == 0x2028 ? "\\u2028" : "\\u2029";
    } else {
      // Valid multi-byte sequences are copied as their original bytes.
      out.append(s.substr(i, n));
    }
    i += n;
  }
  out.push_back('"');
}

std::string RecordList::Text() const {
  std::string out = "[";
  // Only member values appear in the text form, names are left out, e.g. one record with a=1 and
  // b=x gives "[{1 x}]".
  for (size_t i = 0; i < records_.size(); ++i) {
    if (i > 0) out.push_back(' ');
    out.push_back('{');
    for (size_t j = 0; j < records_[i].size(); ++j) {
      if (j > 0) out.push_back(' ');
      out += records_[i][j].second.Text();
    }
    out.push_back('}');
  }
  out.push_back(']');
  return out;
}

errors::Error RecordList::AppendJSON(std::string& out) const {
  // An empty list is null in JSON but "[]" in text; an empty record inside a list still gives
  // "{}".
  if (records_.empty()) {
    out += "null";
    return nullptr;
  }
  out.push_back('[');
  for (size_t i = 0; i < records_.size(); ++i) {
    if (i > 0) out.push_back(',');
    out.push_back('{');
    for (size_t j = 0; j < records_[i].size(); ++j) {
      if (j > 0) out.push_back(',');
      AppendJSONString(out, records_[i][j].first);
      out.push_back(':');
      // The first member error ends the call at once, with out already holding what was written
      // before it.
      if (errors::Error err = records_[i][j].second.AppendJSON(out)) return err;
    }
    out.push_back('}');
  }
  out.push_back(']');
  return nullptr;
}

}  // namespace platform::logger
