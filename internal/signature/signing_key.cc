#include "internal/signature/signing_key.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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

// Reads the whole file into a buffer that is wiped when released: it holds a private key.
// Key files are a few kilobytes; a path that names something endless (a device, a pipe that never
// closes its write end before this much) is refused rather than read until memory runs out.
constexpr size_t kMaxKeyFileSize = 16 << 20;

Error ReadKeyFile(const std::string& path, SecretBytes* content) {
  // The system would open the path only up to a NUL byte: another file than the one named.
  if (path.find('\0') != std::string::npos) return Make<PathError>("open", path, EINVAL);
  int fd;
  do {
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Make<PathError>("open", path, errno);
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
      static_cast<uint64_t>(st.st_size) <= kMaxKeyFileSize) {
    content->reserve(static_cast<size_t>(st.st_size) + 1);
  }
  Error err;
  for (;;) {
    if (content->size() == content->capacity()) content->reserve(content->capacity() * 2 + 4096);
    const size_t old = content->size();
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

Error ParseSigningKey(const std::string& path, std::unique_ptr<SigningKey>* key) {
  SecretBytes content;
  if (Error err = ReadKeyFile(path, &content)) return Errorf("open file: %w", err);
  const std::string_view data = platform::secret::View(content);
  if (data.starts_with(kOpenSSHArmor)) return parseSSHSigningKey(data, key);
  return parseGpgSigningKey(data, key);
}

}  // namespace korrin::signature
