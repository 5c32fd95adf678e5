/*
 * Renders a log entry as one text line of key=value pairs or, when the logger writes to a
 * terminal, as a coloured line framed by ANSI escape sequences. Format picks the form through
 * terminal(), which probes the output descriptor once. Both forms write values through appendValue
 * and AppendTextValue, so quoting rules are shared.
 */
#include "platform/logger/text_formatter.h"

#include <termios.h>

#include "platform/fmt/fmt.h"
#include "platform/logger/line_fields.h"
#include "platform/logger/logger.h"

namespace platform::logger {
namespace {

// An empty string has no character to fail the check, so it is written bare, that is as nothing.
bool needsQuoting(std::string_view s) {
  for (char c : s) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '.' || c == '_' || c == '/' || c == '@' || c == '^' || c == '+';
    if (!plain) return true;
  }
  return false;
}

// Text values are used in place, without the copy that Text() returns; every other kind goes
// through its text form.
void appendValue(std::string& out, const Value& v) {
  if (const std::string* s = v.text()) {
    AppendTextValue(out, *s);
  } else {
    AppendTextValue(out, v.Text());
  }
}

// Maps a level to the code put into the escape sequence; a value outside the listed levels gets
// the same code as debug and trace.
int colour(Level level) {
  switch (level) {
    case Level::kPanic:
    case Level::kFatal:
    case Level::kError:
      return 31;
    case Level::kWarning:
      return 33;
    case Level::kInfo:
      return 36;
    case Level::kDebug:
    case Level::kTrace:
      return 37;
  }
  return 37;
}

void appendColoured(std::string& out, const Entry& entry) {
  const int c = colour(entry.level());
  // Keeps the first four letters of the level name and raises each by shifting it from 'a' to 'A',
  // e.g. "warning" gives "WARN".
  std::string level(LevelName(entry.level()).substr(0, 4));
  for (char& ch : level) ch = static_cast<char>(ch - 'a' + 'A');
  std::string_view message = entry.message();
  // One trailing newline is dropped so the line ends only with the newline pushed at the end.
  if (!message.empty() && message.back() == '\n') message.remove_suffix(1);

  // Whole seconds, cut towards zero.
  timestamp::Time start = StartTime();
  int64_t nanos = (entry.time().UnixSeconds() - start.UnixSeconds()) * 1000000000 +
                  (entry.time().Nanosecond() - start.Nanosecond());
  // The escape sequences frame only the level; e.g. an entry 2.7 s after StartTime() prints
  // [0002], and the message is padded to 44 columns before the fields.
  out += fmt::Sprintf("\x1b[%dm%s\x1b[0m[%04d] %-44s ", c, level, nanos / 1000000000, message);
  for (const internal::LineField& f : internal::LineFields(entry.Data())) {
    out += fmt::Sprintf(" \x1b[%dm%s\x1b[0m=", c, f.key);
    appendValue(out, *f.value);
  }
  out.push_back('\n');
}

}  // namespace

void AppendTextValue(std::string& out, std::string_view s) {
  if (needsQuoting(s)) {
    out += fmt::Quote(s);
  } else {
    out.append(s);
  }
}

bool TextFormatter::terminal(const Entry& entry) const {
  // Runs once, with the first entry's logger; every later entry gets that answer whatever its
  // logger. tcgetattr succeeds only for a terminal, and an entry with no logger gives -1 and so
  // plain lines.
  std::call_once(terminal_once_, [&] {
    int fd = entry.logger() ? entry.logger()->OutputFd() : -1;
    struct termios t;
    terminal_ = fd >= 0 && tcgetattr(fd, &t) == 0;
  });
  return terminal_;
}

errors::Error TextFormatter::Format(const Entry& entry, std::string& out) const {
  // The coloured form replaces the key=value form entirely; layout_ is not used there.
  if (terminal(entry)) {
    appendColoured(out, entry);
    return nullptr;
  }
  out += "time=";
  AppendTextValue(out,
                  layout_ ? layout_(entry.time()) : timestamp::FormatRFC3339Seconds(entry.time()));
  out += " level=";
  out += LevelName(entry.level());
  // An empty message leaves out the msg key altogether.
  if (!entry.message().empty()) {
    out += " msg=";
    AppendTextValue(out, entry.message());
  }
  for (const internal::LineField& f : internal::LineFields(entry.Data())) {
    out.push_back(' ');
    out.append(f.key);
    out.push_back('=');
    appendValue(out, *f.value);
  }
  out.push_back('\n');
  return nullptr;
}

}  // namespace platform::logger
