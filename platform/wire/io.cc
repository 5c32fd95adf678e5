/*
 * Implements the descriptor and in-memory readers and writers, and the two shared end-of-input
 * errors. Both descriptor loops retry calls interrupted by a signal (EINTR). Any other failure
 * becomes a SystemError that names the file.
 */
#include "platform/wire/io.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform::wire {

// Each call returns the same error, built once on first use.
Error ErrEOF() {
  static const Error err = errors::New("EOF");
  return err;
}

Error ErrUnexpectedEOF() {
  static const Error err = errors::New("unexpected EOF");
  return err;
}

Error FdReader::Read(void* buf, size_t n, size_t* got) {
  *got = 0;
  // The loop exists only to retry EINTR. A short read is returned as it is, and 0 bytes means the
  // end of the input.
  for (;;) {
    ssize_t r = ::read(fd_, buf, n);
    if (r >= 0) {
      *got = static_cast<size_t>(r);
      return Error();
    }
    if (errno != EINTR) return errors::Make<SystemError>("read", name_, errno);
  }
}

Error FdWriter::Write(const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  // ::write may take fewer than n bytes, so the loop moves past what was written until everything
  // is out.
  while (n > 0) {
    ssize_t w = ::write(fd_, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return errors::Make<SystemError>("write", name_, errno);
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return Error();
}

Error MemoryReader::Read(void* buf, size_t n, size_t* got) {
  *got = n < data_.size() ? n : data_.size();
  if (*got > 0) std::memcpy(buf, data_.data(), *got);
  data_.remove_prefix(*got);
  return Error();
}

}  // namespace platform::wire
