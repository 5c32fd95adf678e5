/*
 * Converts an IndexError into the two forms clients receive. Proto copies the path and maps the
 * kind onto the schema enumeration. StructuredError picks a status constructor by kind and wraps a
 * plain error carrying the kind's text. The shared_ptr overloads go through deref, which stops the
 * process on an empty pointer rather than dereferencing it.
 */
#include "internal/wexfold/index_error_conversions.h"

#include "platform/errors/panic.h"
#include "platform/fmt/fmt.h"

namespace korrin::wexfold {
namespace {

using ErrorType = ::korrin::IndexError::ErrorType;

// Both reference overloads use this, so an empty pointer stops the process with the same message
// whichever conversion was asked for.
const IndexError& deref(const std::shared_ptr<const IndexError>& e) {
  if (!e) platform::Panic("index error conversion of an absent IndexError");
  return *e;
}

}  // namespace

::korrin::IndexError Proto(const IndexError& e) {
  // The switch has no default, so a kind that matches no case keeps this value; the path is still
  // copied below.
  ErrorType type = ::korrin::IndexError::ERROR_TYPE_UNSPECIFIED;
  switch (e.Type) {
    case IndexErrorDirectoryExists:
      type = ::korrin::IndexError::ERROR_TYPE_DIRECTORY_EXISTS;
      break;
    case IndexErrorDirectoryTraversal:
      type = ::korrin::IndexError::ERROR_TYPE_DIRECTORY_TRAVERSAL;
      break;
    case IndexErrorEmptyPath:
      type = ::korrin::IndexError::ERROR_TYPE_EMPTY_PATH;
      break;
    case IndexErrorFileExists:
      type = ::korrin::IndexError::ERROR_TYPE_FILE_EXISTS;
      break;
    case IndexErrorFileNotFound:
      type = ::korrin::IndexError::ERROR_TYPE_FILE_NOT_FOUND;
      break;
    case IndexErrorInvalidPath:
      type = ::korrin::IndexError::ERROR_TYPE_INVALID_PATH;
      break;
  }
  ::korrin::IndexError out;
  out.set_path(e.Path);
  out.set_error_type(type);
  return out;
}

structerr::ErrorPtr StructuredError(const IndexError& e) {
  // The text first: a kind outside the table stops the process here, before anything is built.
  platform::errors::Error plain = platform::errors::New(e.Text());
  switch (e.Type) {
    case IndexErrorDirectoryExists:
    case IndexErrorFileExists:
      return structerr::NewAlreadyExists("%w", plain);
    case IndexErrorDirectoryTraversal:
    case IndexErrorEmptyPath:
    case IndexErrorInvalidPath:
      return structerr::NewInvalidArgument("%w", plain);
    case IndexErrorFileNotFound:
      return structerr::NewNotFound("%w", plain);
  }
  // Reached only for a kind that no case names, and Text above has already stopped such a kind
  // with the same message.
  platform::Panic(
      platform::fmt::Sprintf("unhandled IndexErrorType: %v", static_cast<uint64_t>(e.Type)));
}

::korrin::IndexError Proto(const std::shared_ptr<const IndexError>& e) { return Proto(deref(e)); }

structerr::ErrorPtr StructuredError(const std::shared_ptr<const IndexError>& e) {
  return StructuredError(deref(e));
}

}  // namespace korrin::wexfold
