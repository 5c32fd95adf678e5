#include "platform/ssh/pem.h"

#include <algorithm>

#include "platform/base64/base64.h"

namespace platform::ssh {
namespace {

constexpr std::string_view kBegin = "-----BEGIN ";
constexpr std::string_view kEnd = "-----END ";
constexpr std::string_view kDashes = "-----";

// The helpers below run once or more for every line, and a file may hold millions of lines: they
// are inline, and Find looks at the first bytes of a line itself, handing only the rest of a longer
// line to find.

// The position of the first c in s, or npos.
inline size_t Find(std::string_view s, char c) {
  const size_t quick = std::min<size_t>(s.size(), 16);
  for (size_t i = 0; i < quick; ++i) {
    if (s[i] == c) return i;
  }
  return s.find(c, quick);
}

// Splits off the next line of *data (without its line end, "\n" or "\r\n"); false at the end.
inline bool NextLine(std::string_view* data, std::string_view* line) {
  if (data->empty()) return false;
  size_t nl = Find(*data, '\n');
  if (nl == std::string_view::npos) {
    *line = *data;
    data->remove_prefix(data->size());
  } else {
    *line = data->substr(0, nl);
    data->remove_prefix(nl + 1);
  }
  if (!line->empty() && line->back() == '\r') line->remove_suffix(1);
  return true;
}

inline std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

inline std::string_view Trim(std::string_view s) {
  s = TrimRight(s);
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

// Reads one block whose begin line starts data. False when it is not well formed.
bool DecodeAt(std::string_view data, PemBlock* block, std::string_view* rest) {
  std::string_view line;
  NextLine(&data, &line);
  line = TrimRight(line);
  if (line.size() < kBegin.size() + kDashes.size() || !line.ends_with(kDashes)) return false;
  std::string_view type = line.substr(kBegin.size(), line.size() - kBegin.size() - kDashes.size());
  if (type.find("-----") != std::string_view::npos) return false;

  // Header lines ("Name: value") come first and end with an empty line. They are read, not kept:
  // only a Proc-Type that says ENCRYPTED matters.
  bool proc_type_encrypted = false;
  std::string_view probe = data;
  if (NextLine(&probe, &line) && line.find(':') != std::string_view::npos) {
    for (;;) {
      if (!NextLine(&data, &line) || line.starts_with(kDashes)) return false;
      const size_t colon = Find(line, ':');
      if (colon == std::string_view::npos) {
        // A line without a colon ends the headers if it is blank, and is wrong otherwise.
        if (!Trim(line).empty()) return false;
        break;
      }
      if (Trim(line.substr(0, colon)) == "Proc-Type" &&
          Trim(line.substr(colon + 1)).find("ENCRYPTED") != std::string_view::npos) {
        proc_type_encrypted = true;
      }
    }
  }

  // The body runs up to the end line of the same type. Any other line that starts with dashes ends
  // the attempt: it cannot be base64, and stopping there keeps the search through a file linear.
  std::string_view body_start = data;
  size_t body_len = 0;
  for (;;) {
    std::string_view before = data;
    if (!NextLine(&data, &line)) return false;
    if (line.starts_with(kDashes)) {
      std::string_view end_line = TrimRight(line);
      if (!end_line.starts_with(kEnd) ||
          end_line.size() != kEnd.size() + type.size() + kDashes.size() ||
          end_line.substr(kEnd.size(), type.size()) != type || !end_line.ends_with(kDashes)) {
        return false;
      }
      body_len = static_cast<size_t>(before.data() - body_start.data());
      break;
    }
  }
  SecretBytes bytes;
  if (!Base64Decode(body_start.substr(0, body_len), &bytes)) return false;
  block->type = std::string(type);
  block->proc_type_encrypted = proc_type_encrypted;
  block->bytes = std::move(bytes);
  *rest = data;
  return true;
}

}  // namespace

bool PemDecode(std::string_view data, PemBlock* block, std::string_view* rest) {
  size_t from = 0;
  for (;;) {
    size_t at = data.find(kBegin, from);
    if (at == std::string_view::npos) return false;
    if ((at == 0 || data[at - 1] == '\n') && DecodeAt(data.substr(at), block, rest)) return true;
    from = at + 1;
  }
}

std::string PemEncode(std::string_view type, std::string_view bytes) {
  std::string out;
  out.append(kBegin).append(type).append(kDashes).push_back('\n');
  base64::AppendLines(bytes, 64, &out);
  out.append(kEnd).append(type).append(kDashes).push_back('\n');
  return out;
}

}  // namespace platform::ssh
