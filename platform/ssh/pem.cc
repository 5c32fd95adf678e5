#include "platform/ssh/pem.h"

#include "platform/base64/base64.h"

namespace platform::ssh {
namespace {

constexpr std::string_view kBegin = "-----BEGIN ";
constexpr std::string_view kEnd = "-----END ";
constexpr std::string_view kDashes = "-----";

// Splits off the next line of *data (without its line end, "\n" or "\r\n"); false at the end.
bool NextLine(std::string_view* data, std::string_view* line) {
  if (data->empty()) return false;
  size_t nl = data->find('\n');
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

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string_view Trim(std::string_view s) {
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

  // Header lines ("Name: value") come first and end with an empty line.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string_view probe = data;
  if (NextLine(&probe, &line) && line.find(':') != std::string_view::npos) {
    for (;;) {
      if (!NextLine(&data, &line) || line.starts_with(kDashes)) return false;
      if (Trim(line).empty()) break;
      size_t colon = line.find(':');
      if (colon == std::string_view::npos) return false;
      headers.emplace_back(std::string(Trim(line.substr(0, colon))),
                           std::string(Trim(line.substr(colon + 1))));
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
  block->headers = std::move(headers);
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
