/*
 * Opens a pseudo-terminal pair and sets its far end to canonical mode without echo, signals or
 * line-end translation. Tests write input through the master end with Write; a program under test
 * opens path() and reads whole lines. Waiting and Unread look at the far end to see what readers
 * left behind. The far end stays open for the object's whole life, so input that is written but
 * not read is kept.
 */
#include "platform/testutil/terminal.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/errors/panic.h"
#include "platform/errors/path_error.h"

namespace platform::testutil {

Terminal::Terminal() {
  // grantpt and unlockpt must succeed before the far end can be opened by the name that ptsname_r
  // gives.
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  char name[128];
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0 ||
      ptsname_r(master_, name, sizeof name) != 0) {
    Panic("cannot make a pseudo-terminal: " + errors::ErrnoText(errno));
  }
  path_ = name;
  // This process holds the far end open itself, so the terminal's input queue stays in place while
  // readers open and close path().
  far_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  struct termios mode;
  if (far_ < 0 || tcgetattr(far_, &mode) != 0) {
    Panic("cannot open " + path_ + ": " + errors::ErrnoText(errno));
  }
  // Line by line, every byte as written: no echo, no signals, no translation of line ends.
  mode.c_iflag = 0;
  mode.c_oflag = 0;
  // ICANON is the only local flag left on, which keeps line-by-line reads and clears ECHO and
  // ISIG; the cleared input and output flags stop any CR and NL translation.
  mode.c_lflag = ICANON;
  mode.c_cc[VEOF] = '\x04';
  if (tcsetattr(far_, TCSANOW, &mode) != 0) {
    Panic("cannot set up " + path_ + ": " + errors::ErrnoText(errno));
  }
}

Terminal::~Terminal() {
  close(far_);
  close(master_);
}

void Terminal::Write(std::string_view input) {
  while (!input.empty()) {
    // write may take only part of the input, so the loop goes on from where it stopped, and an
    // interrupted call is simply tried again.
    const ssize_t n = write(master_, input.data(), input.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Panic("cannot write to " + path_ + ": " + errors::ErrnoText(errno));
    input.remove_prefix(static_cast<size_t>(n));
  }
}

int Terminal::Waiting() const {
  int n = 0;
  // FIONREAD on the far end counts the bytes queued there for readers.
  if (ioctl(far_, FIONREAD, &n) != 0) Panic("cannot ask " + path_ + " for its input");
  return n;
}

std::string Terminal::Unread() {
  const int flags = fcntl(far_, F_GETFL);
  // Non-blocking mode makes read fail with EAGAIN rather than wait once nothing is left; in
  // canonical mode a VEOF at the start of a line makes read return 0, which also ends the loop.
  fcntl(far_, F_SETFL, flags | O_NONBLOCK);
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(far_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  // The original flags are put back so that later readers of the same descriptor block as usual.
  fcntl(far_, F_SETFL, flags);
  return out;
}

}  // namespace platform::testutil
