// The structured logger: a writer, a formatter, a level, hooks by level and an exit action. Every
// entry is formatted and written with the logger's mutex held, in one write request, so the lines
// of one logger never interleave.
//
//   Logger& l = StandardLogger();
//   l.WithField("path", p).WithError(err).Error("open failed");
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/logger/entry.h"
#include "platform/logger/formatter.h"
#include "platform/logger/hook.h"
#include "platform/logger/level.h"
#include "platform/logger/writer.h"
#include "platform/timestamp/time.h"

namespace platform::logger {

// The hooks of a logger by level number, each list in order of registration.
using LevelHooks = std::array<std::vector<std::shared_ptr<Hook>>, kLevelCount>;

class Logger {
 public:
  // Writer standard error, a text formatter with default settings, level info, no hooks, and an
  // exit action that ends the process at once with the status.
  Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  void SetOutput(std::shared_ptr<Writer> out);
  void SetFormatter(std::shared_ptr<Formatter> formatter);
  void SetLevel(Level level) { level_.store(static_cast<uint32_t>(level)); }
  Level GetLevel() const { return static_cast<Level>(level_.load()); }
  bool IsLevelEnabled(Level level) const { return level_.load() >= static_cast<uint32_t>(level); }
  // Registers hook under every level it names, after the hooks already there.
  void AddHook(std::shared_ptr<Hook> hook);
  // Replaces the whole hook table and returns the old one.
  LevelHooks ReplaceHooks(LevelHooks hooks);
  void SetExitFunc(std::function<void(int)> exit);
  void Exit(int status) const;

  // The file descriptor of the current writer, or -1.
  int OutputFd() const { return out_fd_.load(); }

  Entry NewEntry() { return Entry(this); }
  Entry WithField(std::string key, Value value) {
    return NewEntry().WithField(std::move(key), std::move(value));
  }
  Entry WithFields(const Fields& fields) { return NewEntry().WithFields(fields); }
  Entry WithError(errors::Error err) { return NewEntry().WithError(std::move(err)); }

 private:
  friend class Entry;
  // Runs the hooks for the entry's level, then formats and writes it.
  void write(Entry& entry);

  mutable std::mutex mu_;
  std::shared_ptr<Writer> out_;
  std::shared_ptr<Formatter> formatter_;
  std::atomic<uint32_t> level_;
  std::atomic<int> out_fd_;
  LevelHooks hooks_;
  std::function<void(int)> exit_;
};

// The process-wide logger, created on first use.
Logger& StandardLogger();

// Package start-up: notes the start time (see StartTime) and creates the process-wide logger.
void Init();

// When Init ran; a text formatter writing to a terminal shows the seconds since then.
timestamp::Time StartTime();

}  // namespace platform::logger
