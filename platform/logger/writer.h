// Where a logger's lines go. Each line reaches the writer in one Write call.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/errors/error.h"

namespace platform::logger {

class Writer {
 public:
  virtual ~Writer() = default;
  // Writes all of data, or reports why not.
  virtual errors::Error Write(std::string_view data) = 0;
  // The file descriptor behind the writer, or -1 when there is none.
  virtual int Fd() const { return -1; }
};

// Writes to a file descriptor with one write request (repeated only for the rest of a partial
// write). Errors read "write <name>: <reason>", e.g. "write /dev/stderr: broken pipe".
class FdWriter final : public Writer {
 public:
  FdWriter(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  errors::Error Write(std::string_view data) override;
  int Fd() const override { return fd_; }

 private:
  int fd_;
  std::string name_;
};

// The process's standard error and standard output.
std::shared_ptr<Writer> Stderr();
std::shared_ptr<Writer> Stdout();

// Drops everything written to it.
std::shared_ptr<Writer> Discard();

// Keeps everything written to it, for tests and tools.
class BufferWriter final : public Writer {
 public:
  errors::Error Write(std::string_view data) override;
  std::string Contents() const;
  void Clear();

 private:
  mutable std::mutex mu_;
  std::string data_;
};

}  // namespace platform::logger
