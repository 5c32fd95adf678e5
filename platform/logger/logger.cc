/*
 * Holds the logger's state behind one mutex: setters swap pieces under it, and write copies the
 * hook list under it, fires the hooks unlocked, then formats and writes while holding it.
 */
#include "platform/logger/logger.h"

#include <unistd.h>

#include <cstdlib>

#include "platform/fmt/fmt.h"
#include "platform/logger/text_formatter.h"

namespace platform::logger {
namespace {

// Set by Init on the start-up thread, read-only afterwards.
int64_t g_start_sec = 0;
int32_t g_start_nsec = 0;

// The logger's own failures go straight to standard error, whatever its writer.
void reportFailure(const std::string& text) {
  std::string_view rest = text;
  while (!rest.empty()) {
    // Loops because write may take only part of the text; an error or a zero-byte write ends the
    // attempt silently.
    ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (n <= 0) return;
    rest.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

// out_fd_ is set from out_, which works only because out_ is declared before it and so is
// constructed first.
Logger::Logger()
    : out_(Stderr()),
      formatter_(std::make_shared<TextFormatter>()),
      level_(static_cast<uint32_t>(Level::kInfo)),
      out_fd_(out_->Fd()),
      exit_([](int status) { std::_Exit(status); }) {}

void Logger::SetOutput(std::shared_ptr<Writer> out) {
  std::lock_guard lock(mu_);
  out_fd_.store(out->Fd());
  out_ = std::move(out);
}

void Logger::SetFormatter(std::shared_ptr<Formatter> formatter) {
  std::lock_guard lock(mu_);
  formatter_ = std::move(formatter);
}

void Logger::AddHook(std::shared_ptr<Hook> hook) {
  std::lock_guard lock(mu_);
  for (Level level : hook->Levels()) {
    // Levels outside the table are ignored; a level named twice registers the hook twice.
    auto index = static_cast<size_t>(level);
    if (index < kLevelCount) hooks_[index].push_back(hook);
  }
}

LevelHooks Logger::ReplaceHooks(LevelHooks hooks) {
  std::lock_guard lock(mu_);
  std::swap(hooks, hooks_);
  return hooks;
}

void Logger::SetExitFunc(std::function<void(int)> exit) {
  std::lock_guard lock(mu_);
  exit_ = std::move(exit);
}

void Logger::Exit(int status) const {
  std::function<void(int)> exit;
  {
    std::lock_guard lock(mu_);
    // The function is copied and run outside the lock, so it may call the logger's setters without
    // deadlock.
    exit = exit_;
  }
  exit(status);
}

void Logger::write(Entry& entry) {
  std::vector<std::shared_ptr<Hook>> hooks;
  {
    std::lock_guard lock(mu_);
    // The copy lets hooks run unlocked, so a hook may call AddHook or the setters without
    // deadlock.
    hooks = hooks_[static_cast<size_t>(entry.level())];
  }
  for (const auto& hook : hooks) {
    if (errors::Error err = hook->Fire(entry)) {
      reportFailure(fmt::Sprintf("Failed to fire hook: %v\n", err));
      break;
    }
  }

  std::string line;
  line.reserve(256);
  // Held to the end, so the formatter and writer cannot change mid-line and concurrent lines stay
  // whole; a format failure writes nothing.
  std::lock_guard lock(mu_);
  if (errors::Error err = formatter_->Format(entry, line)) {
    reportFailure(fmt::Sprintf("Failed to obtain reader, %v\n", err));
    return;
  }
  if (errors::Error err = out_->Write(line)) {
    reportFailure(fmt::Sprintf("Failed to write to log, %v\n", err));
  }
}

Logger& StandardLogger() {
  // Never deleted, so its destructor never runs.
  static Logger* logger = new Logger();
  return *logger;
}

void Init() {
  timestamp::Time now = timestamp::Time::Now();
  g_start_sec = now.UnixSeconds();
  g_start_nsec = now.Nanosecond();
  StandardLogger();
}

timestamp::Time StartTime() { return timestamp::Time::Unix(g_start_sec, g_start_nsec); }

}  // namespace platform::logger
