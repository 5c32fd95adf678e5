#include "internal/korrin/config/git_config_codec.h"

#include <sstream>

#include <toml++/toml.h>
#include <nlohmann/json.hpp>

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

// The library's message without its "[json.exception...] " tag and without the piece of input it
// quotes after "last read:", which may be part of a value.
std::string jsonParseMessage(const json::exception& e) {
  std::string_view message = e.what();
  if (message.starts_with('[')) {
    size_t end = message.find("] ");
    if (end != std::string_view::npos) message.remove_prefix(end + 2);
  }
  size_t quoted = message.find("; last read: ");
  if (quoted != std::string_view::npos) message = message.substr(0, quoted);
  std::string out(message);
  if (!out.starts_with("parse error")) out.insert(0, "parse error: ");
  return out;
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
  try {
    document = json::parse(text);
  } catch (const json::exception& e) {
    return errors::Errorf("JSON configuration entry: %s", jsonParseMessage(e));
  }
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
  toml::parse_result result = toml::parse(text);
  if (result.failed()) {
    const toml::parse_error& e = result.error();
    return errors::Errorf("TOML configuration entry: parse error at line %d, column %d: %s",
                          e.source().begin.line, e.source().begin.column, e.description());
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
