#include "internal/signature/signing_key.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <optional>
#include <thread>

#include "platform/errors/errorf.h"
#include "platform/errors/path_error.h"
#include "platform/secret/secret.h"

namespace korrin::signature {
namespace {

using platform::errors::Errorf;
using platform::errors::Make;
using platform::errors::PathError;
using platform::secret::SecretBytes;

// The opening of OpenSSH's private-key armour line.
constexpr std::string_view kOpenSSHArmor = "-----BEGIN OPENSSH";

// Key files are a few kilobytes; a path that names something endless (a device such as /dev/zero)
// is refused rather than read until memory runs out.
constexpr size_t kMaxKeyFileSize = 16 << 20;

Error notRegularFile(const std::string& path) {
  return platform::errors::New("open " + path + ": not a regular file");
}

// The time after which the system breaks another process's lease: the seconds in the file that
// holds it, or 45 (the system's default) when that cannot be read.
std::chrono::seconds leaseBreakTime() {
  const std::chrono::seconds fallback(45);
  char buf[32];
  const int fd = open(keyOpener.leaseBreakTimePath, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fallback;
  const ssize_t n = read(fd, buf, sizeof buf);
  close(fd);
  long seconds = -1;
  if (n <= 0 || std::from_chars(buf, buf + n, seconds).ec != std::errc() || seconds < 0) {
    return fallback;
  }
  return std::chrono::seconds(seconds);
}

// Opens the key file without waiting for another process. A pipe and a socket are refused: their
// open or read waits for a peer that may never come (a pipe without a writer, or the process's own
// standard output when that is a pipe). The kind is judged on the opened file, so a path replaced
// in between cannot slip past. Every other kind is then read as a plain open would read it.
Error openKeyFile(const std::string& path, int* fd, struct stat* st) {
  // The system would open the path only up to a NUL byte: another file than the one named.
  if (path.find('\0') != std::string::npos) return Make<PathError>("open", path, EINVAL);
  std::optional<std::chrono::steady_clock::time_point> give_up;
  int open_errno = 0;
  for (;;) {
    *fd = keyOpener.open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (*fd >= 0) break;
    open_errno = errno;
    if (open_errno == EINTR) continue;
    if (open_errno != EWOULDBLOCK) break;
    // A file under another process's lease: a plain open would wait until the holder gives it up
    // or the system breaks the lease, and so does this. Some file systems answer this way while
    // they are busy, for as long as they like: once the lease would have been broken, and a second
    // more, the answer is taken as it stands.
    const auto now = keyOpener.now();
    if (!give_up) {
      give_up = now + leaseBreakTime() + std::chrono::seconds(1);
    } else if (now >= *give_up) {
      break;
    }
    keyOpener.sleep(std::chrono::milliseconds(10));
  }
  if (*fd < 0) {
    // A socket cannot be opened at all ("no such device or address"); say what it is instead.
    if (open_errno == ENXIO && stat(path.c_str(), st) == 0 && S_ISSOCK(st->st_mode)) {
      return notRegularFile(path);
    }
    return Make<PathError>("open", path, open_errno);
  }
  Error err;
  if (fstat(*fd, st) != 0) {
    err = Make<PathError>("stat", path, errno);
  } else if (S_ISFIFO(st->st_mode) || S_ISSOCK(st->st_mode)) {
    err = notRegularFile(path);
  } else if (const int flags = fcntl(*fd, F_GETFL);
             flags < 0 || fcntl(*fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    // Reads wait for a device's data as they always did.
    err = Make<PathError>("open", path, errno);
  }
  if (err) {
    close(*fd);
    *fd = -1;
  }
  return err;
}

// Reads the whole file into a buffer that is wiped when released: it holds a private key.
Error ReadKeyFile(const std::string& path, SecretBytes* content) {
  int fd = -1;
  struct stat st;
  if (Error err = openKeyFile(path, &fd, &st)) return err;
  if (S_ISREG(st.st_mode) && st.st_size > 0 &&
      static_cast<uint64_t>(st.st_size) <= kMaxKeyFileSize) {
    content->reserve(static_cast<size_t>(st.st_size) + 1);
  }
  Error err;
  for (;;) {
    if (content->size() == content->capacity()) content->reserve(content->capacity() * 2 + 4096);
    const size_t old = content->size();
    // The new bytes are left unset (see WipingAllocator): read writes them, and what it does not
    // write is cut off again below.
    content->resize(content->capacity());
    ssize_t n = read(fd, content->data() + old, content->size() - old);
    content->resize(old + static_cast<size_t>(n > 0 ? n : 0));
    if (n > 0 && content->size() > kMaxKeyFileSize) {
      err = Make<PathError>("read", path, EFBIG);
      break;
    }
    if (n > 0) continue;
    if (n == 0) break;
    if (errno == EINTR) continue;
    err = Make<PathError>("read", path, errno);
    break;
  }
  close(fd);
  return err;
}

}  // namespace

std::chrono::steady_clock::time_point steadyNow() { return std::chrono::steady_clock::now(); }
void sleepFor(std::chrono::nanoseconds d) { std::this_thread::sleep_for(d); }

keyFileOpener keyOpener = {[](const char* path, int flags) { return open(path, flags); },
                           "/proc/sys/fs/lease-break-time"};

Error ParseSigningKey(const std::string& path, std::unique_ptr<SigningKey>* key) {
  SecretBytes content;
  if (Error err = ReadKeyFile(path, &content)) return Errorf("open file: %w", err);
  const std::string_view data = platform::secret::View(content);
  if (data.starts_with(kOpenSSHArmor)) return parseSSHSigningKey(data, key);
  return parseGpgSigningKey(data, key);
}

}  // namespace korrin::signature
