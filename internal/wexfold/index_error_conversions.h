// The two forms in which the service hands an index error to its RPC clients: the schema
// message korrin.IndexError and a structured error with the status code that fits the kind.
// Kept apart from the records so that the executable's core links no Protocol Buffers code.
#pragma once

#include <memory>

#include "internal/structerr/structerr.h"
#include "internal/wexfold/records.h"
#include "proto/errors.pb.h"

namespace korrin::wexfold {

// The schema message: the path's bytes unchanged and the kind in the schema's numbering
// (ERROR_TYPE_UNSPECIFIED for a kind outside the table). Never fails.
::korrin::IndexError Proto(const IndexError& e);

// A structured error wrapping a plain error with the index error's text: AlreadyExists for an
// existing directory or file, NotFound for a missing file, InvalidArgument otherwise. A kind
// outside the table stops the process ("unhandled IndexErrorType: %v").
structerr::ErrorPtr StructuredError(const IndexError& e);

// The same through a reference; an absent reference is a programming error.
::korrin::IndexError Proto(const std::shared_ptr<const IndexError>& e);
structerr::ErrorPtr StructuredError(const std::shared_ptr<const IndexError>& e);

}  // namespace korrin::wexfold
