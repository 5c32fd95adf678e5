#include "platform/errors/path_error.h"

#include <string.h>

namespace platform::errors {

std::string ErrnoText(int err) {
  char buf[256];
  // The GNU strerror_r returns either buf or a static text.
  std::string text = strerror_r(err, buf, sizeof buf);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] + 32);
  return text;
}

std::string PathError::Text() const { return op_ + " " + path_ + ": " + ErrnoText(errno_); }

}  // namespace platform::errors
