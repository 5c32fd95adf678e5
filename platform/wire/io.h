// The byte streams a typed-record stream is read from and written to: small Reader and Writer
// interfaces, implementations on file descriptors (the executable uses 0 and 1) and in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/errors/error.h"
#include "platform/errors/path_error.h"

namespace platform::wire {

using errors::Error;

// "EOF": the input ended where a message could begin.
Error ErrEOF();
// "unexpected EOF": the input ended inside a count, a message or a value.
Error ErrUnexpectedEOF();

class Reader {
 public:
  virtual ~Reader() = default;
  // Reads up to n bytes into buf and sets *got. *got is 0 only at the end of the input, with no
  // error.
  virtual Error Read(void* buf, size_t n, size_t* got) = 0;
};

class Writer {
 public:
  virtual ~Writer() = default;
  // Writes all n bytes, or returns the error that stopped it.
  virtual Error Write(const void* data, size_t n) = 0;
};

// A failed system call on a named file: "write /dev/stdout: broken pipe".
using SystemError = errors::PathError;

// Reads a file descriptor; errors name the file as given ("/dev/stdin").
class FdReader final : public Reader {
 public:
  FdReader(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  Error Read(void* buf, size_t n, size_t* got) override;

 private:
  int fd_;
  std::string name_;
};

// Writes a file descriptor. A closed pipe is an error value (EPIPE) as long as the process
// ignores SIGPIPE, which the executable does before it writes anything.
class FdWriter final : public Writer {
 public:
  FdWriter(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  Error Write(const void* data, size_t n) override;

 private:
  int fd_;
  std::string name_;
};

// Reads from bytes held elsewhere, which must outlive the reader.
class MemoryReader final : public Reader {
 public:
  explicit MemoryReader(std::string_view data) : data_(data) {}
  Error Read(void* buf, size_t n, size_t* got) override;

 private:
  std::string_view data_;
};

// Collects what is written, counting the calls.
class StringWriter final : public Writer {
 public:
  Error Write(const void* data, size_t n) override {
    data_.append(static_cast<const char*>(data), n);
    ++writes_;
    return Error();
  }
  const std::string& data() const { return data_; }
  size_t writes() const { return writes_; }
  void Reset() {
    data_.clear();
    writes_ = 0;
  }

 private:
  std::string data_;
  size_t writes_ = 0;
};

}  // namespace platform::wire
