#include "platform/logger/writer.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/fmt/fmt.h"

namespace platform::logger {
namespace {

// The system's description of an errno value in lower case, as error texts read.
std::string errnoText(int err) {
  char buf[256];
  const char* s = strerror_r(err, buf, sizeof buf);
  std::string text = s ? s : "unknown error";
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] + 32);
  return text;
}

class DiscardWriter final : public Writer {
 public:
  errors::Error Write(std::string_view) override { return nullptr; }
};

}  // namespace

errors::Error FdWriter::Write(std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd_, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errors::New(fmt::Sprintf("write %s: %s", name_, errnoText(errno)));
    }
    if (n == 0) return errors::New(fmt::Sprintf("write %s: short write", name_));
    data.remove_prefix(static_cast<size_t>(n));
  }
  return nullptr;
}

std::shared_ptr<Writer> Stderr() {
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
