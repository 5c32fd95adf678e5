// Makes any error fit to cross the process boundary inside a result.
#pragma once

#include "internal/wexfold/records.h"

namespace korrin::wexfold {

// Returns none for none. An error with a single cause becomes a wrapError holding the error's full
// text and the cause, itself made serialisable; an error of one of the eight boundary types
// without a cause is returned unchanged; any other error becomes a wrapError with its text and no
// cause. The outermost text always equals the text of err.
Error SerializableError(const Error& err);

}  // namespace korrin::wexfold
