/*
 * Implements the texts of the boundary errors and the equality that round-trip checks rely on.
 * BoundaryErrorsEqual tries the eight exact kinds in turn and compares fields for the first kind
 * both errors share, descending through wrapError causes. Result equality combines that with the
 * commit ID.
 */
#include "internal/wexfold/records.h"

#include <string>

#include "platform/errors/panic.h"
#include "platform/fmt/fmt.h"

namespace korrin::wexfold {

std::string BinaryName = "korrin-wexfold";

Error ErrInvalidArgument() {
  // This function-local static is built on the first call, and every later call returns that same
  // error.
  static const Error err = platform::errors::New("invalid parameters");
  return err;
}

std::string IndexError::Text() const {
  switch (Type) {
    case IndexErrorDirectoryExists: return "A directory with this name already exists";
    case IndexErrorDirectoryTraversal: return "Path cannot include directory traversal";
    case IndexErrorEmptyPath: return "You must provide a file path";
    case IndexErrorFileExists: return "A file with this name already exists";
    case IndexErrorFileNotFound: return "A file with this name doesn't exist";
    // Only this kind's text depends on Path; %q quotes it, so control characters and a 0xff byte
    // show escaped.
    case IndexErrorInvalidPath: return platform::fmt::Sprintf("invalid path: %q", Path);
  }
  platform::Panic(platform::fmt::Sprintf("unhandled IndexErrorType: %v", static_cast<uint64_t>(Type)));
}

std::string CommitNotFoundError::Text() const {
  return platform::fmt::Sprintf("commit not found: %q", Revision);
}

bool BoundaryErrorsEqual(const Error& a, const Error& b) {
  // Two nones are equal; none against an error is not.
  if (!a || !b) return !a && !b;
  using platform::errors::ErrorBase;
  // Returns a's pointer as T only when both a and b are of kind T; the null T* argument only
  // selects T. Each kind is final, so this matches exact kinds, which is why b can be static_cast
  // afterwards.
  auto same = [&]<typename T>(T*) -> const T* {
    auto* x = dynamic_cast<const T*>(a.get());
    auto* y = dynamic_cast<const T*>(b.get());
    return (x && y) ? x : nullptr;
  };
  if (auto* x = same(static_cast<wrapError*>(nullptr))) {
    auto* y = static_cast<const wrapError*>(b.get());
    // Causes are compared recursively: wrapError("a: b", wrapError("b")) against an equal chain
    // compares both messages, then two nones.
    return x->Message == y->Message && BoundaryErrorsEqual(x->Err, y->Err);
  }
  if (auto* x = same(static_cast<IndexError*>(nullptr))) {
    auto* y = static_cast<const IndexError*>(b.get());
    return x->Path == y->Path && x->Type == y->Type;
  }
  if (auto* x = same(static_cast<UnknownIndexError*>(nullptr))) {
    return x->value == static_cast<const UnknownIndexError*>(b.get())->value;
  }
  if (auto* x = same(static_cast<InvalidArgumentError*>(nullptr))) {
    return x->value == static_cast<const InvalidArgumentError*>(b.get())->value;
  }
  // These kinds have no fields, so any two of the same kind are equal.
  if (same(static_cast<HasConflictsError*>(nullptr))) return true;
  if (same(static_cast<EmptyError*>(nullptr))) return true;
  if (auto* x = same(static_cast<ConflictingFilesError*>(nullptr))) {
    return x->ConflictingFiles == static_cast<const ConflictingFilesError*>(b.get())->ConflictingFiles;
  }
  if (auto* x = same(static_cast<CommitNotFoundError*>(nullptr))) {
    return x->Revision == static_cast<const CommitNotFoundError*>(b.get())->Revision;
  }
  // Errors of other kinds: equal only when they are the same error.
  return a == b;
}

bool operator==(const Result& a, const Result& b) {
  return a.CommitID == b.CommitID && BoundaryErrorsEqual(a.Err, b.Err);
}

}  // namespace korrin::wexfold
