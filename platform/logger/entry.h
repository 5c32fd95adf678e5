// Log entries: a logger, fields, and, once logged, a time, a level and a message. Entries are
// values: adding fields gives a new entry and leaves the old one as it was.
#pragma once

#include <exception>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/errors/error.h"
#include "platform/fmt/fmt.h"
#include "platform/logger/level.h"
#include "platform/logger/value.h"
#include "platform/timestamp/time.h"

namespace platform::logger {

class Logger;

// Fields by key; iteration is in ascending byte order of the keys.
using Fields = std::map<std::string, Value, std::less<>>;

class Entry {
 public:
  explicit Entry(Logger* logger);

  Logger* logger() const { return logger_; }
  const Fields& Data() const { return *data_; }
  // The instant the entry was logged (zero until then, unless WithTime set one).
  const timestamp::Time& time() const { return time_; }
  Level level() const { return level_; }
  const std::string& message() const { return message_; }

  Entry WithField(std::string key, Value value) const;
  Entry WithFields(const Fields& fields) const;
  // The error under the key "error".
  Entry WithError(errors::Error err) const;
  // The entry with its time set; logging keeps a time that is set.
  Entry WithTime(timestamp::Time t) const;

  // Writes the entry at level with message when the logger's level lets it through.
  void Log(Level level, std::string_view message) const;
  void Trace(std::string_view message) const { Log(Level::kTrace, message); }
  void Debug(std::string_view message) const { Log(Level::kDebug, message); }
  void Info(std::string_view message) const { Log(Level::kInfo, message); }
  void Warn(std::string_view message) const { Log(Level::kWarning, message); }
  void Error(std::string_view message) const { Log(Level::kError, message); }
  // Writes the entry, then runs the logger's exit action with status 1.
  void Fatal(std::string_view message) const;
  // Writes the entry, then throws PanicException carrying it.
  [[noreturn]] void Panic(std::string_view message) const;

  // The same with a format and arguments (platform::fmt::Sprintf); nothing is formatted when the
  // level is off.
  template <typename... A>
  void Logf(Level level, std::string_view format, const A&... args) const {
    if (enabled(level)) Log(level, fmt::Sprintf(format, args...));
  }
  template <typename... A>
  void Debugf(std::string_view format, const A&... args) const {
    Logf(Level::kDebug, format, args...);
  }
  template <typename... A>
  void Infof(std::string_view format, const A&... args) const {
    Logf(Level::kInfo, format, args...);
  }
  template <typename... A>
  void Warnf(std::string_view format, const A&... args) const {
    Logf(Level::kWarning, format, args...);
  }
  template <typename... A>
  void Errorf(std::string_view format, const A&... args) const {
    Logf(Level::kError, format, args...);
  }
  template <typename... A>
  void Fatalf(std::string_view format, const A&... args) const {
    Fatal(fmt::Sprintf(format, args...));
  }

 private:
  friend class Logger;
  bool enabled(Level level) const;

  Logger* logger_;
  std::shared_ptr<const Fields> data_;
  timestamp::Time time_;
  Level level_ = Level::kPanic;
  std::string message_;
};

// What a panic-level entry raises once it has been written.
class PanicException : public std::exception {
 public:
  explicit PanicException(Entry entry) : entry_(std::move(entry)) {}
  const Entry& entry() const { return entry_; }
  const char* what() const noexcept override { return entry_.message().c_str(); }

 private:
  Entry entry_;
};

}  // namespace platform::logger
