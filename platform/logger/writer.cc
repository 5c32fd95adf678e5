/*
 * Implements the writers: FdWriter loops over write(2) until all data is out, DiscardWriter drops
 * data, BufferWriter appends under a mutex, and Stderr, Stdout and Discard each hand out one
 * shared instance.
 */
#include "platform/logger/writer.h"

#include <unistd.h>

#include <cerrno>

#include "platform/errors/path_error.h"
#include "platform/fmt/fmt.h"

namespace platform::logger {
namespace {

class DiscardWriter final : public Writer {
 public:
  errors::Error Write(std::string_view) override { return nullptr; }
};

}  // namespace

errors::Error FdWriter::Write(std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd_, data.data(), data.size());
    if (n < 0) {
      // An interrupted call wrote nothing and is retried; any other failure reports errno under
      // the writer's name.
      if (errno == EINTR) continue;
      return errors::Make<errors::PathError>("write", name_, errno);
    }
    // A zero return would make no progress, so it ends the loop as a short write.
    if (n == 0) return errors::New(fmt::Sprintf("write %s: short write", name_));
    data.remove_prefix(static_cast<size_t>(n));
  }
  return nullptr;
}

std::shared_ptr<Writer> Stderr() {
  // Allocated once and never freed, so the writer outlives static destruction at exit; each call
  // returns a copy of the same pointer.
  static const auto* w = new std::shared_ptr<Writer>(new FdWriter(STDERR_FILENO, "/dev/stderr"));
  return *w;
}

std::shared_ptr<Writer> Stdout() {
  static const auto* w = new std::shared_ptr<Writer>(new FdWriter(STDOUT_FILENO, "/dev/stdout"));
  return *w;
}

std::shared_ptr<Writer> Discard() {
  static const auto* w = new std::shared_ptr<Writer>(new DiscardWriter());
  return *w;
}

errors::Error BufferWriter::Write(std::string_view data) {
  std::lock_guard lock(mu_);
  data_.append(data);
  return nullptr;
}

std::string BufferWriter::Contents() const {
  std::lock_guard lock(mu_);
  return data_;
}

void BufferWriter::Clear() {
  std::lock_guard lock(mu_);
  data_.clear();
}

}  // namespace platform::logger
