#include "internal/korrin/config/git_config_codec.h"

#include <algorithm>
#include <sstream>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/korrin/config/toml.h"
#include "platform/errors/errorf.h"
#include "platform/fmt/fmt.h"

namespace korrin::config {
namespace {

namespace errors = platform::errors;
using nlohmann::json;

constexpr const char* kKey = "key";
constexpr const char* kValue = "value";

// Both fields must be UTF-8 to be written as JSON or TOML text.
errors::Error checkUTF8(const char* form, const GitConfig& entry) {
  for (const auto& [name, field] : {std::pair{kKey, &entry.Key}, std::pair{kValue, &entry.Value}}) {
    if (!platform::fmt::ValidUTF8(*field)) {
      return errors::Errorf("%s configuration entry: %q is not valid UTF-8", form, name);
    }
  }
  return errors::Error();
}

errors::Error notAString(const char* form, const char* name, std::string_view type) {
  return errors::Errorf("%s configuration entry: %q must be a string, not %s", form, name, type);
}

std::string_view tomlTypeName(toml::node_type type) {
  switch (type) {
    case toml::node_type::table:
      return "table";
    case toml::node_type::array:
      return "array";
    case toml::node_type::string:
      return "string";
    case toml::node_type::integer:
      return "integer";
    case toml::node_type::floating_point:
      return "float";
    case toml::node_type::boolean:
      return "boolean";
    case toml::node_type::date:
      return "date";
    case toml::node_type::time:
      return "time";
    case toml::node_type::date_time:
      return "date-time";
    case toml::node_type::none:
      break;
  }
  return "nothing";
}

// Line and column, both counted from 1, of the character at `offset`; a column counts characters,
// not bytes.
std::pair<size_t, size_t> position(std::string_view text, size_t offset) {
  std::string_view before = text.substr(0, offset);
  size_t lineStart = before.rfind('\n') + 1;  // 0 when there is none
  size_t column = 1;
  for (char c : before.substr(lineStart)) column += (static_cast<unsigned char>(c) & 0xc0) != 0x80;
  return {std::count(before.begin(), before.end(), '\n') + 1, column};
}

errors::Error parseError(const char* form, size_t line, size_t column, std::string_view what) {
  return errors::Errorf("%s configuration entry: parse error at line %d, column %d: %s", form, line,
                        column, what);
}

// What a parser's message says it was reading when it failed, "invalid boolean" for "... while
// parsing boolean<end>...", else `otherwise`. Both parsers name it from a fixed list of their own;
// the rest of their messages may quote the document, and a value in it may be a credential.
std::string reading(std::string_view message, std::string_view end, std::string_view otherwise) {
  constexpr std::string_view kWhile = "while parsing ";
  size_t begin = message.find(kWhile);
  if (begin == std::string_view::npos) return std::string(otherwise);
  begin += kWhile.size();
  size_t stop = message.find(end, begin);
  if (stop == std::string_view::npos) return std::string(otherwise);
  return "invalid " + std::string(message.substr(begin, stop - begin));
}

// nlohmann-json's document builder (the one json::parse uses), keeping where and why parsing
// failed: the library's exceptions give the position only in their text, or not at all.
class JSONBuilder : public nlohmann::detail::json_sax_dom_parser<json> {
 public:
  explicit JSONBuilder(json& document) : json_sax_dom_parser(document, false) {}

  template <class Exception>
  bool parse_error(size_t read, const std::string& /*token*/, const Exception& e) {
    read_ = read;
    // Every failure but a number beyond the range of a double is a syntax error "while parsing"
    // something.
    what_ = reading(e.what(), " - ", "number out of range");
    return false;
  }

  errors::Error Failure(std::string_view text) const {
    // The count of characters read, the one it failed on included.
    auto [line, column] = position(text, std::max<size_t>(read_, 1) - 1);
    return parseError("JSON", line, column, what_);
  }

 private:
  size_t read_ = 0;
  std::string what_;
};

// toml++ builds its tree, and tears it down, by recursion. It bounds how deeply arrays and inline
// tables nest, at 256, but follows a dotted key or a table header to any depth. So before it parses
// a document, a scan bounds both: the keys on any path (the segments of the table header in force
// and of every dotted key on the way down through inline tables and arrays), and arrays and inline
// tables more tightly than toml++ does, since one level of them takes kilobytes of its stack. At
// the bounds a 1 MiB stack is enough for the parser, sanitizers included.
constexpr size_t kMaxKeyDepth = 128;
constexpr size_t kMaxValueDepth = 32;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The scan reads no more TOML than the bounds need and leaves every other fault to toml++: where
// the document is wrong, toml++ stops, and what the scan makes of the rest does not matter.
class NestingScan {
 public:
  // toml++ passes over a UTF-8 byte-order mark at the start of a document, and only there, and
  // counts lines and columns from the byte after it; so does the scan.
  explicit NestingScan(std::string_view text) : text_(text) {
    if (text_.starts_with(kByteOrderMark)) text_.remove_prefix(kByteOrderMark.size());
  }

  // Refuses a document that nests too deeply.
  errors::Error Run() {
    size_t headerDepth = 0;
    while (!tooDeep() && i_ < text_.size()) {
      skipSpace();
      if (i_ == text_.size()) break;
      if (open_.empty()) {
        if (text_[i_] == '[') {  // [table] or [[array of tables]]
          i_ += text_.substr(i_, 2) == "[[" ? 2 : 1;
          headerDepth = key(0);
          skipLine();
        } else {
          keyValue(headerDepth);
        }
      } else if (text_[i_] == ',') {
        ++i_;
      } else if (text_[i_] == (open_.back().array ? ']' : '}')) {
        ++i_;
        open_.pop_back();
        if (open_.empty()) skipLine();
      } else if (open_.back().array) {
        value(open_.back().keyDepth);
      } else {
        keyValue(open_.back().keyDepth);
      }
    }
    return refusal_;
  }

 private:
  struct Open {
    bool array;       // else an inline table
    size_t keyDepth;  // of the key that holds it
  };

  bool tooDeep() const { return static_cast<bool>(refusal_); }
  bool at(char c) const { return i_ < text_.size() && text_[i_] == c; }
  void refuse(size_t at, const char* what, size_t bound) {
    auto [line, column] = position(text_, at);
    refusal_ = parseError("TOML", line, column,
                          platform::fmt::Sprintf("%s nest more than %d levels deep", what, bound));
  }

  void skipBlanks() {
    while (at(' ') || at('\t')) ++i_;
  }
  // Blanks, line breaks and comments.
  void skipSpace() {
    for (;;) {
      if (at(' ') || at('\t') || at('\r') || at('\n')) {
        ++i_;
      } else if (at('#')) {
        skipLine();
      } else {
        return;
      }
    }
  }
  // To the end of the line, where a value at the top level ends, whatever follows it.
  void skipLine() { i_ = std::min(text_.find('\n', i_), text_.size()); }

  // Any of the four kinds of string, from its opening quote.
  void skipString() {
    const char quote = text_[i_];
    const bool multiLine = text_.substr(i_, 3) == (quote == '"' ? R"(""")" : "'''");
    i_ += multiLine ? 3 : 1;
    while (i_ < text_.size()) {
      if (at('\\') && quote == '"') {
        i_ = std::min(i_ + 2, text_.size());
      } else if (at('\n') && !multiLine) {
        return;
      } else if (!at(quote)) {
        ++i_;
      } else if (!multiLine) {
        ++i_;
        return;
      } else {  // a run of quotes: three or more close the string, the first ones being its last
        size_t run = std::min(text_.find_first_not_of(quote, i_), text_.size()) - i_;
        i_ += run;
        if (run >= 3) return;
      }
    }
  }

  // A key, dotted or not, below a table at `depth`. Returns the depth of what the key names.
  size_t key(size_t depth) {
    for (;;) {
      skipBlanks();
      const size_t segment = i_;
      if (at('"') || at('\'')) {
        skipString();
      } else {
        i_ = std::min(text_.find_first_of(" \t\r\n.=[]{},#\"'", i_), text_.size());
        if (i_ == segment) return depth;
      }
      if (++depth > kMaxKeyDepth) {
        refuse(segment, "keys", kMaxKeyDepth);
        return depth;
      }
      skipBlanks();
      if (!at('.')) return depth;
      ++i_;
    }
  }

  void keyValue(size_t depth) {
    depth = key(depth);
    if (tooDeep()) return;
    if (at('=')) ++i_;
    value(depth);
  }

  void value(size_t keyDepth) {
    skipBlanks();
    if (at('[') || at('{')) {
      if (open_.size() == kMaxValueDepth) {
        return refuse(i_, "arrays and inline tables", kMaxValueDepth);
      }
      open_.push_back({at('['), keyDepth});
      ++i_;
      return;
    }
    if (at('"') || at('\'')) {
      skipString();
    } else {  // a number, date, time or boolean; the first character always, so the scan moves on
      i_ = std::min(text_.find_first_of(",]}#\n", i_ + 1), text_.size());
    }
    if (open_.empty()) skipLine();
  }

  std::string_view text_;
  size_t i_ = 0;
  std::vector<Open> open_;
  errors::Error refusal_;
};

}  // namespace

errors::Error ToJSON(const GitConfig& entry, std::string* out) {
  out->clear();
  if (errors::Error err = checkUTF8("JSON", entry)) return err;
  json object = json::object();
  object[kKey] = entry.Key;
  object[kValue] = entry.Value;
  *out = object.dump();
  return errors::Error();
}

errors::Error FromJSON(std::string_view text, GitConfig* entry) {
  *entry = GitConfig();
  json document;
  JSONBuilder builder(document);
  if (!json::sax_parse(text, &builder)) return builder.Failure(text);
  if (!document.is_object()) {
    return errors::Errorf("JSON configuration entry: must be an object, not %s",
                          document.type_name());
  }
  GitConfig read;
  for (const auto& [name, field] : {std::pair{kKey, &read.Key}, std::pair{kValue, &read.Value}}) {
    auto it = document.find(name);
    if (it == document.end()) continue;
    if (!it->is_string()) return notAString("JSON", name, it->type_name());
    *field = it->get_ref<const std::string&>();
  }
  *entry = std::move(read);
  return errors::Error();
}

errors::Error ToTOML(const GitConfig& entry, std::string* out) {
  out->clear();
  if (errors::Error err = checkUTF8("TOML", entry)) return err;
  toml::table table;
  if (!entry.Key.empty()) table.insert(kKey, entry.Key);
  if (!entry.Value.empty()) table.insert(kValue, entry.Value);
  if (table.empty()) return errors::Error();
  // Every string on one line between double quotes, escaped where needed.
  constexpr toml::format_flags flags =
      toml::toml_formatter::default_flags &
      ~(toml::format_flags::allow_literal_strings | toml::format_flags::allow_multi_line_strings |
        toml::format_flags::allow_real_tabs_in_strings);
  std::ostringstream text;
  text << toml::toml_formatter(table, flags) << '\n';
  *out = std::move(text).str();
  return errors::Error();
}

errors::Error FromTOML(std::string_view text, GitConfig* entry) {
  *entry = GitConfig();
  if (errors::Error err = NestingScan(text).Run()) return err;
  toml::parse_result result = toml::parse(text);
  if (result.failed()) {
    const toml::parse_error& e = result.error();
    // What toml++ cannot read as UTF-8 it reports without saying what it was parsing.
    return parseError("TOML", e.source().begin.line, e.source().begin.column,
                      reading(e.description(), ": ", "invalid UTF-8"));
  }
  GitConfig read;
  for (const auto& [name, field] : {std::pair{kKey, &read.Key}, std::pair{kValue, &read.Value}}) {
    const toml::node* node = result.table().get(name);
    if (node == nullptr) continue;
    const toml::value<std::string>* value = node->as_string();
    if (value == nullptr) return notAString("TOML", name, tomlTypeName(node->type()));
    *field = value->get();
  }
  *entry = std::move(read);
  return errors::Error();
}

}  // namespace korrin::config
