/*
 * Tests the descriptor classes on real pipes. A write to a pipe with no reader gives a SystemError
 * carrying EPIPE. A read drains the pipe and then reports the end with 0 bytes. A closed
 * descriptor gives an error that names the file.
 */
#include "platform/wire/io.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace platform::wire {
namespace {

TEST(FdWriterTest, ClosedPipeIsAnErrorValue) {
  ::signal(SIGPIPE, SIG_IGN);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  FdWriter w(fds[1], "/dev/stdout");
  Error err = w.Write("x", 1);
  ::close(fds[1]);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text(), "write /dev/stdout: broken pipe");
  auto sys = errors::As<SystemError>(err);
  ASSERT_TRUE(sys);
  EXPECT_EQ(sys->errnum(), EPIPE);
}

TEST(FdReaderTest, ReadsToTheEnd) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  FdWriter w(fds[1], "pipe");
  ASSERT_FALSE(w.Write("abc", 3));
  ::close(fds[1]);
  FdReader r(fds[0], "/dev/stdin");
  char buf[8];
  size_t got = 0;
  ASSERT_FALSE(r.Read(buf, sizeof buf, &got));
  EXPECT_EQ(std::string(buf, got), "abc");
  // The write end is already closed, so this read returns 0 bytes: the end of the input.
  ASSERT_FALSE(r.Read(buf, sizeof buf, &got));
  EXPECT_EQ(got, 0u);
  ::close(fds[0]);

  // fds[0] was closed just above, so read fails with EBADF.
  FdReader bad(fds[0], "/dev/stdin");
  Error err = bad.Read(buf, sizeof buf, &got);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text(), "read /dev/stdin: bad file descriptor");
}

}  // namespace
}  // namespace platform::wire
