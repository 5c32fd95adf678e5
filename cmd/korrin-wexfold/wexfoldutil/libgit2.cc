/*
 * Connects this package's error and signature types with libgit2's C interface. LastError turns
 * libgit2's per-thread last error into a GitError and clears it. NewGitSignature checks a
 * signature before libgit2 builds one, and SignatureFromGit goes the other way. OidString prints
 * an object ID.
 */
#include "cmd/korrin-wexfold/wexfoldutil/libgit2.h"

#include <cstdint>

#include "platform/errors/errorf.h"
#include "platform/fmt/fmt.h"

namespace korrin::wexfoldutil {

Error LastError(int code) {
  const git_error* last = git_error_last();
  Error err;
  if (last != nullptr && last->message != nullptr) {
    err = platform::errors::Make<GitError>(code, last->klass, last->message);
  } else {
    // When libgit2 left no message, the code alone becomes the text, for example "libgit2 error
    // code -3".
    err = platform::errors::Make<GitError>(code, GIT_ERROR_NONE,
                                           platform::fmt::Sprintf("libgit2 error code %d", code));
  }
  // Cleared, so that a later failure never reports this message as its own.
  git_error_clear();
  return err;
}

// A NUL would silently cut the text short once it is passed to libgit2 as a C string.
Error CheckNoNUL(std::string_view what, std::string_view text) {
  if (text.find('\0') == std::string_view::npos) return Error();
  return platform::errors::Errorf("%s contains a NUL byte", what);
}

Error NewGitSignature(const git::Signature& sig, SignaturePtr* out) {
  if (Error err = CheckNoNUL("signature name", sig.Name)) return err;
  if (Error err = CheckNoNUL("signature email", sig.Email)) return err;
  const int64_t seconds = sig.When.UnixSeconds();
  // The time must fit in an unsigned 32-bit count of seconds, which rules out times before 1970.
  if (seconds < 0 || seconds > int64_t{UINT32_MAX}) {
    return platform::errors::Errorf("signature time out of range: %d", seconds);
  }
  // Division truncates toward zero: -90 seconds gives -1 minute, and 5400 seconds gives 90, which
  // the header writes as +0130.
  const int offset = sig.When.OffsetSeconds() / 60;
  // Keeps the hours below 100, within the two hour digits of the header's ±HHMM zone.
  if (offset <= -100 * 60 || offset >= 100 * 60) {
    return platform::errors::Errorf("signature zone offset out of range: %d minutes", offset);
  }
  git_signature* raw = nullptr;
  int rc = git_signature_new(&raw, sig.Name.c_str(), sig.Email.c_str(),
                             static_cast<git_time_t>(seconds), offset);
  if (rc < 0) return LastError(rc);
  out->reset(raw);
  return Error();
}

git::Signature SignatureFromGit(const git_signature& sig) {
  return git::Signature{
      sig.name != nullptr ? sig.name : "",
      sig.email != nullptr ? sig.email : "",
      platform::timestamp::Time::UnixFixed(sig.when.time, 0, sig.when.offset * 60),
  };
}

std::string OidString(const git_oid& oid) {
  char hex[GIT_OID_HEXSZ + 1];
  // git_oid_tostr writes a terminating NUL, which is why the buffer has one extra byte.
  git_oid_tostr(hex, sizeof hex, &oid);
  return std::string(hex, GIT_OID_HEXSZ);
}

}  // namespace korrin::wexfoldutil
