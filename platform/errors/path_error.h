// Failures of system calls on files, with the operation and the path: "open /x/key: no such file or
// directory", "write /dev/stdout: broken pipe".
#pragma once

#include <string>

#include "platform/errors/error.h"

namespace platform::errors {

// The text of a system error number as this system writes it: the C library's message with its
// first letter in lower case ("no such file or directory"), unless the message starts with an
// acronym ("RFS specific error").
std::string ErrnoText(int err);

// An operation on a file that failed with a system error number.
class PathError final : public ErrorBase {
 public:
  PathError(std::string op, std::string path, int err)
      : op_(std::move(op)), path_(std::move(path)), errno_(err) {}

  // "<op> <path>: <ErrnoText(err)>".
  std::string Text() const override;
  const std::string& Op() const { return op_; }
  const std::string& Path() const { return path_; }
  int Errno() const { return errno_; }
  // The same number, under the name that callers of wire::SystemError use.
  int errnum() const { return errno_; }

 private:
  std::string op_;
  std::string path_;
  int errno_;
};

}  // namespace platform::errors
