/*
 * Renders an entry as one JSON object: its fields, with clashing names already moved by
 * LineFields, plus time, level and message, all sorted by key and appended to out.
 */
#include "platform/logger/json_formatter.h"

#include <algorithm>

#include "platform/errors/errorf.h"
#include "platform/logger/entry.h"
#include "platform/logger/line_fields.h"

namespace platform::logger {

errors::Error JSONFormatter::Format(const Entry& entry, std::string& out) const {
  std::vector<internal::LineField> fields = internal::LineFields(entry.Data());
  const Value time(layout_ ? layout_(entry.time()) : timestamp::FormatRFC3339Seconds(entry.time()));
  const Value level(LevelName(entry.level()));
  const Value msg(entry.message());
  // Pointers to these locals stay valid only until Format returns.
  fields.push_back({"time", &time});
  fields.push_back({"level", &level});
  fields.push_back({"msg", &msg});
  std::sort(
      fields.begin(), fields.end(),
      [](const internal::LineField& a, const internal::LineField& b) { return a.key < b.key; });

  const size_t start = out.size();
  out.push_back('{');
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out.push_back(',');
    AppendJSONString(out, fields[i].key);
    out.push_back(':');
    if (errors::Error err = fields[i].value->AppendJSON(out)) {
      // Trims the partial object, so out keeps only its earlier contents and nothing is written.
      out.resize(start);
      return errors::Errorf("marshal fields to JSON: %w", err);
    }
  }
  out += "}\n";
  return nullptr;
}

}  // namespace platform::logger
