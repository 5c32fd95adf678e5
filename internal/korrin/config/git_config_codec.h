// Reading and writing a Git configuration entry in the service's two forms of it: the service's
// configuration file (TOML) and JSON.
//
//   TOML:  key = "core.bare"               JSON:  {"key":"core.bare","value":"true"}
//          value = "true"
//
// TOML leaves out a field that is empty; JSON always writes both. Reading either form, a field
// that is missing stays empty, and every other key is ignored, so that a file that also carries
// settings this version does not know still loads; "key" and "value" themselves must be strings
// (keys are case-sensitive: "Key" is another key). TOML refuses a repeated key; in JSON the last
// one counts. Reading does not check the key: GitConfig::Validate does.
//
// JSON and TOML text is Unicode, so a field that is not valid UTF-8 is refused rather than written
// altered. Error texts quote no value (it may be a credential such as an HTTP header, written
// without quotes by mistake): a document that does not parse is reported by line, column and what
// was being read ("invalid boolean", "number out of range"), with no text of the document. A TOML
// document whose keys nest more than 128 levels deep (table header and dotted keys together), or
// whose arrays and inline tables nest more than 32, is refused before it is parsed.
//
// A library of its own, so that only its users link the JSON and TOML code.
#pragma once

#include <string>
#include <string_view>

#include "internal/korrin/config/git_config.h"
#include "platform/errors/error.h"

namespace korrin::config {

// {"key":...,"value":...}, both always written. On an error *out is left empty.
platform::errors::Error ToJSON(const GitConfig& entry, std::string* out);
// Reads a JSON object. On an error *entry is left empty.
platform::errors::Error FromJSON(std::string_view json, GitConfig* entry);

// The lines key = "..." and value = "...", each left out when its field is empty (so an empty
// entry is the empty document). On an error *out is left empty.
platform::errors::Error ToTOML(const GitConfig& entry, std::string* out);
// Reads the top-level table of a TOML document. On an error *entry is left empty.
platform::errors::Error FromTOML(std::string_view toml, GitConfig* entry);

}  // namespace korrin::config
