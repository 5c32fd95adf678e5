#include "platform/errors/path_error.h"

#include <string.h>

#include <cctype>

namespace platform::errors {

std::string ErrnoText(int err) {
  char buf[256];
  // The GNU strerror_r returns either buf or a static text.
  std::string text = strerror_r(err, buf, sizeof buf);
  if (text.size() > 1 && std::isupper(static_cast<unsigned char>(text[0])) &&
      !std::isupper(static_cast<unsigned char>(text[1]))) {
    text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  }
  return text;
}

std::string PathError::Text() const { return op_ + " " + path_ + ": " + ErrnoText(errno_); }

}  // namespace platform::errors
