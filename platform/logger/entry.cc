/*
 * Copy-on-write fields and logging for Entry. The With methods copy the shared field map, change
 * the copy and return a new Entry, so earlier entries keep their fields. Log asks the logger
 * whether the level is on, stamps the time when none is set, and hands a filled-in copy to
 * Logger::write. A panic-level entry then throws.
 */
#include "platform/logger/entry.h"

#include "platform/logger/logger.h"

namespace platform::logger {
namespace {

const std::shared_ptr<const Fields>& emptyFields() {
  // Allocated once and never freed, so every new Entry shares this one empty map instead of
  // allocating its own.
  static const auto* empty = new std::shared_ptr<const Fields>(std::make_shared<const Fields>());
  return *empty;
}

}  // namespace

Entry::Entry(Logger* logger) : logger_(logger), data_(emptyFields()) {}

// A value for an existing key replaces the old one.
Entry Entry::WithField(std::string key, Value value) const {
  auto data = std::make_shared<Fields>(*data_);
  (*data)[std::move(key)] = std::move(value);
  Entry e = *this;
  e.data_ = std::move(data);
  return e;
}

Entry Entry::WithFields(const Fields& fields) const {
  // Returns without copying the map when there is nothing to add.
  if (fields.empty()) return *this;
  auto data = std::make_shared<Fields>(*data_);
  for (const auto& [k, v] : fields) (*data)[k] = v;
  Entry e = *this;
  e.data_ = std::move(data);
  return e;
}

Entry Entry::WithError(errors::Error err) const { return WithField("error", std::move(err)); }

Entry Entry::WithTime(timestamp::Time t) const {
  Entry e = *this;
  e.time_ = t;
  return e;
}

bool Entry::enabled(Level level) const { return logger_->IsLevelEnabled(level); }

void Entry::Log(Level level, std::string_view message) const {
  if (!enabled(level)) return;
  // Works on a copy, so the const entry is unchanged and can be logged again.
  Entry e = *this;
  if (e.time_.IsZero()) e.time_ = timestamp::Time::Now();
  e.level_ = level;
  e.message_ = std::string(message);
  logger_->write(e);
  if (level == Level::kPanic) throw PanicException(std::move(e));
}

// Exit runs even when the fatal level is filtered out and nothing was written.
void Entry::Fatal(std::string_view message) const {
  Log(Level::kFatal, message);
  logger_->Exit(1);
}

void Entry::Panic(std::string_view message) const {
  Log(Level::kPanic, message);
  // Not reached: no logger level turns the panic level off, so Log has thrown.
  throw PanicException(*this);
}

}  // namespace platform::logger
