// Text lines: key=value pairs separated by one blank.
//
//   time="2006-01-02T15:04:05.000Z" level=warning msg=done pid=123 system=system
//
// Keys: "time", "level", "msg" (only when the message is not empty), then the fields sorted by key.
// A value is written between double quotes, escaped as platform::fmt::Quote does, when it holds
// anything but ASCII letters, digits and - . _ / @ ^ +; an empty value is written as nothing.
//
// When the logger's writer is a terminal the line is coloured instead: the level in upper case cut
// to four letters, the whole seconds since StartTime() in at least four digits, the message padded
// to 44 characters, then the fields with their keys in the level's colour.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "platform/logger/formatter.h"

namespace platform::logger {

class TextFormatter final : public Formatter {
 public:
  explicit TextFormatter(TimeLayout layout = nullptr) : layout_(layout) {}
  errors::Error Format(const Entry& entry, std::string& out) const override;

 private:
  bool terminal(const Entry& entry) const;

  TimeLayout layout_;
  mutable std::once_flag terminal_once_;
  mutable bool terminal_ = false;
};

// Appends s as a text line writes a value: bare when it needs no quoting, quoted otherwise.
void AppendTextValue(std::string& out, std::string_view s);

}  // namespace platform::logger
